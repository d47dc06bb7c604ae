// The acquisition modes: the byte mode of a slot's settings (AcqData::mode)
// as the set-up calls store it, the controller reads it there and in the
// records it keeps of the next acquisition, and the timing model and the
// pattern generator take it. The controller program takes the value as it
// is in its parameter block, except that it runs the run-till-abort modes
// and time-delayed integration as a kinetic series.
#ifndef KELVO_PARAMS_ACQUISITIONMODE_H
#define KELVO_PARAMS_ACQUISITIONMODE_H

enum TAcquisitionMode : int {
  kAcqModeRealTime = 0,
  kAcqModeSingleScan = 1,
  kAcqModeAccumulate = 2,
  kAcqModeKineticSeries = 3,
  kAcqModeFastKinetics = 4,
  kAcqModeRunTillAbort = 5,
  // Accumulate or kinetic series while frame-transfer mode is on, as
  // FrameTransferAcqMode says (0 accumulate, 1 kinetic series).
  kAcqModeFrameTransfer = 6,
  kAcqModeFrameTransferRunTillAbort = 7,
  kAcqModeNone = 8,
  kAcqModeTimeDelayedIntegration = 9,
  // Timed like fast kinetics.
  kAcqModeFastKineticsVariant = 10,
  // Taken as kAcqModeFrameTransfer before anything else.
  kAcqModeFrameTransferAlias = 11,
  // The highest mode the set-up calls store.
  kAcqModeLast = kAcqModeFastKineticsVariant,
};

// Run till abort, with or without frame transfer: the camera keeps
// acquiring into the transfer ring until it is stopped, and the series
// length comes from the controller's circular buffer.
inline bool RunsTillAbort(int mode) {
  return mode == kAcqModeRunTillAbort || mode == kAcqModeFrameTransferRunTillAbort;
}

inline bool IsFrameTransferMode(int mode) {
  return mode == kAcqModeFrameTransfer || mode == kAcqModeFrameTransferRunTillAbort;
}

// One accumulation and no cycle times.
inline bool TakesSingleScans(int mode) { return RunsTillAbort(mode) || mode == kAcqModeTimeDelayedIntegration; }

#endif
