#include "AcquiredSeries.h"

#include <algorithm>

#include "PixelConvert.h"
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
  mPieceImages = std::max(mImages, 1u);
  mBuffer = SeriesBuffer<int32_t>(total);
  if (!mBuffer) return mStatus = STATUS_MEMORY_OR_FILE_ERROR;
  mStatus = mSources.AcquiredData(mBuffer.get(), static_cast<uint32_t>(total));
  if (mStatus == STATUS_SUCCESS) {
    mFirst = 1;
    mHeld = mReadThrough = mImages;
  }
  return mStatus;
}

unsigned int TAcquiredSeries::ReadPiece(uint32_t first) {
  const uint32_t last = std::min(first + (mPieceImages - 1), mImages);
  mHeld = 0;
  unsigned int read = STATUS_SUCCESS;
  if (mRead == TRead::Images) {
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
  if (number < mFirst || number >= mFirst + mHeld) {
    const unsigned int read = ReadPiece(number);
    if (read != STATUS_SUCCESS) {
      mStatus = read;
      return nullptr;
    }
  }
  return mBuffer.get() + (number - mFirst) * mPixels;
}

TAcquiredFrames::TAcquiredFrames(TSaveSources& sources, uint64_t pixels, uint32_t images, TAcquiredSeries::TRead read)
    : mSeries(sources, pixels, images, read) {}

float* TAcquiredFrames::ReadFrame(uint32_t index) {
  if (index == mHeldIndex) return mFrame.data();
  const int32_t* counts = mSeries.Image(index + 1);
  if (counts == nullptr) return nullptr;
  mFrame.resize(mSeries.Pixels());
  KelvoPixel::Copy(counts, counts + mSeries.Pixels(), mFrame.data());
  mHeldIndex = index;
  return mFrame.data();
}
