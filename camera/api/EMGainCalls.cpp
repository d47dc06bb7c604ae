// EM gain of the current camera: the gain itself, written to the head at
// once, its range, the mode (the scale the gain is given in), the advanced
// range and the debug switch of the EM clock compensation.
#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "ConfigDirectory.h"
#include "CountConvert.h"
#include "ExportedCalls.h"
#include "EMGainRange.h"
#include "KelvoSystemSettings.h"
#include "Micro.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

// The I2C device of the EM clock compensation DAC.
constexpr unsigned char kClockCompensationDac = 0x0D;

// Used where a missing capability is to answer STATUS_UNAVAILABLE, as in SetEMCCDGain and
// SetEMAdvanced. The other capability checks here go through Supported.
unsigned int Available(bool available) { return available ? STATUS_SUCCESS : STATUS_UNAVAILABLE; }

// Each mode has its own capability, so a camera may offer some and not others. The default branch
// stands for mode 3 and relies on the caller having limited mode to 0 to 3.
bool ModeOffered(const TCameraCapabilities& caps, int mode) {
  switch (mode) {
    case 0: return caps.EMGain8Bit();
    case 1: return caps.EMGain12Bit();
    case 2: return caps.EMGainLinear12();
    default: return caps.EMGainReal12();
  }
}

// The modes in which count convert may raise the lowest gain, as getEMGainRange applies it.
bool RealGainMode(int mode) { return mode == 2 || mode == 3; }

}  // namespace

// The one source of the range for both SetEMCCDGain and GetEMGainRange, so the limits a caller is
// told follow the same rule as those a gain is held to. Either output may be null. The limits are
// written whatever the controller's result, which is passed on unchanged.
unsigned int getEMGainRange(Micro& micro, AcqData& acq, int* low, int* high) {
  int lo = 1, hi = 1;
  const unsigned int result = micro.GetEMGainRange(acq, &lo, &hi);
  const TCountConvert* convert = acq.GetCountConvertInstance();
  // Count convert in mode 1 or 2 can only raise the bottom, never lower it. With a controller
  // range of 2 to 300 and a count convert minimum of 10, EM gain mode 3 gives 10 to 300 and mode 0
  // stays at 2 to 300. A minimum of 1 would leave the 2 in place.
  if (convert != nullptr && convert->GetAvailability() && (convert->GetMode() == 1 || convert->GetMode() == 2) &&
      RealGainMode(acq.mEMGainMode) && lo < acq.GetCountConvertMinEMGain())
    lo = acq.GetCountConvertMinEMGain();
  if (low != nullptr) *low = lo;
  if (high != nullptr) *high = hi;
  return result;
}

extern "C" {

unsigned int SetEMCCDGain(int gain) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: gain[ %d ]\n", gain);
  call.NotInitialised()
      .Failed()
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Capability([](const TCameraCapabilities& caps) { return Available(caps.SetFunctionEMCCDGain()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        // Done before the range is asked for, since the range depends on these settings, the EM
        // gain mode among them.
        UpdateAcqStruct(call.Slot());
        int low = 1, high = 1;
        getEMGainRange(micro, acq, &low, &high);
        // A gain above the range is applied as its top and still refused;
        // one below it but above 0 is raised to its bottom.
        int value = gain;
        // With a range of 2 to 300, a gain of 500 writes 300 and answers STATUS_PARAM1_INVALID, 1
        // writes 2, and 0 is written as 0.
        bool outOfRange = false;
        if (value > 0 && value < low) value = low;
        if (value > high) {
          value = high;
          outOfRange = true;
        }
        // A negative gain leaves before anything is stored or written, so the previous gain stays
        // in force.
        if (value < 0) return STATUS_PARAM1_INVALID;
        // Zero is not raised to the bottom of the range: it is the value that marks EM gain as
        // inactive.
        acq.mEMGainActive = value > 0 ? 1 : 0;
        // Stored before the write because SetEMCCDGain of the controller takes its gain from these
        // settings.
        acq.Gain = value;
        const unsigned int result = micro.SetEMCCDGain(acq);
        // The refusal of a gain above the range takes precedence over the status of the write.
        return outOfRange ? static_cast<unsigned int>(STATUS_PARAM1_INVALID) : result;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Answers the gain held in the settings, not one read back from the head. After a request for 500
// with a top of 300 it gives 300.
unsigned int GetEMCCDGain(int* gain) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: gain[%p ]\n", static_cast<void*>(gain));
  call.NotInitialised()
      .Failed()
      .Param(1, gain != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        *gain = Acquisition[call.Slot()]->Gain;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  gain[ %d ]\n", call.Code(), Out(gain));
}

// The bottom of the range can depend on the EM gain mode and on count convert, so a range read
// earlier may no longer hold once either has changed.
unsigned int GetEMGainRange(int* low, int* high) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: low[%p ]  high[%p ]\n", static_cast<void*>(low), static_cast<void*>(high));
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.GetFunctionEMCCDGain()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, low != nullptr)
      .Param(2, high != nullptr)
      .ActOnController(
          [&](Micro& micro) { return getEMGainRange(micro, *Acquisition[call.Slot()], low, high); });
  return call.Result("Result: ui ret[ %u ]  low[ %d ]  high[ %d ]\n", call.Code(), Out(low), Out(high));
}

}  // extern "C"

namespace {

// SetEMGainMode's refusals and action in the frame of the call that asks.
unsigned int SetEMGainModeIn(TCallFrame& call, int mode) {
  call.Params("Params: mode[ %d ]\n", mode);
  // Capabilities are asked twice: first whether the gain can be set at all, then, once the mode is
  // known to be 0 to 3, whether the camera offers that mode.
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.SetFunctionEMCCDGain()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Param(1, mode >= 0 && mode <= 3)
      .Capability([&](const TCameraCapabilities& caps) { return Supported(ModeOffered(caps, mode)); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController(
          [&](IGainTables& tables) { return tables.SetEMGainMode(*Acquisition[call.Slot()], mode); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // namespace

// The frame carries the given slot, and the shared body takes its settings from call.Slot(), so
// the mode is set there without going through the current camera.
unsigned int SetEMGainModeOnSlot(int slot, int mode) {
  KELVO_SLOT_CALL_FRAME(call, slot);
  return SetEMGainModeIn(call, mode);
}

extern "C" {

unsigned int SetEMGainMode(int mode) {
  KELVO_CALL_FRAME(call);
  return SetEMGainModeIn(call, mode);
}

// Even this read is refused during an acquisition unless performFunctionWhileAcquiring allows it,
// whereas GetEMCCDGain has no such check.
unsigned int GetEMGainMode(int* mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[%p ]\n", static_cast<void*>(mode));
  call.NotInitialised()
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Failed()
      .Param(1, mode != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        *mode = Acquisition[call.Slot()]->mEMGainMode;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  mode[ %d ]\n", call.Code(), Out(mode));
}

// Unlike the gain, the advanced state is not written to the head here: it is stored and marked for
// upload, even when it equals the state already held.
unsigned int SetEMAdvanced(int state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[ %d ]\n", state);
  call.NotInitialised()
      .Capability([](const TCameraCapabilities& caps) { return Available(caps.SetFunctionEMAdvanced()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, state == 0 || state == 1)
      .ActOnController([&](Micro& micro) -> unsigned int {
        Acquisition[call.Slot()]->mEMAdvanced = state;
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetEMAdvanced(int* state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[%p ]\n", static_cast<void*>(state));
  call.NotInitialised()
      .Failed()
      .Param(1, state != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        *state = Acquisition[call.Slot()]->mEMAdvanced;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  state[ %d ]\n", call.Code(), Out(state));
}

// A debug switch: it takes effect in the head at the next gain write. A
// slot without settings or controller is left alone.
unsigned int SetEMClockCompensation(int EMClockCompensationFlag) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: EMClockCompensationFlag[ %d ]\n", EMClockCompensationFlag);
  // Outside debug mode the call ends with STATUS_GENERAL_ERROR before any slot is looked at.
  call.Check([] {
        return KelvoUtility::TKelvoSystemSettings(DetectorINI).IsDebug() ? STATUS_SUCCESS : STATUS_GENERAL_ERROR;
      })
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData* acq = Acquisition[call.Slot()];
        // There is no NotInitialised check in this chain, so the settings pointer has to be tested
        // before use.
        if (acq == nullptr) return STATUS_NOT_INITIALISED;
        acq->bEMClockCompensation = EMClockCompensationFlag != 0;
        // Switching off also sends two messages to the DAC at once, in this order. Switching on
        // sends nothing here and only sets the flag; any value other than 0 counts as on.
        if (EMClockCompensationFlag == 0) {
          const unsigned char select[3] = {0x01, 0x2F, 0xFF};
          const unsigned char level[3] = {0x02, 0x20, 0x00};
          micro.I2CBurstWrite(kClockCompensationDac, 3, select);
          micro.I2CBurstWrite(kClockCompensationDac, 3, level);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
