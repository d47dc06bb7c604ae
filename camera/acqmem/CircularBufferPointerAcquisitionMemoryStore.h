// A store that keeps no pixels: it remembers which ring slots hold images
// that were delivered and reads them straight out of the ring, so an image
// is readable until the ring reuses its slot.
#ifndef KELVO_ACQMEM_CIRCULARBUFFERPOINTERACQUISITIONMEMORYSTORE_H
#define KELVO_ACQMEM_CIRCULARBUFFERPOINTERACQUISITIONMEMORYSTORE_H

#include <atomic>
#include <vector>

#include "AcquisitionMemoryStore.h"
#include "CircularBufferAllocator.h"

template <typename T>
class TCircularBufferPointerAcquisitionMemoryStore : public TAcquisitionMemoryStore<T> {
 public:
  TCircularBufferPointerAcquisitionMemoryStore(unsigned int imageLength, TAcquisitionMemoryStoreListener* listener)
      : mListener(listener), mImageLength(imageLength) {}

  // The ring's slot addresses, copied; only the first call counts. Until
  // then, and for a ring of no slots, the store takes no image.
  void SetBufferPointers(unsigned int count, T** pointers);

  void NewImage(unsigned int image, unsigned int repeat, T* data) override;
  void MissedImage(unsigned int image, unsigned int repeat) override;
  bool GetData(unsigned int image, T* dest) override;
  void Reset() override;
  bool IsMemoryAllocated() override { return true; }
  T* ObtainImagePtr(unsigned int image) override;
  void ReleaseImagePtr(unsigned int) override {}
  unsigned int GetImageLength() override { return mImageLength; }
  unsigned int GetNumberImages() override { return mNumberImages; }
  void GetAvailableImages(unsigned int& first, unsigned int& last) override;

 private:
  // The slot holding the image, or null when its slot was reused or it was
  // missed.
  T* Readable(unsigned int image) const;

  TAcquisitionMemoryStoreListener* mListener;
  unsigned int mNumberImages = 0;
  std::vector<T*> mImagePointers;
  // The transport's thread reports images while user calls read them: the
  // image count and the valid flags are atomic, and an image's flag is set
  // before the count announces it.
  std::vector<std::atomic<unsigned char>> mValid;
  std::atomic<unsigned int> mNextImage{0};
  unsigned int mImageLength;
  bool mPointersSet = false;
};

extern template class TCircularBufferPointerAcquisitionMemoryStore<unsigned int>;
extern template class TCircularBufferPointerAcquisitionMemoryStore<unsigned short>;

#endif
