#include "SpooledAcquisitionMemoryStore.h"

#include <cstddef>

template <typename T>
TSpooledAcquisitionMemoryStore<T>::TSpooledAcquisitionMemoryStore(unsigned int numberImages,
                                                                  unsigned int imageLength,
                                                                  TLegacySpooler<T>* spooler, unsigned int repeats,
                                                                  TAcquisitionMemoryStoreListener* listener)
    : mNumberImages(numberImages),
      // As in the ring, an image has at least one frame: with 0 no repeat
      // would ever be the last and nothing would be spooled.
      mRepeats(repeats == 0 ? 1 : repeats),
      mSpooler(spooler),
      mListener(listener),
      mImageLength(imageLength) {
  mRetrieveBuffers.resize(static_cast<size_t>(mNumberRetrieveBuffers));
  for (TRetrieveBuffer& b : mRetrieveBuffers) b.mBuffer.resize(imageLength);
}

template <typename T>
void TSpooledAcquisitionMemoryStore<T>::NewImage(unsigned int image, unsigned int repeat, T* data) {
  if (image >= mNumberImages) return;
  // Partial repeats are only reported; the spooler sees each image once.
  if (repeat == mRepeats - 1 && mSpooler != nullptr) {
    mSpooler->Spool(image, data, mImageLength);
    if (image == mNumberImages - 1) mSpooler->Finalise();
  }
  if (mListener != nullptr) mListener->NewData(image, repeat);
}

template <typename T>
void TSpooledAcquisitionMemoryStore<T>::MissedImage(unsigned int image, unsigned int repeat) {
  if (image >= mNumberImages) return;
  // A lost image must not pass for a spooled one: the run is told its spool
  // fell behind.
  unsigned int none = kNone;
  mFirstMissed.compare_exchange_strong(none, image);
  if (mListener != nullptr) mListener->NewData(image, repeat);
  if (image == mNumberImages - 1 && repeat == mRepeats - 1 && mSpooler != nullptr) mSpooler->Finalise();
}

template <typename T>
bool TSpooledAcquisitionMemoryStore<T>::GetData(unsigned int image, T* dest) {
  return mSpooler != nullptr && dest != nullptr && mSpooler->Retrieve(image, dest, mImageLength);
}

template <typename T>
void TSpooledAcquisitionMemoryStore<T>::Reset() {
  if (mSpooler != nullptr) mSpooler->Reset();
  mFirstMissed = kNone;
  for (TRetrieveBuffer& b : mRetrieveBuffers) {
    b.mImage = 0;
    b.mReferences = -1;
  }
}

template <typename T>
T* TSpooledAcquisitionMemoryStore<T>::ObtainImagePtr(unsigned int image) {
  for (TRetrieveBuffer& b : mRetrieveBuffers) {
    if (b.mImage == image && b.mReferences >= 0) {
      ++b.mReferences;
      return b.mBuffer.data();
    }
  }
  if (mSpooler == nullptr) return nullptr;
  for (TRetrieveBuffer& b : mRetrieveBuffers) {
    if (b.mReferences >= 1) continue;
    if (mSpooler->Retrieve(image, b.mBuffer.data(), mImageLength)) {
      b.mImage = image;
      b.mReferences = 1;
      return b.mBuffer.data();
    }
    // A refused read may have written part of the buffer: what it held
    // before is no longer a whole image.
    b.mReferences = -1;
  }
  return nullptr;
}

template <typename T>
void TSpooledAcquisitionMemoryStore<T>::ReleaseImagePtr(unsigned int image) {
  for (TRetrieveBuffer& b : mRetrieveBuffers) {
    if (b.mImage == image && b.mReferences > 0) {
      --b.mReferences;
      return;
    }
  }
}

template <typename T>
void TSpooledAcquisitionMemoryStore<T>::GetAvailableImages(unsigned int& first, unsigned int& last) {
  first = 1;
  last = mSpooler != nullptr ? mSpooler->GetNumberAvailable() : 0;
}

template <typename T>
bool TSpooledAcquisitionMemoryStore<T>::GetFirstMissed(unsigned int& image) const {
  const unsigned int missed = mFirstMissed;
  if (missed == kNone) return false;
  image = missed;
  return true;
}

template class TSpooledAcquisitionMemoryStore<unsigned int>;
template class TSpooledAcquisitionMemoryStore<unsigned short>;
