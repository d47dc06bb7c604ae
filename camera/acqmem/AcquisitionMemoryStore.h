// An image store: keeps the images of one acquisition from the moment the
// transfer ring hands them on until the caller reads them, and tells the
// store listener of every image it accepts.
//
// Image indices are 0-based; GetAvailableImages answers 1-based numbers,
// last being the newest image's index + 1 (0 when none).
#ifndef KELVO_ACQMEM_ACQUISITIONMEMORYSTORE_H
#define KELVO_ACQMEM_ACQUISITIONMEMORYSTORE_H

#include "CircularBufferListener.h"

template <typename T>
class TAcquisitionMemoryStore : public TCircularBufferListener<T> {
 public:
  virtual ~TAcquisitionMemoryStore() = default;
  // True when the image was copied into dest; a read that fails leaves
  // nothing to be taken for an image.
  virtual bool GetData(unsigned int image, T* dest) = 0;
  virtual void Reset() = 0;
  virtual bool IsMemoryAllocated() = 0;
  // Read access to the image, or null; every pointer obtained is released.
  virtual T* ObtainImagePtr(unsigned int image) = 0;
  virtual void ReleaseImagePtr(unsigned int image) = 0;
  virtual unsigned int GetImageLength() = 0;
  virtual unsigned int GetNumberImages() = 0;
  virtual void GetAvailableImages(unsigned int& first, unsigned int& last) = 0;
};

#endif
