#include "AcquiredSeries.h"

#include <algorithm>

#include "SavePixels.h"
#include "SaveSources.h"
#include "kelvostatus.h"

namespace {

// Counts per piece: large enough that a read's own cost is small beside its
// copy, small enough that the piece stays in the cache for the conversion
// and the write that follow it.
constexpr uint64_t kPieceValues = uint64_t{1} << 20;

}  // namespace

TAcquiredSeries::TAcquiredSeries(TSaveSources& sources, uint64_t pixels, uint32_t images, TRead read)
    : mSources(sources), mPixels(pixels), mImages(images), mRead(read) {}

unsigned int TAcquiredSeries::Open() {
  if (mStatus != 0) return mStatus;
  const uint64_t total = mPixels * mImages;
  if (total > UINT32_MAX) return mStatus = STATUS_MEMORY_OR_FILE_ERROR;
  if (mRead == TRead::Images) {
    // Each image is read when asked for.
    mBuffer = SeriesBuffer<int32_t>(mPixels);
    return mStatus = mBuffer ? STATUS_SUCCESS : STATUS_MEMORY_OR_FILE_ERROR;
  }
  if (mPixels != 0 && mImages != 0) {
    mPieceImages = static_cast<uint32_t>(std::clamp<uint64_t>(kPieceValues / mPixels, 1, mImages));
    if (mPieceImages < mImages) {
      mBuffer = SeriesBuffer<int32_t>(mPixels * mPieceImages);
      if (!mBuffer) return mStatus = STATUS_MEMORY_OR_FILE_ERROR;
      const unsigned int read = ReadPiece(1);
      if (read != STATUS_UNSUPPORTED) return mStatus = read;
    }
  }
  // One read of the whole series.
  mWhole = true;
  mPieceImages = std::max(mImages, 1u);
  mBuffer = SeriesBuffer<int32_t>(total);
  if (!mBuffer) return mStatus = STATUS_MEMORY_OR_FILE_ERROR;
  return mStatus = ReadPiece(1);
}

unsigned int TAcquiredSeries::ReadPiece(uint32_t first) {
  const uint32_t last = mWhole ? mImages : std::min(first + (mPieceImages - 1), mImages);
  mHeld = 0;
  mFloats = false;
  unsigned int read = STATUS_SUCCESS;
  if (mWhole) {
    first = 1;
    read = mSources.AcquiredData(mBuffer.get(), static_cast<uint32_t>(mPixels * mImages));
  } else if (mRead == TRead::Images) {
    int32_t validFirst = 0, validLast = 0;
    const int32_t number = static_cast<int32_t>(first);
    read = mSources.Images(number, number, mBuffer.get(), static_cast<uint32_t>(mPixels), &validFirst, &validLast);
    if (read != STATUS_SUCCESS || (validFirst != number && validLast != number)) read = STATUS_MEMORY_OR_FILE_ERROR;
  } else {
    read = mSources.AcquiredImages(first, last, mBuffer.get(), static_cast<uint32_t>(mPixels * mImages));
  }
  if (read == STATUS_SUCCESS) {
    mFirst = first;
    mHeld = last - first + 1;
    if (first <= mReadThrough + 1) mReadThrough = std::max(mReadThrough, last);
  }
  return read;
}

const int32_t* TAcquiredSeries::Image(uint32_t number) {
  if (Open() != STATUS_SUCCESS || number < 1 || number > mImages) return nullptr;
  // A piece already turned into floats is read again for its counts.
  if (number < mFirst || number >= mFirst + mHeld || mFloats) {
    const unsigned int read = ReadPiece(number);
    if (read != STATUS_SUCCESS) {
      mStatus = read;
      return nullptr;
    }
  }
  return mBuffer.get() + (number - mFirst) * mPixels;
}

const float* TAcquiredSeries::Floats(uint32_t number) {
  const int32_t* counts = mFloats && number >= mFirst && number < mFirst + mHeld ? mBuffer.get() : Image(number);
  if (counts == nullptr) return nullptr;
  static_assert(sizeof(float) == sizeof(int32_t), "a count's room holds its float");
  if (!mFloats) {
    SavePixels::CountsAsFloatInPlace(mBuffer.get(), uint64_t{mHeld} * mPixels);
    mFloats = true;
  }
  return reinterpret_cast<const float*>(mBuffer.get()) + (number - mFirst) * mPixels;
}

TAcquiredFrames::TAcquiredFrames(TSaveSources& sources, uint64_t pixels, uint32_t images, TAcquiredSeries::TRead read)
    : mSeries(sources, pixels, images, read) {}

float* TAcquiredFrames::ReadFrame(uint32_t index) {
  // The frame lies in the series' own piece: a writer that changes it
  // changes no count another image reads.
  return const_cast<float*>(mSeries.Floats(index + 1));
}
