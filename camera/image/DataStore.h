// Typed pixel stores: one flat array of 16-bit, 32-bit or float elements
// behind one abstract class. Frames own one store each.
#ifndef KELVO_IMAGE_DATASTORE_H
#define KELVO_IMAGE_DATASTORE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "KelvoGeometry.h"

class DataStore {
public:
  enum ePixelDataType : std::int32_t {
    PixelUndefined = -1,
    PixelUnsignedShort = 0,
    PixelInt32 = 1,
    PixelFloat = 2,
  };

  DataStore() = default;
  DataStore(ePixelDataType type, std::size_t count) : mType(type), mCount(count) {}
  DataStore(const DataStore&) = delete;
  DataStore& operator=(const DataStore&) = delete;
  virtual ~DataStore() = default;

  virtual std::unique_ptr<DataStore> Clone() const = 0;
  virtual void Zero() = 0;
  virtual float* Get() = 0;
  virtual void SetDataAsFloat(const float* values) = 0;
  virtual void SetDataAsUnsignedShort(const std::uint16_t* values) = 0;
  virtual void SetDataAsInt(const std::int32_t* values) = 0;
  virtual float GetAsFloat(std::size_t index) const = 0;
  virtual void SetAsFloat(std::size_t index, float value) = 0;
  virtual void CopyToFloatArray(float* out) const = 0;
  virtual std::uint16_t GetAsUnsignedShort(std::size_t index) const = 0;
  virtual void SetAsUnsignedShort(std::size_t index, std::uint16_t value) = 0;
  virtual std::int32_t GetAsInt(std::size_t index) const = 0;
  virtual void SetAsInt(std::size_t index, std::int32_t value) = 0;
  // Extremes over a rectangle given with top <= bottom that lies inside the
  // sub-image whose first value is at offset; where is written only when an
  // element beats the start value.
  virtual float GetMinimum(TKelvoRect rect, std::uint32_t offset, const TSubImage& sub,
                           TKelvoPoint* where) const = 0;
  virtual float GetMaximum(TKelvoRect rect, std::uint32_t offset, const TSubImage& sub,
                           TKelvoPoint* where) const = 0;

  ePixelDataType GetType() const { return mType; }
  std::size_t GetCount() const { return mCount; }

  // Null for an unknown type code; contents are undefined.
  static std::unique_ptr<DataStore> CreateDataStore(ePixelDataType type, std::size_t count);
  static std::unique_ptr<DataStore> CloneToFloat(const DataStore& source);
  static std::uint32_t PointOffset(TKelvoPoint point, const TSubImage& sub) {
    return SubImagePointOffset(point.x, point.y, sub);
  }

protected:
  ePixelDataType mType = PixelUndefined;
  std::size_t mCount = 0;
};

template <typename T>
class TypedDataStore;

using DataStoreUnsignedShort = TypedDataStore<std::uint16_t>;
using DataStoreInt32 = TypedDataStore<std::int32_t>;
using DataStoreFloat = TypedDataStore<float>;

#endif
