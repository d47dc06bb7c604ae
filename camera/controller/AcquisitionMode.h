// The acquisition modes of a slot's settings (AcqData::mode), as the
// controller reads them there and in the records it keeps of the next
// acquisition. The values are the settings' own; the controller program
// takes them as they are in its parameter block, except that it runs the
// run-till-abort modes and the kinetic-series variant as a kinetic series.
#ifndef KELVO_CONTROLLER_ACQUISITIONMODE_H
#define KELVO_CONTROLLER_ACQUISITIONMODE_H

enum TAcquisitionMode : int {
  kAcqModeVideo = 0,
  kAcqModeSingleScan = 1,
  kAcqModeAccumulate = 2,
  kAcqModeKineticSeries = 3,
  kAcqModeFastKinetics = 4,
  kAcqModeRunTillAbort = 5,
  // The accumulate or kinetic series and the run till abort while
  // frame-transfer mode is on.
  kAcqModeFrameTransferSeries = 6,
  kAcqModeFrameTransferRunTillAbort = 7,
  kAcqModeKineticSeriesVariant = 9,
  kAcqModeFastKineticsVariant = 10,
};

// Run till abort, with or without frame transfer: the camera keeps
// acquiring into the transfer ring until it is stopped.
inline bool RunsTillAbort(int mode) {
  return mode == kAcqModeRunTillAbort || mode == kAcqModeFrameTransferRunTillAbort;
}

inline bool IsFrameTransferMode(int mode) {
  return mode == kAcqModeFrameTransferSeries || mode == kAcqModeFrameTransferRunTillAbort;
}

#endif
