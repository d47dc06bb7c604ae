#include "FilterDecorator.h"

#include <algorithm>
#include <climits>

namespace {

constexpr uint32_t kImageReadMode = 4;
constexpr uint32_t kRecursiveAverage = 5;
constexpr uint32_t kFrameAverage = 6;
constexpr uint32_t kElectrons = 1;
constexpr uint32_t kPhotons = 2;

// Pixels of one image; a side below 1 makes an empty image.
int64_t Area(const TAcquisitionSetupConfiguration& c) {
  return c.mWidth <= 0 || c.mHeight <= 0 ? 0 : int64_t{c.mWidth} * c.mHeight;
}

int32_t Pixels(const TAcquisitionSetupConfiguration& c) {
  return static_cast<int32_t>(std::min<int64_t>(Area(c), INT32_MAX));
}

}  // namespace

template <typename T>
TFilterDecorator<T>::TFilterDecorator(TAcquisitionMemoryStore<T>* store, TAcquisitionMemoryStoreListener*,
                                      TAcquisitionSetupConfiguration c)
    : mStore(store),
      mNoiseFilter(std::make_unique<TNoiseReductionFilter<T>>()),
      mCountConvertFilter(std::make_unique<TCountConvertFilter<T>>()),
      mRecursiveFilter(std::make_unique<TRecursiveFilter<T>>(Pixels(c), c.mAveragingFactor)),
      mFrameAverageFilter(std::make_unique<TFrameAverageFilter<T>>(Pixels(c), c.mFrameAverageCount)),
      mCountConvertMode(static_cast<uint32_t>(c.mCountConvertMode)),
      mNoiseFilterMode(static_cast<uint32_t>(c.mNoiseFilterMode)),
      mAveragingMode(static_cast<uint32_t>(c.mAveragingMode)),
      mAccumulations(static_cast<uint32_t>(c.mAccumulations)),
      mWidth(c.mWidth),
      mHeight(c.mHeight),
      mReadMode(static_cast<uint32_t>(c.mReadMode)),
      mBaseline(c.mBaseline),
      mEMGain(c.mEMGain),
      mSensitivity(c.mSensitivity),
      mNoiseThreshold(c.mNoiseThreshold),
      mQuantumEfficiency(c.mQuantumEfficiency),
      mGeometryFits(Area(c) <= int64_t{store->GetImageLength()}) {
  if (mAveragingMode == kFrameAverage && mGeometryFits) {
    mSum.resize(static_cast<size_t>(Pixels(c)));
    mSlotLeft.resize(mSum.size());
  }
}

template <typename T>
void TFilterDecorator<T>::NewImage(unsigned int image, unsigned int repeat, T* data) {
  // The ring hands an image on again with each new repeat, so the noise
  // filter and the averaging run on partial repeats too; the count
  // conversion waits for the last one.
  if (!mGeometryFits) {
    mStore->NewImage(image, repeat, data);
    return;
  }
  if (mWidth >= 1 && mHeight >= 1 && data != nullptr && mNoiseFilterMode >= 1 && mNoiseFilterMode <= 4 &&
      mReadMode == kImageReadMode) {
    mNoiseFilter->DoNoiseReductionFilter(data, nullptr, mWidth, mHeight, mNoiseThreshold, mBaseline,
                                         static_cast<int>(mNoiseFilterMode));
  }
  if (mAveragingMode == kRecursiveAverage) {
    mRecursiveFilter->DoRecursiveFilter(data, nullptr);
  } else if (mAveragingMode == kFrameAverage) {
    // The frame average counts frames: the camera sums an image's repeats
    // in its slot, and the frame-count-th frame leaves the whole sum there.
    // One report may carry several new repeats of an image (the transport
    // reports per transfer, not per frame), so the filter counts them all at
    // once and divides the sum at most once. The slot wraps in its pixel
    // width (a 16-bit slot at the second bright frame), so the sum the filter
    // divides is the one kept here, 64 bits wide.
    const bool sameImage = mReported && image == mLastImage;
    const uint64_t frames = NewFrames(image, repeat);
    if (data != nullptr) {
      WidenSum(data, !sameImage);
      mFrameAverageFilter->DoFrameAverageFilter(mSum.data(), data, frames);
    }
  }
  bool converted = false;
  if (uint64_t{repeat} + 1 == mAccumulations) {
    const int32_t pixels =
        mWidth >= 1 && mHeight >= 1 ? static_cast<int32_t>(std::min<int64_t>(int64_t{mWidth} * mHeight, INT32_MAX)) : 0;
    const auto accumulations = static_cast<int32_t>(mAccumulations);
    if (mCountConvertMode == kElectrons) {
      mCountConvertFilter->DoElectronCountConvert(data, mSensitivity, mBaseline, mEMGain, pixels, accumulations);
      converted = true;
    } else if (mCountConvertMode == kPhotons) {
      mCountConvertFilter->DoPhotonCountConvert(data, mSensitivity, mBaseline, mEMGain, mQuantumEfficiency, pixels,
                                                accumulations);
      converted = true;
    }
  }
  // The camera sums the next frames onto what the filters leave; a
  // converted slot holds counts no longer, so its sum starts from it.
  if (mAveragingMode == kFrameAverage && data != nullptr) {
    if (converted) WidenSum(data, true);
    std::copy(data, data + mSlotLeft.size(), mSlotLeft.begin());
  }
  mStore->NewImage(image, repeat, data);
}

template <typename T>
void TFilterDecorator<T>::WidenSum(const T* data, bool restart) {
  const size_t n = mSum.size();
  if (restart) {
    for (size_t i = 0; i < n; ++i) mSum[i] = data[i];
    return;
  }
  // What the camera added since the last report, taken in the pixel width: a
  // frame's pixel fits it, so the difference is exact whatever the slot
  // wrapped to meanwhile. Several frames in one report may already have
  // wrapped between them; those carries are lost in the slot.
  for (size_t i = 0; i < n; ++i) mSum[i] += static_cast<T>(data[i] - mSlotLeft[i]);
}

template <typename T>
uint64_t TFilterDecorator<T>::NewFrames(unsigned int image, unsigned int repeat) {
  const uint64_t before = mReported && image == mLastImage ? uint64_t{mLastRepeat} + 1 : 0;
  mReported = true;
  mLastImage = image;
  mLastRepeat = repeat;
  const uint64_t now = uint64_t{repeat} + 1;
  return now > before ? now - before : 0;
}

template <typename T>
void TFilterDecorator<T>::Reset() {
  mStore->Reset();
  // The ring counts the next acquisition's frames from 0 again.
  mReported = false;
  if (mAveragingMode == kRecursiveAverage) mRecursiveFilter->Reset();
}

template class TFilterDecorator<unsigned int>;
template class TFilterDecorator<unsigned short>;
