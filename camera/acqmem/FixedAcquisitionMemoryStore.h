// Stores that keep images in memory of their own: the fixed store holds the
// first GetStoreLength() images of the series and ignores the rest; the
// buffered store holds the newest ones, image i at store index i modulo the
// store length.
//
// Each keeps a valid flag per store index: an image that was missed, or not
// reported yet, reads as no image rather than as whatever the memory held.
#ifndef KELVO_ACQMEM_FIXEDACQUISITIONMEMORYSTORE_H
#define KELVO_ACQMEM_FIXEDACQUISITIONMEMORYSTORE_H

#include <atomic>
#include <vector>

#include "AcquisitionMemoryStore.h"
#include "AcquisitionMemoryStoreAllocator.h"
#include "CircularBufferAllocator.h"

template <typename T>
class TFixedAcquisitionMemoryStore : public TAcquisitionMemoryStore<T> {
 public:
  // Takes the allocator's memory at once; neither allocator nor listener is
  // owned, and the listener may be null.
  TFixedAcquisitionMemoryStore(TAcquisitionMemoryStoreAllocator<T>* allocator,
                               TAcquisitionMemoryStoreListener* listener);
  ~TFixedAcquisitionMemoryStore() override;
  TFixedAcquisitionMemoryStore(const TFixedAcquisitionMemoryStore&) = delete;
  TFixedAcquisitionMemoryStore& operator=(const TFixedAcquisitionMemoryStore&) = delete;

  void NewImage(unsigned int image, unsigned int repeat, T* data) override;
  void MissedImage(unsigned int image, unsigned int repeat) override;
  bool GetData(unsigned int image, T* dest) override;
  void Reset() override;
  bool IsMemoryAllocated() override { return mAllocator->IsAllocated(); }
  T* ObtainImagePtr(unsigned int image) override;
  void ReleaseImagePtr(unsigned int) override {}
  unsigned int GetImageLength() override { return mAllocator->GetImageSize(); }
  unsigned int GetNumberImages() override { return mAllocator->GetStoreLength(); }
  void GetAvailableImages(unsigned int& first, unsigned int& last) override;

 protected:
  // The store index that takes a reported image; false when the image is
  // not taken.
  virtual bool StoreIndexToWrite(unsigned int image, unsigned int& index);
  // The store index holding a readable copy of the image; false when there
  // is none.
  virtual bool StoreIndexToRead(unsigned int image, unsigned int& index);
  unsigned int Held() { return mAllocator->IsAllocated() ? mAllocator->GetStoreLength() : 0; }

  TAcquisitionMemoryStoreListener* mListener;
  // The transport's thread reports images while user calls read them: the
  // image count and the valid flags are atomic, and an image's flag is set
  // only after its copy is complete.
  std::atomic<unsigned int> mNextImage{0};
  TAcquisitionMemoryStoreAllocator<T>* mAllocator;
  std::vector<std::atomic<unsigned char>> mValid;
};

template <typename T>
class TBufferedAcquisitionMemoryStore : public TFixedAcquisitionMemoryStore<T> {
 public:
  using TFixedAcquisitionMemoryStore<T>::TFixedAcquisitionMemoryStore;
  void GetAvailableImages(unsigned int& first, unsigned int& last) override;

 protected:
  bool StoreIndexToWrite(unsigned int image, unsigned int& index) override;
  bool StoreIndexToRead(unsigned int image, unsigned int& index) override;
};

extern template class TFixedAcquisitionMemoryStore<unsigned int>;
extern template class TFixedAcquisitionMemoryStore<unsigned short>;
extern template class TBufferedAcquisitionMemoryStore<unsigned int>;
extern template class TBufferedAcquisitionMemoryStore<unsigned short>;

#endif
