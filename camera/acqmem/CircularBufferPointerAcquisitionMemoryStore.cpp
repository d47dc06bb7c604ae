/*
 * Serves images straight from buffers supplied by pointer, so arriving frames are only recorded,
 * not copied. Image n belongs to slot n modulo the number of pointers, and a flag per slot tells
 * whether its image arrived. NewImage and MissedImage update the flag and mNextImage before they
 * tell the listener, and the reading methods decide from those two.
 */
#include "CircularBufferPointerAcquisitionMemoryStore.h"

#include <algorithm>
#include <cstring>

template <typename T>
void TCircularBufferPointerAcquisitionMemoryStore<T>::SetBufferPointers(unsigned int count, T** pointers) {
  // Only the first call counts, even one with null pointers, which fixes the store at no images.
  if (mPointersSet) return;
  mPointersSet = true;
  if (pointers == nullptr) count = 0;
  mImagePointers.assign(pointers, pointers + count);
  mValid = std::vector<std::atomic<unsigned char>>(count);
  mNumberImages = count;
}

template <typename T>
void TCircularBufferPointerAcquisitionMemoryStore<T>::NewImage(unsigned int image, unsigned int repeat, T*) {
  if (mNumberImages == 0) return;
  mValid[image % mNumberImages] = 1;
  mNextImage = image + 1;
  if (mListener != nullptr) mListener->NewData(image, repeat);
}

template <typename T>
void TCircularBufferPointerAcquisitionMemoryStore<T>::MissedImage(unsigned int image, unsigned int repeat) {
  if (mNumberImages == 0) return;
  // A missed image still takes its number, but its slot becomes unreadable, so older pixels there
  // are not passed off as this image.
  mValid[image % mNumberImages] = 0;
  mNextImage = image + 1;
  if (mListener != nullptr) mListener->NewData(image, repeat);
}

template <typename T>
T* TCircularBufferPointerAcquisitionMemoryStore<T>::Readable(unsigned int image) const {
  if (mNumberImages == 0) return nullptr;
  const unsigned int next = mNextImage;
  // With 4 slots and mNextImage 10 the oldest image is 6; image 5 is refused because image 9 has
  // taken its slot 1.
  const unsigned int oldest = next > mNumberImages ? next - mNumberImages : 0;
  const unsigned int slot = image % mNumberImages;
  if (image < oldest || mValid[slot] == 0) return nullptr;
  return mImagePointers[slot];
}

template <typename T>
bool TCircularBufferPointerAcquisitionMemoryStore<T>::GetData(unsigned int image, T* dest) {
  const T* slot = Readable(image);
  if (slot == nullptr || dest == nullptr) return false;
  std::memcpy(dest, slot, sizeof(T) * mImageLength);
  return true;
}

template <typename T>
T* TCircularBufferPointerAcquisitionMemoryStore<T>::ObtainImagePtr(unsigned int image) {
  return Readable(image);
}

template <typename T>
void TCircularBufferPointerAcquisitionMemoryStore<T>::Reset() {
  mNextImage = 0;
  std::fill(mValid.begin(), mValid.end(), 0);
}

template <typename T>
void TCircularBufferPointerAcquisitionMemoryStore<T>::GetAvailableImages(unsigned int& first, unsigned int& last) {
  const unsigned int next = mNextImage;
  // Converts to 1-based numbers: 4 slots and next 10 give 7 to 10. Before any image the result is
  // 1 and 0, an empty range. Missed images are counted in.
  first = next > mNumberImages ? next - mNumberImages + 1 : 1;
  last = next;
}

template class TCircularBufferPointerAcquisitionMemoryStore<unsigned int>;
template class TCircularBufferPointerAcquisitionMemoryStore<unsigned short>;
