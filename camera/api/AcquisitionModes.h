// The acquisition modes as the set-up calls name them (the byte mode of the
// slot's settings).
#ifndef KELVO_API_ACQUISITIONMODES_H
#define KELVO_API_ACQUISITIONMODES_H

namespace acqmode {

constexpr int kRealTime = 0;
constexpr int kSingleScan = 1;
constexpr int kAccumulate = 2;
constexpr int kKineticSeries = 3;
constexpr int kFastKinetics = 4;
constexpr int kRunTillAbort = 5;
// Accumulate or kinetic series with frame transfer, as FrameTransferAcqMode
// says (0 accumulate, 1 kinetic series).
constexpr int kFrameTransfer = 6;
constexpr int kFrameTransferRunTillAbort = 7;
constexpr int kNone = 8;
constexpr int kTimeDelayedIntegration = 9;
constexpr int kLastMode = 10;
// Taken as kFrameTransfer before anything else.
constexpr int kFrameTransferAlias = 11;

// The series length comes from the controller's circular buffer.
inline bool RunsTillAbort(int mode) { return mode == kRunTillAbort || mode == kFrameTransferRunTillAbort; }
// One accumulation and no cycle times.
inline bool TakesSingleScans(int mode) { return RunsTillAbort(mode) || mode == kTimeDelayedIntegration; }

}  // namespace acqmode

#endif
