/*
 * Allocates, copies and measures the description of one acquisition. Both ways of copying go
 * through the assignment operator. The sub-rectangles and the two binning arrays run in parallel,
 * and mNumberSubImages is the only record of their length, so assignment and PixelCount rely on
 * each array that is present holding at least that many entries. A field added to the class must
 * be added to the assignment too, or copies will not carry it.
 */
#include "KelvoSpoolKeys.h"

#include <algorithm>
#include <cstring>

namespace {

// Cuts the text at 239 characters even when the source has no terminator; target must have room
// for 240 bytes.
void CopyText(char* target, const char* source) {
  const std::size_t length = strnlen(source, TKelvoSpoolKeys::cmTextLength - 1);
  std::memcpy(target, source, length);
  target[length] = '\0';
}

// A copy of the source's array of count entries, or none when the source has
// none: never an array of values that were never there.
template <typename E>
void CopyArray(std::unique_ptr<E[]>& target, const std::unique_ptr<E[]>& source, unsigned int count) {
  if (!source) {
    target.reset();
    return;
  }
  target.reset(new E[count]());
  std::copy(source.get(), source.get() + count, target.get());
}

}  // namespace

TKelvoSpoolKeys::TKelvoSpoolKeys() : mImageRect(new TKelvoRect()) {}

// The default constructor has to run first because assignment writes through mImageRect, which
// must already be allocated.
TKelvoSpoolKeys::TKelvoSpoolKeys(const TKelvoSpoolKeys& other) : TKelvoSpoolKeys() { *this = other; }

int TKelvoSpoolKeys::CreateSubRects(unsigned int count) {
  mSubRects.reset(new TKelvoRect[count]);
  return 0;
}

int TKelvoSpoolKeys::CreateNHBin(unsigned int count) {
  mNHBin.reset(new std::int32_t[count]());
  return 0;
}

int TKelvoSpoolKeys::CreateNVBin(unsigned int count) {
  mNVBin.reset(new std::int32_t[count]());
  return 0;
}

TKelvoSpoolKeys& TKelvoSpoolKeys::operator=(const TKelvoSpoolKeys& other) {
  // Without this check CopyArray would replace the array and then copy the fresh zeros onto
  // themselves, losing the values.
  if (this == &other) return *this;
  *mImageRect = *other.mImageRect;
  // A negative count becomes 0 here; cast directly it would turn into a huge array length.
  const unsigned int count = other.mNumberSubImages > 0 ? static_cast<unsigned int>(other.mNumberSubImages) : 0u;
  CopyArray(mSubRects, other.mSubRects, count);
  mExposureTime = other.mExposureTime;
  mTemperature = other.mTemperature;
  mPixelReadoutTime = other.mPixelReadoutTime;
  mDataType = other.mDataType;
  mAcquisitionMode = other.mAcquisitionMode;
  mReadMode = other.mReadMode;
  std::copy(other.mXCalibration, other.mXCalibration + 4, mXCalibration);
  mXType = other.mXType;
  mXUnit = other.mXUnit;
  CopyArray(mNHBin, other.mNHBin, count);
  CopyArray(mNVBin, other.mNVBin, count);
  mTriggerMode = other.mTriggerMode;
  mTime = other.mTime;
  CopyText(mUserText, other.mUserText);
  CopyText(mHeadModel, other.mHeadModel);
  mNumberImages = other.mNumberImages;
  mAccumulateCycleTime = other.mAccumulateCycleTime;
  mKineticCycleTime = other.mKineticCycleTime;
  mNumberAccumulations = other.mNumberAccumulations;
  mOperation = other.mOperation;
  mGain = other.mGain;
  mVertClockAmp = other.mVertClockAmp;
  mVShiftSpeed = other.mVShiftSpeed;
  mOutputAmp = other.mOutputAmp;
  mPreAmpGain = other.mPreAmpGain;
  mSerial = other.mSerial;
  mUnstabilizedTemperature = other.mUnstabilizedTemperature;
  mBaselineClamp = other.mBaselineClamp;
  mPreScan = other.mPreScan;
  mEMRealGain = other.mEMRealGain;
  mBaselineOffset = other.mBaselineOffset;
  mSWVersion = other.mSWVersion;
  std::copy(other.mSWVersionEx, other.mSWVersionEx + 4, mSWVersionEx);
  mFlipX = other.mFlipX;
  mFlipY = other.mFlipY;
  mSensitivity = other.mSensitivity;
  mWavelength = other.mWavelength;
  mCountConvertMode = other.mCountConvertMode;
  mCountConvert = other.mCountConvert;
  mThreshold = other.mThreshold;
  mFilterMode = other.mFilterMode;
  mPhotonCountingEnabled = other.mPhotonCountingEnabled;
  mAveragingFilterMode = other.mAveragingFilterMode;
  mAveragingFactor = other.mAveragingFactor;
  mFrameCount = other.mFrameCount;
  mFKHeight = other.mFKHeight;
  mNumberSubImages = other.mNumberSubImages;
  // Only the valid thresholds travel; a count outside 0..4 copies none past
  // the array.
  mNumberThresholds = other.mNumberThresholds;
  // A count of 7 copies four values and -1 copies none, yet mNumberThresholds itself is taken over
  // unclamped, so readers have to bound it themselves.
  const int thresholds = std::min(std::max(other.mNumberThresholds, 0), 4);
  std::fill(mPhotonCountingThresholds, mPhotonCountingThresholds + 4, 0.0f);
  std::copy(other.mPhotonCountingThresholds, other.mPhotonCountingThresholds + thresholds,
            mPhotonCountingThresholds);
  mICCDSave = other.mICCDSave;
  return *this;
}

std::uint64_t TKelvoSpoolKeys::PixelCount() const {
  if (mNumberSubImages <= 0) return 0;
  if (!mSubRects || !mNHBin || !mNVBin) return 0;
  std::uint64_t total = 0;
  for (int i = 0; i < mNumberSubImages; ++i) {
    const TKelvoRect& r = mSubRects[i];
    // Edges are inclusive, so left equal to right is one column. One malformed sub-image makes the
    // whole result 0 rather than a partial sum.
    if (r.right < r.left || r.top < r.bottom || mNHBin[i] < 1 || mNVBin[i] < 1) return 0;
    // Columns 1 to 1024 and rows 1 to 256 with 2 x 2 binning give 262144 / 4 = 65536. The edges
    // are widened to 64 bits before subtracting so the difference cannot overflow.
    const std::uint64_t pixels = static_cast<std::uint64_t>(static_cast<std::int64_t>(r.right) - r.left + 1) *
                                 static_cast<std::uint64_t>(static_cast<std::int64_t>(r.top) - r.bottom + 1);
    total += pixels / (static_cast<std::uint64_t>(mNHBin[i]) * static_cast<std::uint64_t>(mNVBin[i]));
  }
  return total;
}
