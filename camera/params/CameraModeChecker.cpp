/*
 * Works out once, in the constructor, which special modes the given settings allow; the queries
 * then only read the results or the stored modes. Brolt is decided first and continuous mode
 * second, because the checks between them can end the constructor early with continuous mode still
 * off. Both can be possible at once, for example in run till abort with an external trigger and
 * image readout, and then continuous mode wins.
 */
#include "CameraModeChecker.h"

#include "AcquisitionMode.h"
#include "TriggerMode.h"

namespace {
constexpr unsigned kReadImage = 4;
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
  // Set before the early return below, so Brolt mode stays available when the advanced trigger
  // modes are switched off.
  mBroltPossible = mBroltAvailable && mAcqMode != kAcqModeFastKinetics && !IsFrameTransferMode(mAcqMode) &&
                   mAcqMode != kAcqModeFastKineticsVariant && mTriggerMode == kTriggerExternal &&
                   mReadMode == kReadImage;

  // An external trigger in frame transfer needs the FPGA's support, and the
  // advanced trigger modes may be switched off altogether.
  if ((mTriggerMode == kTriggerExternal && IsFrameTransferMode(mAcqMode) && !fpgaExtTrigFTAvailable) ||
      advancedTriggerModeState == 0)
    return;

  mContinuousPossible = mHardwareContinuousMode != 0 && mReadMode == kReadImage && !mFTCropActive &&
                        (mAcqMode == kAcqModeRunTillAbort || IsFrameTransferMode(mAcqMode)) &&
                        (mTriggerMode == kTriggerExternal || mTriggerMode == kTriggerExternalExposure ||
                         mTriggerMode == kTriggerSoftware || mTriggerMode == kTriggerFTExternalExposure);
  mOverlappedRun = CheckForOverlapped();
}

// The trigger decides the answer only once continuous mode is possible: a software trigger gives
// 1, or 0 when the read mode is not image.
int TCameraModeChecker::GetContinuousMode() const {
  if (!mContinuousPossible) return 0;
  if (mTriggerMode == kTriggerExternal || mTriggerMode == kTriggerSoftware) return 1;
  if (mTriggerMode == kTriggerExternalExposure || mTriggerMode == kTriggerFTExternalExposure) return 2;
  return 0;
}

// Either condition is enough: the frame-transfer external-exposure trigger counts as overlapped in
// any acquisition mode.
bool TCameraModeChecker::CheckForOverlapped() const {
  return mTriggerMode == kTriggerFTExternalExposure || IsFrameTransferMode(mAcqMode);
}
