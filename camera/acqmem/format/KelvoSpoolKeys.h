// The description of one acquisition that the format spoolers (multi-channel
// file, FITS, TIFF) write into their files: image geometry, series length and
// the acquisition settings of the headers. The controller refills its own
// description whenever it takes over new acquisition parameters; every
// control, spooler and TIFF writer keeps a copy taken at construction, so a
// running spool never sees later changes.
#ifndef KELVO_ACQMEM_FORMAT_KELVOSPOOLKEYS_H
#define KELVO_ACQMEM_FORMAT_KELVOSPOOLKEYS_H

#include <cstdint>
#include <memory>

#include "KelvoGeometry.h"
#include "TICCDSave.h"

class TKelvoSpoolKeys {
 public:
  // Texts hold 239 characters and the terminator.
  static constexpr unsigned int cmTextLength = 240;

  TKelvoSpoolKeys();
  TKelvoSpoolKeys(const TKelvoSpoolKeys& other);
  // Deep copy: the arrays and texts of the target are its own afterwards.
  TKelvoSpoolKeys& operator=(const TKelvoSpoolKeys& other);
  ~TKelvoSpoolKeys() = default;

  // Replace an array by count zeroed entries; the caller sets
  // mNumberSubImages and fills them.
  int CreateSubRects(unsigned int count);
  int CreateNHBin(unsigned int count);
  int CreateNVBin(unsigned int count);

  // Binned pixels of one image: the sum of each sub-image's
  // (columns x rows) / (horizontal x vertical binning). 0 when a sub-image is
  // malformed (no arrays, an empty rectangle or a binning below 1), so no
  // caller divides by a count that means nothing.
  std::uint64_t PixelCount() const;

  std::unique_ptr<TKelvoRect> mImageRect;
  std::unique_ptr<TKelvoRect[]> mSubRects;
  float mExposureTime = 0;
  float mTemperature = -999;
  float mPixelReadoutTime = 0;
  std::uint32_t mDataType = 1;
  std::uint32_t mAcquisitionMode = 0;
  std::uint32_t mReadMode = 0;
  float mXCalibration[4] = {0, 1, 0, 0};
  std::uint32_t mXType = 1;
  std::uint32_t mXUnit = 0;
  std::unique_ptr<std::int32_t[]> mNHBin;
  std::unique_ptr<std::int32_t[]> mNVBin;
  std::uint32_t mTriggerMode = 0;
  std::int64_t mTime = 0;
  char mUserText[cmTextLength] = {};
  std::uint32_t mNumberImages = 0;
  char mHeadModel[cmTextLength] = {};
  float mAccumulateCycleTime = 0;
  float mKineticCycleTime = 0;
  std::int32_t mNumberAccumulations = 0;
  std::int32_t mOperation = 0;
  std::int32_t mGain = 0;
  std::int32_t mVertClockAmp = 0;
  float mVShiftSpeed = 0;
  std::int32_t mOutputAmp = 0;
  float mPreAmpGain = 0;
  std::int32_t mSerial = 0;
  float mUnstabilizedTemperature = -999;
  std::int32_t mBaselineClamp = 0;
  std::int32_t mPreScan = 0;
  std::int32_t mEMRealGain = 0;
  std::int32_t mBaselineOffset = 0;
  std::uint32_t mSWVersion = 0;
  std::uint32_t mSWVersionEx[4] = {0, 0, 0, 0};
  std::int32_t mFlipX = 0;
  std::int32_t mFlipY = 0;
  float mSensitivity = 0;
  float mWavelength = 0;
  std::int32_t mCountConvertMode = 0;
  std::int32_t mCountConvert = 0;
  float mThreshold = 0;
  std::int32_t mFilterMode = 0;
  float mPhotonCountingThresholds[4] = {0, 0, 0, 0};
  std::int32_t mNumberThresholds = 0;
  std::int32_t mPhotonCountingEnabled = 0;
  std::int32_t mAveragingFilterMode = 0;
  std::int32_t mAveragingFactor = 0;
  std::int32_t mFrameCount = 0;
  TICCDSave mICCDSave;
  std::int32_t mNumberSubImages = 0;
  std::uint32_t mFKHeight = 0;
};

#endif
