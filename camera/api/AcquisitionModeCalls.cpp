// How the current camera runs its next acquisition: the acquisition mode,
// the frame-transfer switch (also under its second name, the overlap mode)
// and the acquisition type. The choices are recorded in the slot's settings
// and reach the camera at the next upload.
//
// The mode keeps the series consistent: a run-till-abort mode parks the
// user's series length and takes the controller's circular buffer size
// instead, until another mode is set; run-till-abort and time-delayed
// integration take single scans without cycle times.
#include "AcqData.h"
#include "AcquisitionMode.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "ExportedCalls.h"
#include "Micro.h"
#include "SlotState.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

constexpr uint8_t kReadModeMultiTrack = 1, kReadModeRandomTrack = 2;
constexpr int kLastAcquisitionType = 3;

// The mode a request stands for while frame transfer is on.
int UnderFrameTransfer(AcqData& acq, int requested) {
  switch (requested) {
    case kAcqModeSingleScan:
      acq.crop.SetCropModeEnabled(false);
      return requested;
    case kAcqModeAccumulate:
      acq.FrameTransferAcqMode = 0;
      return kAcqModeFrameTransfer;
    case kAcqModeKineticSeries:
      acq.FrameTransferAcqMode = 1;
      return kAcqModeFrameTransfer;
    case kAcqModeRunTillAbort:
      return kAcqModeFrameTransferRunTillAbort;
    default:
      return requested;
  }
}

bool IsAcceptedMode(const AcqData& acq, int mode) {
  if (mode < 0 || mode > kAcqModeLast || mode == kAcqModeNone) return false;
  return mode != kAcqModeRealTime || !acq.bFalcor;
}

void ClearCycleTimes(AcqData& acq) {
  acq.no_of_accumulations = 1;
  acq.accumulate_cycle_time = 0.0f;
  acq.kinetic_cycle_time = 0.0f;
  acq.mUserTimes.Accumulation = 0.0f;
  acq.mUserTimes.KineticCycle = 0.0f;
}

}  // namespace

extern "C" {

unsigned int SetAcquisitionMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  const int slot = call.Slot();
  call.NotInitialised().Acquiring(IsAcquiring).ActOnController([&](Micro& micro) -> unsigned int {
    AcqData& acq = *Acquisition[slot];
    if (RunsTillAbort(acq.mode)) acq.number_in_series = acq.mSavedNumberInSeries;
    int requested = mode == kAcqModeFrameTransferAlias ? kAcqModeFrameTransfer : mode;
    if (acq.mFrameTransferMode == 1) requested = UnderFrameTransfer(acq, requested);

    unsigned int result = STATUS_SUCCESS;
    if (requested != acq.mode) {
      if (IsAcceptedMode(acq, requested)) {
        acq.mode = static_cast<uint8_t>(requested);
        // Rebuilt for the new mode before it is needed.
        delete[] acq.sub_images;
        acq.sub_images = nullptr;
        MarkForUpload(call, micro, TPrepared::kClear);
      } else {
        result = STATUS_PARAM1_INVALID;
      }
    }
    // Whatever was decided, the stored mode's series rules hold.
    if (RunsTillAbort(acq.mode)) {
      acq.mSavedNumberInSeries = acq.number_in_series;
      int buffer = acq.number_in_series;
      micro.GetSizeOfCircularBuffer(&buffer);
      acq.number_in_series = buffer;
    }
    if (TakesSingleScans(acq.mode)) ClearCycleTimes(acq);
    return result;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetFrameTransferMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  const int slot = call.Slot();
  bool ftMultiTrack = false, ftRandomTrack = false;
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, mode == 0 || mode == 1)
      .Capability(
          [&](const TCameraCapabilities& caps) -> unsigned int {
            ftMultiTrack = caps.ReadModeFTMultiTrack();
            ftRandomTrack = caps.ReadModeFTRandomTrack();
            return STATUS_SUCCESS;
          },
          TCallFrame::kSkipWithoutCapabilities)
      .ActOnController([&](Micro&) -> unsigned int {
        AcqData& acq = *Acquisition[slot];
        int target = acq.mode;
        if (mode == 1) {
          if ((acq.readout_mode == kReadModeMultiTrack && !ftMultiTrack) ||
              (acq.readout_mode == kReadModeRandomTrack && !ftRandomTrack))
            return STATUS_PARAM1_INVALID;
        } else if (target == kAcqModeFrameTransfer) {
          target = acq.FrameTransferAcqMode == 1 ? kAcqModeKineticSeries : kAcqModeAccumulate;
        } else if (target == kAcqModeFrameTransferRunTillAbort) {
          target = kAcqModeRunTillAbort;
        }
        // The trigger mode is judged again under the new switch.
        const int32_t old = acq.mFrameTransferMode;
        acq.mFrameTransferMode = mode;
        const unsigned int trigger = SetTriggerMode(acq.trigger_source);
        if (trigger != STATUS_SUCCESS) {
          acq.mFrameTransferMode = old;
          return trigger;
        }
        return SetAcquisitionMode(target);
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetOverlapMode(int mode) { return SetFrameTransferMode(mode); }

unsigned int SetAcquisitionType(int type) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: type[ %d ]\n", type);
  const int slot = call.Slot();
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, type >= 0 && type <= kLastAcquisitionType)
      .ActOnController([&](Micro& micro) -> unsigned int {
        Acquisition[slot]->store_type = static_cast<uint16_t>(type);
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
