/*
 * Codes each image into one of a ring of output buffers and hands the bytes to the byte spooler;
 * reading fetches records back and decodes them along a chain of differences. Spool and Retrieve
 * share two cached raw images under one lock, and either cache can be the reference for coding or
 * decoding. A restart at multiples of kKeyInterval bounds the chain, so a read decodes at most
 * eight records.
 */
#include "SpoolCompressor.h"

#include <algorithm>
#include <cstring>

namespace {

using TLock = Kelvo::TCriticalSectionLock;

}  // namespace

template <typename T>
TSpoolCompressor<T>::TSpoolCompressor(TLegacySpooler<unsigned char>* spooler, unsigned int imageLength,
                                      unsigned int numberBuffers, TCompressedRecordGate* gate)
    : mImageLength(imageLength),
      mNumberBuffers(std::max(numberBuffers, 1u)),
      mLastSpooled(imageLength),
      mLastRetrieved(imageLength),
      mMaxCompressedSize(GetMaxCompressedSize(imageLength)),
      mOutput(new unsigned char[static_cast<size_t>(mNumberBuffers) * mMaxCompressedSize]),
      mReadBuffer(new unsigned char[mMaxCompressedSize == 0 ? 1 : mMaxCompressedSize]),
      mSpooler(spooler),
      mGate(gate),
      mCoder(new TImageCompressorDiff<T>(imageLength)) {}

template <typename T>
bool TSpoolCompressor<T>::Spool(unsigned int image, T* data, unsigned int length) {
  if (length != mImageLength || data == nullptr || mImageLength == 0) {
    // A failed exchange overwrites its first argument, hence the local copy of kNone. Only the
    // first failure since a reset is kept.
    unsigned int none = kNone;
    mFirstFailure.compare_exchange_strong(none, image);
    return false;
  }
  TLock lock(mLock);
  const T* reference = nullptr;
  // A reader finds no predecessor whose write failed and decodes this image
  // alone, so it is coded alone.
  if (image % kKeyInterval != 0 && !(mGate != nullptr && mGate->WriteFailed(image - 1))) {
    // An empty cache, marked kNone, cannot match here: image - 1 equals kNone only for image 0,
    // which the interval test has already excluded.
    if (mLastSpooledImage == image - 1)
      reference = mLastSpooled.data();
    else if (mLastRetrievedImage == image - 1)
      reference = mLastRetrieved.data();
  }
  unsigned char* out = mOutput.get() + static_cast<size_t>(mNextOutput) * mMaxCompressedSize;
  const unsigned int bytes = mCoder->Compress(data, length, out, mMaxCompressedSize, reference);
  mNextOutput = (mNextOutput + 1) % mNumberBuffers;
  if (mGate != nullptr) mGate->NoteCoded(image, reference != nullptr);
  if (bytes == 0 || !mSpooler->Spool(image, out, bytes)) {
    unsigned int none = kNone;
    mFirstFailure.compare_exchange_strong(none, image);
    return false;
  }
  // Copied only after the spooler accepted the bytes. After a refusal the older number stays, so
  // the next image does not match this cache.
  std::memcpy(mLastSpooled.data(), data, sizeof(T) * mImageLength);
  mLastSpooledImage = image;
  return true;
}

template <typename T>
bool TSpoolCompressor<T>::GetImageSize(unsigned int, unsigned int& size) {
  size = mImageLength;
  return true;
}

template <typename T>
bool TSpoolCompressor<T>::decodeInto(unsigned int image, const T* reference) {
  // The record's own length, so neither a short record nor a longer file
  // (an earlier spool's, kept at its length) is read past.
  unsigned int size = 0;
  if (!mSpooler->GetImageSize(image, size) || size == 0) return false;
  size = std::min(size, mMaxCompressedSize);
  if (!mSpooler->Retrieve(image, mReadBuffer.get(), size)) return false;
  // This overwrites the cached image, so the caller must then set mLastRetrievedImage, or clear it
  // on failure.
  return mCoder->Decompress(mLastRetrieved.data(), mImageLength, mReadBuffer.get(), size, reference);
}

template <typename T>
bool TSpoolCompressor<T>::Retrieve(unsigned int image, T* data, unsigned int) {
  if (data == nullptr || mImageLength == 0) return false;
  TLock lock(mLock);
  if (GetNumberAvailable() <= image) return false;
  const size_t bytes = sizeof(T) * mImageLength;
  if (image == mLastSpooledImage) {
    std::memcpy(data, mLastSpooled.data(), bytes);
    return true;
  }
  if (image == mLastRetrievedImage) {
    std::memcpy(data, mLastRetrieved.data(), bytes);
    return true;
  }
  if (!mSpooler->IsImageAvailable(image)) return false;
  // Back to the image coded on its own, or to a predecessor held in a cache.
  unsigned int first = image;
  const T* reference = nullptr;
  // With empty caches, image 13 steps back to 8 and decodes 8 to 13; with 10 cached it stops at 11
  // and decodes 11 to 13.
  while (first % kKeyInterval != 0 && mSpooler->IsImageAvailable(first - 1)) {
    if (first - 1 == mLastSpooledImage) {
      reference = mLastSpooled.data();
      break;
    }
    if (first - 1 == mLastRetrievedImage) {
      reference = mLastRetrieved.data();
      break;
    }
    --first;
  }
  for (unsigned int k = first;; ++k) {
    // After the first step the reference is also the destination, so Decompress must be able to
    // work in place.
    if (!decodeInto(k, k == first ? reference : mLastRetrieved.data())) {
      // The cache may hold part of an image now.
      mLastRetrievedImage = kNone;
      return false;
    }
    mLastRetrievedImage = k;
    if (k == image) break;
  }
  std::memcpy(data, mLastRetrieved.data(), bytes);
  return true;
}

template <typename T>
void TSpoolCompressor<T>::Reset() {
  {
    TLock lock(mLock);
    mLastSpooledImage = kNone;
    mLastRetrievedImage = kNone;
    mFirstFailure = kNone;
  }
  mSpooler->Reset();
}

template <typename T>
bool TSpoolCompressor<T>::GetFirstFailure(unsigned int& image) const {
  // Read once without the lock, so the value tested is the value returned even if another thread
  // changes it meanwhile.
  const unsigned int failure = mFirstFailure;
  if (failure == kNone) return false;
  image = failure;
  return true;
}

// The member bodies are visible only here, so another pixel type needs its own instantiation.
template class TSpoolCompressor<unsigned int>;
template class TSpoolCompressor<unsigned short>;
