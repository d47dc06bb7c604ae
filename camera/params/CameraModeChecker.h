// Mode questions that several parts ask in the same way: does the camera run
// in Brolt mode (externally triggered image readout the head supports
// natively), in continuous (Obix) mode (hardware-paced continuous
// acquisition), and is the run overlapped (frame transfer or overlapped
// trigger). Built on the stack from the settings whenever the answer is
// needed.
#ifndef KELVO_PARAMS_CAMERAMODECHECKER_H
#define KELVO_PARAMS_CAMERAMODECHECKER_H

class TCameraModeChecker {
public:
  TCameraModeChecker(bool broltAvailable, int hardwareContinuousMode, unsigned acqMode, unsigned triggerMode,
                     unsigned readMode, int advancedTriggerModeState, bool fpgaExtTrigFTAvailable,
                     bool ftCropActive);

  bool CheckForBroltModeActive() const { return mBroltPossible && !mContinuousPossible; }
  bool CheckForContinuousModeActive() const { return mContinuousPossible; }
  // 0 off; 1 for external and Obix triggers; 2 for the external-exposure
  // triggers.
  int GetContinuousMode() const;
  // Asked anew from the stored modes, whether or not continuous mode is on.
  bool CheckForOverlapped() const;
  int GetHardwareContinuousMode() const { return mHardwareContinuousMode; }

private:
  bool mBroltAvailable;
  int mHardwareContinuousMode;
  unsigned mAcqMode;
  unsigned mTriggerMode;
  unsigned mReadMode;
  bool mBroltPossible = false;
  bool mContinuousPossible = false;
  bool mOverlappedRun = false;
  bool mFTCropActive;
};

#endif
