// The scans of an acquisition: accumulations per image, the series length,
// the accumulate and kinetic cycle times, the prescans, the shortest series a
// frame-transfer crop set-up takes, and the frame-averaging filter's frame
// count. The calls store what the user asked for; the timing model derives
// the effective times when they are asked for or the acquisition is
// prepared. A change of a count has the controller prepare its acquisition
// memory again; a change of a time only marks the upload.
#include <cmath>
#include <cstdint>

#include "AcqData.h"
#include "AcquisitionMode.h"
#include "AcquisitionSetupRoutines.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "PatternGenerator.h"
#include "SlotState.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

// Checks and stores the scan counts and cycle times of the current slot's acquisition, and reports
// the smallest series length. The setters run their checks on the call frame and then act on the
// slot's AcqData with the controller at hand; those that mark the upload do so only when the value
// differs from the one kept, so repeating a call costs no new preparation. The acquisition mode
// can overrule the user: some modes refuse a count or time and put their own value in its place.
// The mode should therefore be set before these calls.
bool IsCycleTime(float t) { return t >= 0.0f && !std::isnan(t); }

}  // namespace

// Has no range check of its own: AcqData decides which frame counts it takes, and its refusal
// becomes STATUS_PARAM1_INVALID.
unsigned int ktsys_SetFrameCount(int frameCount) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _i_frameCount[ %d ]\n", frameCount);
  const int slot = call.Slot();
  call.NotInitialised().Acquiring(IsAcquiring).ActOnController([&](Micro&) -> unsigned int {
    return Acquisition[slot]->SetFrameCount(frameCount) ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Notes a feature without making it a condition: the check succeeds whether or not the camera has
// it. The flag may be left unwritten when there are no capabilities, so the caller has to
// initialise it.
TCallFrame& NoteCropSettable(TCallFrame& call, bool& settable) {
  return call.Capability(
      [&settable](const TCameraCapabilities& caps) -> unsigned int {
        settable = caps.SetFunctionCropMode();
        return STATUS_SUCCESS;
      },
      TCallFrame::kSkipWithoutCapabilities);
}

extern "C" {

unsigned int SetNumberAccumulations(int number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: number[ %d ]\n", number);
  const int slot = call.Slot();
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, number >= 1)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[slot];
        // A mode of single scans allows one accumulation only. Asking for 5 there sets the count
        // to 1 and answers STATUS_PARAM1_INVALID; asking for 1 succeeds.
        if (TakesSingleScans(acq.mode)) {
          acq.no_of_accumulations = 1;
          if (number > 1) return STATUS_PARAM1_INVALID;
        }
        if (number != acq.no_of_accumulations) {
          acq.no_of_accumulations = number;
          MarkForUpload(call, micro, TPrepared::kClear);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetAccumulationCycleTime(float time) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: time[ %f ]\n", static_cast<double>(time));
  const int slot = call.Slot();
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, IsCycleTime(time))
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[slot];
        // In a mode of single scans there is no accumulate cycle, so even a valid time is refused
        // and both stored times go back to 0.
        if (TakesSingleScans(acq.mode)) {
          acq.accumulate_cycle_time = 0.0f;
          acq.mUserTimes.Accumulation = 0.0f;
          return STATUS_PARAM1_INVALID;
        }
        if (time != acq.accumulate_cycle_time) {
          // The working time and the user's time are written together, so that they agree until
          // the working one is derived anew.
          acq.accumulate_cycle_time = time;
          acq.mUserTimes.Accumulation = time;
          MarkForUpload(call, micro, TPrepared::kKeep);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetNumberKinetics(int number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: number[ %d ]\n", number);
  const int slot = call.Slot();
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, number >= 1)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[slot];
        if (RunsTillAbort(acq.mode)) {
          // A run till abort has no length to set: the series length becomes the size of the
          // circular buffer and the number is refused. The variable starts from the present
          // length, so that this stays if the controller writes nothing.
          int buffer = acq.number_in_series;
          micro.GetSizeOfCircularBuffer(&buffer);
          acq.number_in_series = buffer;
          return STATUS_PARAM1_INVALID;
        }
        // Compared with the user's own number, not number_in_series, which may hold one image more
        // or a buffer size. In time-delayed integration on a classic head, 10 is kept as 10 here
        // and 11 there; a second call with 10 then finds no change.
        if (number != UserSeriesLength[slot]) MarkForUpload(call, micro, TPrepared::kClear);
        UserSeriesLength[slot] = number;
        // A classic head takes one image more in time-delayed integration.
        const bool extraImage = acq.mode == kAcqModeTimeDelayedIntegration && !acq.bFalcor && number < INT32_MAX;
        // Worked out on each accepted call, even for an unchanged number, so a mode set since the
        // last call is taken into account. INT32_MAX gets no extra image, because adding one would
        // overflow.
        acq.number_in_series = extraImage ? number + 1 : number;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetKineticCycleTime(float time) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: time[ %f ]\n", static_cast<double>(time));
  const int slot = call.Slot();
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, IsCycleTime(time))
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[slot];
        if (time != acq.kinetic_cycle_time) {
          acq.kinetic_cycle_time = time;
          acq.mUserTimes.KineticCycle = time;
          // The delay follows the kinetic cycle time: a call with 0.5 leaves 0.5 in all four
          // fields.
          acq.delay = time;
          acq.mUserTimes.Delay = time;
          MarkForUpload(call, micro, TPrepared::kKeep);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetNumberPrescans(int number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _i_number[ %0d ]\n", number);
  const int slot = call.Slot();
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(
          [](const TCameraCapabilities& caps) -> unsigned int {
            return caps.SetFunctionPrescans() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, number >= 0)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[slot];
        // The number is known not to be negative here, so the cast keeps its value. 0 is accepted
        // and means no prescans.
        if (static_cast<uint32_t>(number) != acq.mPreScan) {
          acq.mPreScan = static_cast<uint32_t>(number);
          MarkForUpload(call, micro, TPrepared::kClear);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Only reads, and so does not ask whether the camera is acquiring, as the setters do.
unsigned int GetMinimumNumberInSeries(int* number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _number[%p ]\n", static_cast<void*>(number));
  const int slot = call.Slot();
  // Starts false, so that without capabilities the answer stays at 1.
  bool cropSettable = false;
  call.NotInitialised()
      .Param(1, number != nullptr);
  NoteCropSettable(call, cropSettable)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[slot];
        *number = 1;
        const bool frameTransfer =
            acq.mode == kAcqModeFrameTransfer || acq.mode == kAcqModeFrameTransferRunTillAbort;
        // The figure of the frame-transfer crop program as last built.
        if (cropSettable && frameTransfer && acq.crop.IsCropModeEnabled())
          patternGenerator[slot].GetMinimumNumberInSeries(number);
        return STATUS_SUCCESS;
      });
  // Also reached when number was found null, so the pointer goes to Out and is not dereferenced
  // here.
  return call.Result("Result: ui ret[ %u ]  number[ %d ]\n", call.Code(), Out(number));
}

}  // extern "C"
