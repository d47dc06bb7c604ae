#include "CameraModeChecker.h"

namespace {
constexpr unsigned kAcqFastKinetics = 4;
constexpr unsigned kAcqRunTillAbort = 5;
constexpr unsigned kAcqFrameTransfer = 6;
constexpr unsigned kAcqFrameTransferAlt = 7;
constexpr unsigned kAcqFastKineticsVariant = 10;
constexpr unsigned kTriggerExternal = 1;
constexpr unsigned kTriggerExternalExposure = 7;
constexpr unsigned kTriggerObix = 10;
constexpr unsigned kTriggerExternalExposureFT = 11;
constexpr unsigned kReadImage = 4;

bool IsFrameTransferMode(unsigned acqMode) {
  return acqMode == kAcqFrameTransfer || acqMode == kAcqFrameTransferAlt;
}
}  // namespace

TCameraModeChecker::TCameraModeChecker(bool broltAvailable, int hardwareContinuousMode, unsigned acqMode,
                                       unsigned triggerMode, unsigned readMode, int advancedTriggerModeState,
                                       bool fpgaExtTrigFTAvailable, bool ftCropActive)
    : mBroltAvailable(broltAvailable),
      mHardwareContinuousMode(hardwareContinuousMode),
      mAcqMode(acqMode),
      mTriggerMode(triggerMode),
      mReadMode(readMode),
      mFTCropActive(ftCropActive) {
  mBroltPossible = mBroltAvailable && mAcqMode != kAcqFastKinetics && !IsFrameTransferMode(mAcqMode) &&
                   mAcqMode != kAcqFastKineticsVariant && mTriggerMode == kTriggerExternal &&
                   mReadMode == kReadImage;

  // An external trigger in frame transfer needs the FPGA's support, and the
  // advanced trigger modes may be switched off altogether.
  if ((mTriggerMode == kTriggerExternal && IsFrameTransferMode(mAcqMode) && !fpgaExtTrigFTAvailable) ||
      advancedTriggerModeState == 0)
    return;

  mContinuousPossible = mHardwareContinuousMode != 0 && mReadMode == kReadImage && !mFTCropActive &&
                        (mAcqMode == kAcqRunTillAbort || IsFrameTransferMode(mAcqMode)) &&
                        (mTriggerMode == kTriggerExternal || mTriggerMode == kTriggerExternalExposure ||
                         mTriggerMode == kTriggerObix || mTriggerMode == kTriggerExternalExposureFT);
  mOverlappedRun = CheckForOverlapped();
}

int TCameraModeChecker::GetContinuousMode() const {
  if (!mContinuousPossible) return 0;
  if (mTriggerMode == kTriggerExternal || mTriggerMode == kTriggerObix) return 1;
  if (mTriggerMode == kTriggerExternalExposure || mTriggerMode == kTriggerExternalExposureFT) return 2;
  return 0;
}

bool TCameraModeChecker::CheckForOverlapped() const {
  return mTriggerMode == kTriggerExternalExposureFT || IsFrameTransferMode(mAcqMode);
}
