// One image of a series: a typed store, and a reference-counted float copy
// of it for readers while the store is not float.
#ifndef KELVO_IMAGE_FRAME_H
#define KELVO_IMAGE_FRAME_H

#include <cstdint>
#include <memory>

#include "DataStore.h"

class Frame {
public:
  // Throws std::invalid_argument for an unknown type code.
  Frame(DataStore::ePixelDataType type, std::uint32_t count, bool zero);
  Frame(const Frame& other);
  Frame& operator=(const Frame& other);
  virtual ~Frame() = default;

  // Turns the frame into a float frame for good and returns its array.
  float* GetWriteBuffer();
  // A float frame hands out its own array uncounted; any other frame a
  // counted float copy, freed when the last reader releases it.
  float* GetReadBuffer();
  void ReleaseReadBuffer();

  const DataStore& GetStore() const { return *mStore; }
  bool HasFloatCopy() const { return mFloatCopy != nullptr; }
  std::int32_t GetReadCount() const { return mReadCount; }

private:
  std::unique_ptr<DataStore> mStore;
  std::unique_ptr<DataStore> mFloatCopy;
  std::int32_t mReadCount = 0;
};

#endif
