/*
 * Copies reported images into the allocator's memory and serves reads from there. Writers and
 * readers share the code here and differ between the two stores only in how an image number maps
 * to a store index and which range is reported. A report sets the index's flag, then advances the
 * count, and calls the listener last, so the listener can already read the image.
 */
#include "FixedAcquisitionMemoryStore.h"

#include <algorithm>
#include <cstring>

template <typename T>
TFixedAcquisitionMemoryStore<T>::TFixedAcquisitionMemoryStore(TAcquisitionMemoryStoreAllocator<T>* allocator,
                                                              TAcquisitionMemoryStoreListener* listener)
    : mListener(listener), mAllocator(allocator) {
  // Without memory mValid stays empty, and both index checks then turn every image away.
  if (mAllocator->Allocate()) mValid = std::vector<std::atomic<unsigned char>>(mAllocator->GetStoreLength());
}

template <typename T>
TFixedAcquisitionMemoryStore<T>::~TFixedAcquisitionMemoryStore() {
  mAllocator->Free();
}

template <typename T>
bool TFixedAcquisitionMemoryStore<T>::StoreIndexToWrite(unsigned int image, unsigned int& index) {
  index = image;
  return image < Held() && image < mValid.size();
}

template <typename T>
bool TFixedAcquisitionMemoryStore<T>::StoreIndexToRead(unsigned int image, unsigned int& index) {
  return StoreIndexToWrite(image, index) && mValid[index] != 0;
}

template <typename T>
void TFixedAcquisitionMemoryStore<T>::NewImage(unsigned int image, unsigned int repeat, T* data) {
  unsigned int index = 0;
  if (!StoreIndexToWrite(image, index)) return;
  T* store = mAllocator->GetStore(index);
  if (store == nullptr || data == nullptr) return;
  std::memcpy(store, data, sizeof(T) * mAllocator->GetImageSize());
  mValid[index] = 1;
  mNextImage = image + 1;
  if (mListener != nullptr) mListener->NewData(image, repeat);
}

template <typename T>
void TFixedAcquisitionMemoryStore<T>::MissedImage(unsigned int image, unsigned int repeat) {
  unsigned int index = 0;
  if (!StoreIndexToWrite(image, index)) return;
  // In the buffered store the index may still hold an older image: with length 4, missing image 6
  // clears index 2, where image 2 lay. The count and the listener move on as for a stored image.
  mValid[index] = 0;
  mNextImage = image + 1;
  if (mListener != nullptr) mListener->NewData(image, repeat);
}

template <typename T>
bool TFixedAcquisitionMemoryStore<T>::GetData(unsigned int image, T* dest) {
  unsigned int index = 0;
  if (dest == nullptr || !StoreIndexToRead(image, index)) return false;
  const T* store = mAllocator->GetStore(index);
  if (store == nullptr) return false;
  std::memcpy(dest, store, sizeof(T) * mAllocator->GetImageSize());
  return true;
}

template <typename T>
void TFixedAcquisitionMemoryStore<T>::Reset() {
  mNextImage = 0;
  // The pixels stay in memory; cleared flags alone make them unreadable.
  std::fill(mValid.begin(), mValid.end(), 0);
}

template <typename T>
T* TFixedAcquisitionMemoryStore<T>::ObtainImagePtr(unsigned int image) {
  unsigned int index = 0;
  // Points into the store itself, so in the buffered store the pixels last only until an image
  // that maps to the same index arrives.
  return StoreIndexToRead(image, index) ? mAllocator->GetStore(index) : nullptr;
}

template <typename T>
void TFixedAcquisitionMemoryStore<T>::GetAvailableImages(unsigned int& first, unsigned int& last) {
  // The range counts from 1, so image 0 is reported as 1, and 1 to 0 means nothing was reported
  // yet. Missed images lie inside it too.
  first = 1;
  last = mNextImage;
}

template <typename T>
bool TBufferedAcquisitionMemoryStore<T>::StoreIndexToWrite(unsigned int image, unsigned int& index) {
  const unsigned int length = this->Held();
  // Keeps the modulo from dividing by zero and the index inside mValid.
  if (length == 0 || this->mValid.size() < length) return false;
  index = image % length;
  return true;
}

template <typename T>
bool TBufferedAcquisitionMemoryStore<T>::StoreIndexToRead(unsigned int image, unsigned int& index) {
  const unsigned int length = this->Held();
  // Read once, so both bounds below come from the same count.
  const unsigned int next = this->mNextImage;
  // Images older than the store length were written over by newer ones.
  const unsigned int oldest = next > length ? next - length : 0;
  return image >= oldest && image < next && StoreIndexToWrite(image, index) && this->mValid[index] != 0;
}

template <typename T>
void TBufferedAcquisitionMemoryStore<T>::GetAvailableImages(unsigned int& first, unsigned int& last) {
  const unsigned int length = this->mAllocator->GetStoreLength();
  const unsigned int next = this->mNextImage;
  // With length 4 and next 10, images 6 to 9 are held and reported as 7 to 10.
  first = next > length ? next - length + 1 : 1;
  last = next;
}

template class TFixedAcquisitionMemoryStore<unsigned int>;
template class TFixedAcquisitionMemoryStore<unsigned short>;
template class TBufferedAcquisitionMemoryStore<unsigned int>;
template class TBufferedAcquisitionMemoryStore<unsigned short>;
