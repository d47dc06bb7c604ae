/*
 * Keeps an image's pixels in their own type and converts them to float on demand. Readers share
 * one float copy, made at the first request and freed at the last release, so each GetReadBuffer
 * needs its ReleaseReadBuffer; a writer makes the store itself float.
 */
#include "Frame.h"

#include <stdexcept>

Frame::Frame(DataStore::ePixelDataType type, std::uint32_t count, bool zero)
    : mStore(DataStore::CreateDataStore(type, count)) {
  if (!mStore) throw std::invalid_argument("unknown pixel data type");
  if (zero) mStore->Zero();
}

Frame::Frame(const Frame& other) : mStore(other.mStore->Clone()) {}

Frame& Frame::operator=(const Frame& other) {
  if (this != &other) {
    mStore = other.mStore->Clone();
    // The copy shows the old pixels, so it goes, and pointers readers got from it end here.
    mFloatCopy.reset();
    mReadCount = 0;
  }
  return *this;
}

float* Frame::GetWriteBuffer() {
  if (mStore->GetType() != DataStore::PixelFloat) {
    if (mFloatCopy) {
      // Moving the copy keeps its array in place, so pointers already handed to readers stay
      // valid.
      mStore = std::move(mFloatCopy);
      mReadCount = 0;
    } else {
      mStore = DataStore::CloneToFloat(*mStore);
    }
  }
  return mStore->Get();
}

float* Frame::GetReadBuffer() {
  if (mStore->GetType() == DataStore::PixelFloat) return mStore->Get();
  if (!mFloatCopy) mFloatCopy = DataStore::CloneToFloat(*mStore);
  ++mReadCount;
  return mFloatCopy->Get();
}

void Frame::ReleaseReadBuffer() {
  // Releases on a float frame end here, including those of readers counted before a write turned
  // it float.
  if (!mFloatCopy) {
    mReadCount = 0;
    return;
  }
  if (--mReadCount <= 0) {
    mFloatCopy.reset();
    mReadCount = 0;
  }
}
