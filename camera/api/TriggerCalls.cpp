// The trigger calls of the current camera: the trigger mode, the charge-
// shifting trigger, the inverted trigger input, the trigger level of the
// USB gated camera and the advanced trigger state of hardware continuous
// mode. A trigger mode reaches the camera with the shutter record, which the
// controller sends with it.
#include <cmath>
#include <vector>

#include "AcqData.h"
#include "AcquisitionSetupRoutines.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "ShutterRecord.h"
#include "SlotState.h"
#include "TriggerMode.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

// Exclusive limit. As repeats must also be even, the largest count accepted is 65534.
constexpr unsigned int kRepeatLimit = 65536;
constexpr int kUsbGatedCameraType = 15;
// Both ends belong to the range: GetTriggerLevelRange hands them out and SetTriggerLevel accepts
// them.
constexpr float kMinimumTriggerLevel = 0.25f, kMaximumTriggerLevel = 3.3f;

// Whether the camera offers a trigger mode that depends on what it has;
// false for the modes that are always there.
bool NeedsCapability(int mode) { return mode >= kTriggerExternalExposure && mode != 8 && mode <= kTriggerLast; }

// Answers false for the modes that need no capability as well, so the result only counts together
// with NeedsCapability. A new conditional mode needs a case here and a place in the range tested
// there.
bool Offers(const TCameraCapabilities& caps, int mode) {
  switch (mode) {
    case kTriggerExternalExposure: return caps.IsExternalExposureTriggerAvailable();
    case kTriggerExternalFVBEM: return caps.IsExternalFVBEMTriggerAvailable();
    case kTriggerSoftware: return caps.IsObixTriggerAvailable();
    case kTriggerFTExternalExposure: return caps.FeaturesFTExternalExposureTrigger();
    case kTriggerExternalChargeShifting: return caps.IsExternalChargeShiftingTriggerAvailable();
    default: return false;
  }
}

// Modes 0, 1 and 6 are accepted without asking the camera. Mode 8 is in neither group, so it is
// refused as a parameter.
bool IsTriggerMode(int mode) { return mode == 0 || mode == 1 || mode == 6 || NeedsCapability(mode); }

}  // namespace

extern "C" {

// The steps share three locals: target is the mode after translation, stored says that it is
// already set, and offered holds the camera's answer. A mode already stored passes the mode checks
// and changes no settings, yet the mode and the shutter record are still sent to the camera.
unsigned int SetTriggerMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  const int slot = call.Slot();
  int target = mode;
  bool stored = false;
  bool offered = false;
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .CheckController([&](Micro&) -> unsigned int {
        // Under frame transfer the external exposure trigger is the
        // frame-transfer one, and the other way round.
        const AcqData& acq = *Acquisition[slot];
        if (acq.mFrameTransferMode == 1) {
          if (target == kTriggerExternalExposure) target = kTriggerFTExternalExposure;
        } else if (target == kTriggerFTExternalExposure) {
          target = kTriggerExternalExposure;
        }
        // Compared after the translation, so asking again for external exposure under frame
        // transfer counts as already stored. Comparing mode itself would take it for a change.
        stored = target == acq.trigger_source;
        return STATUS_SUCCESS;
      })
      .Param(1, [&] { return stored || IsTriggerMode(target); })
      .Capability(
          [&](const TCameraCapabilities& caps) -> unsigned int {
            // Only records the answer; the next step does the refusing. If this step is skipped
            // for want of capabilities, offered stays false and a conditional mode that is not yet
            // stored is refused there.
            offered = Offers(caps, target);
            return STATUS_SUCCESS;
          },
          TCallFrame::kSkipWithoutCapabilities)
      .Check([&] {
        return stored || !NeedsCapability(target) || offered ? STATUS_SUCCESS : STATUS_TRIGGER_MODE_UNAVAILABLE;
      })
      .ActOnController([&](Micro& micro) -> unsigned int {
        // Fetched again rather than kept from the earlier step, because a shut-down may delete the
        // settings whenever the controller lock is not held.
        AcqData& acq = *Acquisition[slot];
        if (!stored) {
          acq.trigger_source = static_cast<uint8_t>(target);
          if (target == kTriggerSoftware) {
            // Set ahead of the ring times, which are sent again for this mode.
            micro.SetTriggerMode(kTriggerSoftware);
            // The ring as recorded goes to the engine again for the new mode.
            const int count = acq.mNumberRingExposureTimes;
            // Works on a copy, so the values passed in do not alias the recorded array. A negative
            // count would put the end of the range before its start, so it gives an empty vector
            // instead.
            std::vector<float> ring(acq.mRingExposureTimes, acq.mRingExposureTimes + (count > 0 ? count : 0));
            const unsigned int written = SetRingExposureTimes(count, ring.data());
            if (written != STATUS_SUCCESS) return written;
          }
          MarkForUpload(call, micro, TPrepared::kClear);
        }
        // Must precede the shutter record, which would otherwise go out with the previous mode.
        micro.SetTriggerMode(acq.trigger_source);
        return SendShutterRecord(slot, micro);
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Keeps a call frame of its own, but all checks are made in SetTriggerMode, whose code is returned
// unchanged.
unsigned int SetDDGTriggerMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  call.Act([&] { return SetTriggerMode(mode); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Leaves the trigger mode alone: the value goes to SetKeepCleanMode, which also decides which
// values are valid.
unsigned int SetFastExtTrigger(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  call.Act([&] { return SetKeepCleanMode(mode); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetChargeShifting(unsigned int NumberRows, unsigned int NumberRepeats) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _ui_numberRows[ %d ]  _ui_numberRepeats[ %d ]\n", static_cast<int>(NumberRows),
              static_cast<int>(NumberRepeats));
  const int slot = call.Slot();
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(
          [](const TCameraCapabilities& caps) { return Supported(caps.IsExternalChargeShiftingTriggerAvailable()); },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .CheckController([&](Micro&) -> unsigned int {
        // The height of the detector is read from the settings under the controller lock, hence a
        // controller step that answers STATUS_PARAM1_INVALID itself instead of a Param step. A row
        // count equal to the height is accepted, and so is 0.
        const uint32_t rows = static_cast<uint32_t>(Acquisition[slot]->no_vertical_pixels);
        return NumberRows > rows ? STATUS_PARAM1_INVALID : STATUS_SUCCESS;
      })
      .Param(2, NumberRepeats < kRepeatLimit && NumberRepeats % 2 == 0)
      .ActOnController([&](Micro& micro) -> unsigned int {
        TChargeShifting& shifting = Acquisition[slot]->mChargeShifting;
        // Repeating the current pair returns before the mark, so it does not ask for another
        // upload.
        if (shifting.NumberRows == NumberRows && shifting.NumberRepeats == NumberRepeats) return STATUS_SUCCESS;
        shifting.NumberRows = NumberRows;
        shifting.NumberRepeats = NumberRepeats;
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetTriggerInvert(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  const int slot = call.Slot();
  call.NotInitialised()
      .Failed()
      .Acquiring(IsAcquiring)
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.IsInvertedTriggerAvailable()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, mode == 0 || mode == 1)
      .ActOnController([&](Micro& micro) -> unsigned int {
        Acquisition[slot]->mbTriggerInvert = mode == 1;
        // Without this hardware the setting is only recorded and the call succeeds with no
        // register written.
        if (!micro.IsMirelaPresent()) return STATUS_SUCCESS;
        // The engine's external-trigger register takes 0 for the inverted
        // input.
        return micro.I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ExtTrigMode, mode == 1 ? 0 : 1);
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// The state and camera checks come before the pointer checks, so a null output on a camera of
// another type is reported as unsupported. Both outputs are required, and neither is written
// unless every check passes.
unsigned int GetTriggerLevelRange(float* minimum, float* maximum) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: minimum[%p ]  maximum[%p ]\n", static_cast<void*>(minimum), static_cast<void*>(maximum));
  call.NotInitialised()
      .Failed()
      .Capability(
          [](const TCameraCapabilities& caps) { return Supported(caps.GetCameraType() == kUsbGatedCameraType); },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Param(1, minimum != nullptr)
      .Param(2, maximum != nullptr)
      .Act([&] {
        *minimum = kMinimumTriggerLevel;
        *maximum = kMaximumTriggerLevel;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  minimum[ %f ]  maximum[ %f ]\n", call.Code(),
                     static_cast<double>(Out(minimum)), static_cast<double>(Out(maximum)));
}

unsigned int SetTriggerLevel(float f_level) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: f_level[ %f ]\n", static_cast<double>(f_level));
  const int slot = call.Slot();
  // GetTriggerLevelRange fills these and also makes the initialisation, camera type and acquiring
  // checks, so its failure code becomes this call's. The range test is a lambda so that it reads
  // them after they are filled: 0.2 is refused as parameter 1, while 0.25 passes.
  float minimum = 0.0f, maximum = 0.0f;
  // A NaN level would pass both range tests and reach the delay
  // generator's command text as "nan".
  call.Check([&] { return GetTriggerLevelRange(&minimum, &maximum); })
      .Param(1, [&] { return !std::isnan(f_level) && f_level >= minimum && f_level <= maximum; })
      .ActOnController([&](Micro&) -> unsigned int {
        // Recorded only: this call sends nothing to the camera and marks nothing for upload.
        Acquisition[slot]->mTriggerLevel = f_level;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// There is no acquiring check, so the state can be changed while an acquisition runs. Hardware
// continuous mode is tested before the value, so outside that mode even an invalid state answers
// STATUS_UNAVAILABLE.
unsigned int SetAdvancedTriggerModeState(int iState) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _istate[ %d ]\n", iState);
  const int slot = call.Slot();
  call.NotInitialised()
      .CheckController([&](Micro&) -> unsigned int {
        return Acquisition[slot]->GetHardwareContinuousMode() != 0 ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
      })
      .Param(1, iState == 0 || iState == 1)
      .ActOnController([&](Micro&) -> unsigned int {
        Acquisition[slot]->mAdvancedTriggerModeState = iState;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
