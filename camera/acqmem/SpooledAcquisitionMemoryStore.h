// A store that passes every completed image to a spooler and reads images
// back from it through three retrieve buffers, so at most three images are
// in a reader's hands at a time.
#ifndef KELVO_ACQMEM_SPOOLEDACQUISITIONMEMORYSTORE_H
#define KELVO_ACQMEM_SPOOLEDACQUISITIONMEMORYSTORE_H

#include <atomic>
#include <vector>

#include "AcquisitionMemoryStore.h"
#include "CircularBufferAllocator.h"

template <typename T>
class TSpooledAcquisitionMemoryStore : public TAcquisitionMemoryStore<T> {
 public:
  // Neither spooler nor listener is owned; the listener may be null.
  TSpooledAcquisitionMemoryStore(unsigned int numberImages, unsigned int imageLength, TLegacySpooler<T>* spooler,
                                 unsigned int repeats, TAcquisitionMemoryStoreListener* listener);

  // Spools the last repeat of an image from the ring slot, and finalises
  // the spooler once, on the last repeat of the last image of the series.
  void NewImage(unsigned int image, unsigned int repeat, T* data) override;
  void MissedImage(unsigned int image, unsigned int repeat) override;
  bool GetData(unsigned int image, T* dest) override;
  void Reset() override;
  bool IsMemoryAllocated() override { return true; }
  // Null while every retrieve buffer has a reader, or when the spooler
  // cannot give the image back.
  T* ObtainImagePtr(unsigned int image) override;
  void ReleaseImagePtr(unsigned int image) override;
  unsigned int GetImageLength() override { return mImageLength; }
  unsigned int GetNumberImages() override { return mNumberImages; }
  void GetAvailableImages(unsigned int& first, unsigned int& last) override;

  // The first image of the series that the ring reported missed since the
  // last reset: its slot was reused before it could be spooled, so the
  // spool has a gap there. The setup reports it as a failed spool.
  bool GetFirstMissed(unsigned int& image) const;

 private:
  struct TRetrieveBuffer {
    std::vector<T> mBuffer;
    unsigned int mImage = 0;
    int mReferences = -1;  // -1 empty, 0 holds mImage with no reader
  };

  std::vector<TRetrieveBuffer> mRetrieveBuffers;
  int mNumberRetrieveBuffers = 3;
  unsigned int mNumberImages;
  unsigned int mRepeats;
  TLegacySpooler<T>* mSpooler;
  TAcquisitionMemoryStoreListener* mListener;
  unsigned int mImageLength;
  static constexpr unsigned int kNone = 0xFFFFFFFFu;
  // Set on the transport's thread, read by the status poll.
  std::atomic<unsigned int> mFirstMissed{kNone};
};

extern template class TSpooledAcquisitionMemoryStore<unsigned int>;
extern template class TSpooledAcquisitionMemoryStore<unsigned short>;

#endif
