// Integrate-on-chip (the pulse train within one exposure) and the per-frame
// steps of the gate delay and width of a gated camera: recorded in the
// slot's intensifier configuration for the next upload, and read back; the
// per-output step enables go through the slot's delay-generator back end.
#include <cmath>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "CommandGenerator.h"
#include "DDGBackEndStep.h"
#include "DDGControlInterface.h"
#include "ICCDConfiguration.h"
#include "ICCDConversions.h"
#include "KelvoCriticalSection.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "ServiceRoutines.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

using KelvoUtility::TKelvoMath;

// The time one row takes to shift out, for the exposure left to the pulses
// of the PCI gated camera in its full-vertical-binning read.
constexpr double kRowShiftSeconds = 1.6e-5;

// The USB gated camera writes its command text from the live configuration
// under the generator's lock; a change made under the same lock never shows
// half done in the text.
template <class Edit>
unsigned int EditConfiguration(int slot, Edit edit) {
  ICommandGenerator* generator = BackEndGenerator(slot);
  // Without a generator there is no configuration lock to take, so the edit runs directly.
  if (generator == nullptr) return edit();
  // The lock is held by scope: it is released only after edit() has returned, so the whole edit
  // lies under it. An edit should therefore stay short and must not itself wait for something that
  // needs this lock.
  KelvoUtility::TAutoKelvoCriticalSection hold(generator->ConfigurationLock());
  return edit();
}

// A setter's controller step: the edit, under the configuration lock, then
// the upload mark.
template <class Edit>
TCallFrame& Record(TCallFrame& call, Edit edit) {
  // Callers put their checks, NotInitialised() first, on the frame before they come here. A check
  // that failed keeps this step from running, so neither the edit nor the upload mark happens for
  // a refused value.
  return call.ActOnController([&](Micro& micro) -> unsigned int {
    TICCDConfiguration& iccd = Acquisition[call.Slot()]->mICCDConfiguration;
    EditConfiguration(call.Slot(), [&]() -> unsigned int {
      edit(iccd);
      return STATUS_SUCCESS;
    });
    // The mark comes after the edit and outside the configuration lock, which EditConfiguration
    // has released by now. Marking first could announce a configuration that does not hold the new
    // value yet.
    MarkForUpload(call, micro, TPrepared::kKeep);
    return STATUS_SUCCESS;
  });
}

// Gives a reference into the slot's live settings record, not a copy. It is used only inside
// controller steps, and should not be kept after one ends.
TIOCSetting& IOC(const TCallFrame& call) { return Acquisition[call.Slot()]->mICCDConfiguration.GetIOC(); }

// These six wrappers give each capability question the same plain function type, so that the
// shared helpers below can take the delay or the width variant as an argument. Setting and reading
// are asked separately, since a camera may report one without the other.
unsigned int IOCSettable(const TCameraCapabilities& caps) { return Supported(caps.SetFunctionIOC()); }
unsigned int IOCReadable(const TCameraCapabilities& caps) { return Supported(caps.GetFunctionIOC()); }
unsigned int DelayStepSettable(const TCameraCapabilities& caps) { return Supported(caps.SetFunctionGateDelayStep()); }
unsigned int DelayStepReadable(const TCameraCapabilities& caps) { return Supported(caps.GetFunctionGateDelayStep()); }
unsigned int WidthStepSettable(const TCameraCapabilities& caps) { return Supported(caps.SetFunctionGateWidthStep()); }
unsigned int WidthStepReadable(const TCameraCapabilities& caps) { return Supported(caps.GetFunctionGateWidthStep()); }

// The IOC setters' checks before their parameters.
TCallFrame& IOCSetter(TCallFrame& call) {
  // The order fixes which code wins: a camera without the function answers that it is unsupported
  // even during an acquisition, and a bad parameter is reported only once all of these have
  // passed.
  return call.NotInitialised()
      .Failed()
      .Capability(IOCSettable, TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring);
}

// Whether the slot's camera has the DDG Lite generator, whose channel A
// pulse count stands for the IOC pulse count.
TCallFrame& AskDDGLite(TCallFrame& call, bool& ddgLite) {
  // Runs as a check and not as the final action, so that its STATUS_SUCCESS lets the caller's next
  // step go ahead. When an earlier check has failed, ddgLite keeps the caller's initial false.
  return call.CheckController([&](Micro& micro) -> unsigned int {
    ddgLite = micro.IsDDGLitePresent();
    return STATUS_SUCCESS;
  });
}

// Channel A's pulses per exposure, written only when read.
template <class T>
unsigned int ChannelAPulses(T* out) {
  kelvou32 pulses = 0;
  const unsigned int result = GetDDGLitePulsesPerExposure(DDGLite_ChannelA, &pulses);
  // The count is read into a 32-bit local and cast, because the callers' outputs differ in type:
  // kelvou32, unsigned long and int.
  if (result == STATUS_SUCCESS) *out = static_cast<T>(pulses);
  return result;
}

bool ValidCoefficient(double value) { return std::isfinite(value); }

// SetDDGStepCoefficients and SetDDGWidthStepCoefficients: the pair of one
// mode; the mode in use is not changed.
unsigned int SetCoefficients(TCallFrame& call, unsigned int (*settable)(const TCameraCapabilities&),
                             TDDGStepSetting& (TICCDConfiguration::*step)(), kelvou32 mode, double p1, double p2) {
  // Filled by the condition of the first Param below and read by the third one and by the edit, so
  // that check must stay in front. NoStep is refused because it has no pair to store. In
  // logarithmic mode p2 must also be above 0: p2 = 0 is refused there with the third parameter's
  // code but accepted for the other modes.
  TDDGStepSetting::TStepMode value{};
  // A value that is not finite would reach the command text.
  call.NotInitialised()
      .Failed()
      .Capability(settable, TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, IndexToStepMode(mode, value) == 0 && value != TDDGStepSetting::NoStep)
      .Param(2, ValidCoefficient(p1))
      .Param(3, ValidCoefficient(p2) && !(value == TDDGStepSetting::Logarithmic && !(p2 > 0.0)));
  // The member function pointer selects the delay or the width setting, so both public calls share
  // these checks. The pair is filed under value, whichever mode is in use.
  Record(call, [&](TICCDConfiguration& iccd) { (iccd.*step)().SetCoefficients(value, p1, p2); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Selects the mode that is in use and leaves the coefficients alone. Unlike SetCoefficients it
// does not turn NoStep away, so this is the way to end the stepping.
unsigned int SetStepMode(TCallFrame& call, unsigned int (*settable)(const TCameraCapabilities&),
                         TDDGStepSetting& (TICCDConfiguration::*step)(), kelvou32 mode) {
  TDDGStepSetting::TStepMode value{};
  call.NotInitialised()
      .Failed()
      .Capability(settable, TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, IndexToStepMode(mode, value) == 0);
  Record(call, [&](TICCDConfiguration& iccd) { (iccd.*step)().SetMode(value); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Has no acquisition check, so the mode can be read while the camera is acquiring.
unsigned int GetStepMode(TCallFrame& call, unsigned int (*readable)(const TCameraCapabilities&),
                         TDDGStepSetting& (TICCDConfiguration::*step)(), kelvou32* mode) {
  call.NotInitialised()
      .Failed()
      .Capability(readable, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, mode != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        uint32_t code = 0;
        StepModeToIndex((Acquisition[call.Slot()]->mICCDConfiguration.*step)().GetMode(), code);
        *mode = code;
        return STATUS_SUCCESS;
      });
  // This line runs for refused calls too, with mode possibly null, so the value is logged through
  // Out() and not by dereferencing the pointer here.
  return call.Result("Result: ui ret[ %u ]  mode[ %u ]\n", call.Code(), Out(mode));
}

unsigned int GetCoefficients(TCallFrame& call, unsigned int (*readable)(const TCameraCapabilities&),
                             TDDGStepSetting& (TICCDConfiguration::*step)(), kelvou32 mode, double* p1, double* p2) {
  // Set by the last Param check, just before the step that needs it. The mode is checked in two
  // places, which decides the code when several arguments are bad: NoStep with a null p1 reports
  // the first parameter, but an unknown mode with a null p1 reports the second.
  TDDGStepSetting::TStepMode value{};
  call.NotInitialised()
      .Failed()
      .Capability(readable, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, mode != TDDGStepSetting::NoStep)
      .Param(2, p1 != nullptr)
      .Param(3, p2 != nullptr)
      .Param(1, IndexToStepMode(mode, value) == 0)
      .ActOnController([&](Micro&) -> unsigned int {
        (Acquisition[call.Slot()]->mICCDConfiguration.*step)().GetCoefficients(value, *p1, *p2);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  p1[ %f ]  p2[ %f ]\n", call.Code(), Out(p1), Out(p2));
}

}  // namespace

extern "C" {

// Any state other than 0 switches the pulse train on, so 2 and -1 count as on; SetDDGIOCTrigger,
// in contrast, takes only 0 and 1.
unsigned int SetDDGIOC(int state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[ %d ]\n", state);
  IOCSetter(call);
  Record(call, [&](TICCDConfiguration& iccd) { iccd.GetIOC().SetEnabled(state != 0); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Where unsigned long has 64 bits, 4294967297 is recorded as 1. The count is not compared with the
// exposure here; GetDDGIOCNumber reads back the actual count, and GetDDGIOCNumberRequested the
// recorded one.
unsigned int SetDDGIOCNumber(unsigned long pulses) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pulses[ %lu ]\n", pulses);
  IOCSetter(call);
  // The count is 32-bit: a larger one keeps its low 32 bits.
  Record(call, [&](TICCDConfiguration& iccd) { iccd.GetIOC().SetNoOfPulses(static_cast<uint32_t>(pulses)); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetDDGIOCFrequency(double frequency) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: frequency[ %f ]\n", frequency);
  // A frequency that is not a number passes no range test of its own; its
  // period would be an undefined conversion.
  IOCSetter(call).CheckController([&](Micro&) -> unsigned int {
    // The limits are asked of the slot's own IOC setting, which is why this parameter check needs
    // a controller step where others use a plain Param. Both limits are themselves accepted.
    const TIOCSetting& ioc = IOC(call);
    return !std::isnan(frequency) && frequency >= ioc.GetMinFrequency() && frequency <= ioc.GetMaxFrequency()
               ? STATUS_SUCCESS
               : STATUS_PARAM1_INVALID;
  });
  Record(call, [&](TICCDConfiguration& iccd) { iccd.GetIOC().SetFrequency(frequency); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetDDGIOCPeriod(kelvou64 period) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: period[ %llu ]\n", static_cast<unsigned long long>(period));
  // Works like the frequency check, with the limits taken from the live setting and both ends
  // allowed. Failing here keeps Record from running, so the earlier period stays in place.
  IOCSetter(call).CheckController([&](Micro&) -> unsigned int {
    const TIOCSetting& ioc = IOC(call);
    return period >= ioc.GetMinPeriod() && period <= ioc.GetMaxPeriod() ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
  });
  Record(call, [&](TICCDConfiguration& iccd) { iccd.GetIOC().SetPeriod(period); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetDDGIOCTrigger(kelvou32 trigger) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: trigger[ %u ]\n", trigger);
  // Tested after the setter's common checks, so a trigger of 2 on a camera without IOC is answered
  // as unsupported and not as a bad parameter.
  IOCSetter(call).Param(1, trigger <= 1);
  Record(call, [&](TICCDConfiguration& iccd) { iccd.GetIOC().SetTrigger(trigger); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Reads the recorded switch. During an acquisition the call is refused unless
// performFunctionWhileAcquiring allows it.
unsigned int GetDDGIOC(int* state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[%p ]\n", static_cast<void*>(state));
  call.NotInitialised()
      .Failed()
      .Capability(IOCReadable, TCallFrame::kUnsupportedWithoutCapabilities)
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Param(1, state != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        *state = IOC(call).GetEnabled() ? 1 : 0;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  state[ %d ]\n", call.Code(), Out(state));
}

unsigned int GetDDGIOCNumberRequested(kelvou32* pulses) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pulses[%p ]\n", static_cast<void*>(pulses));
  bool ddgLite = false;
  call.NotInitialised()
      .Failed()
      .Capability(IOCReadable, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, pulses != nullptr);
  AskDDGLite(call, ddgLite).ActOnController([&](Micro&) -> unsigned int {
    // With the DDG Lite the recorded IOC count is not consulted: channel A's count is the answer,
    // and the code of that read becomes the code of this call. GetDDGIOCNumber does the same, so
    // both calls agree on such a camera.
    if (ddgLite) return ChannelAPulses(pulses);
    *pulses = IOC(call).GetNoOfPulses();
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  pulses[ %u ]\n", call.Code(), Out(pulses));
}

// Differs from GetDDGIOCNumberRequested in asking the setting for its actual count, and in the
// wider output type. Neither call checks for a running acquisition.
unsigned int GetDDGIOCNumber(unsigned long* pulses) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pulses[%p ]\n", static_cast<void*>(pulses));
  bool ddgLite = false;
  call.NotInitialised()
      .Failed()
      .Capability(IOCReadable, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, pulses != nullptr);
  AskDDGLite(call, ddgLite).ActOnController([&](Micro&) -> unsigned int {
    if (ddgLite) return ChannelAPulses(pulses);
    *pulses = IOC(call).GetActualNoOfPulses();
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  pulses[ %lu ]\n", call.Code(), Out(pulses));
}

unsigned int GetDDGIOCFrequency(double* frequency) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: frequency[%p ]\n", static_cast<void*>(frequency));
  // Cleared before the checks, so a refused call leaves 0 in place of an old value. The same 0 is
  // the successful answer when IOC is switched off, so the code is needed to tell the two apart.
  if (frequency != nullptr) *frequency = 0.0;
  call.NotInitialised()
      .Failed()
      .Capability(IOCReadable, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, frequency != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        const TIOCSetting& ioc = IOC(call);
        if (ioc.GetEnabled()) *frequency = ioc.GetActualFrequency();
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  frequency[ %f ]\n", call.Code(), Out(frequency));
}

// The answer is the actual period in picoseconds: a 1 kHz train reads 1000000000. Unlike the
// frequency, it is given whether or not IOC is enabled, and a refused call leaves the output
// untouched.
unsigned int GetDDGIOCPeriod(kelvou64* period) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: period[%p ]\n", static_cast<void*>(period));
  call.NotInitialised()
      .Failed()
      .Capability(IOCReadable, TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, period != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        *period = IOC(call).GetActualPeriod().GetU64TimePS();
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  period[ %llu ]\n", call.Code(),
                     static_cast<unsigned long long>(Out(period)));
}

// Refused during an acquisition without the exemption that GetDDGIOC has, and the output is then
// left as it was.
unsigned int GetDDGIOCTrigger(kelvou32* trigger) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: trigger[%p ]\n", static_cast<void*>(trigger));
  call.NotInitialised()
      .Failed()
      .Capability(IOCReadable, TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, trigger != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        *trigger = IOC(call).GetActualTrigger();
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  trigger[ %u ]\n", call.Code(), Out(trigger));
}

// Finds how many pulses fit into one exposure, in one of three ways: from channel A of the DDG
// Lite, from the delay generator's frequency range on the USB gated camera, or by multiplying the
// remaining exposure by the actual frequency on the others.
unsigned int GetDDGIOCPulses(int* pulses) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pulses[%p ]\n", static_cast<void*>(pulses));
  bool ddgLite = false, usbGated = false;
  call.NotInitialised()
      .Failed()
      .Capability(IOCReadable, TCallFrame::kUnsupportedWithoutCapabilities)
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Param(1, pulses != nullptr)
      .CheckController([&](Micro& micro) -> unsigned int {
        ddgLite = micro.IsDDGLitePresent();
        usbGated = micro.IsUSBGatrixPresent();
        return STATUS_SUCCESS;
      });
  // If a check above has failed, the controller was not asked and both flags are still false. The
  // last branch is then taken with the code already decided, so every step in it has to respect
  // that.
  if (ddgLite) {
    call.Act([&] { return ChannelAPulses(pulses); });
  } else if (usbGated) {
    // The pulses of the requested frequency that the delay generator can
    // fit into the exposure.
    double lowest = 0.0, highest = 0.0;
    // The range is fetched as a check: when it cannot be had, its code ends the call and the pulse
    // count is not computed from the 0 in highest.
    call.Check([&] { return ktsys_GetDDGIOCFrequencyRange(&lowest, &highest); })
        .ActOnController([&](Micro&) -> unsigned int {
          AcqData& acq = *Acquisition[call.Slot()];
          const TIOCSetting& ioc = acq.mICCDConfiguration.GetIOC();
          unsigned count = 1;
          // With IOC off the count stays at 1.
          if (ioc.GetEnabled()) {
            // A local copy, so that nothing TestIOC does with its argument can alter the recorded
            // frequency.
            double frequency = ioc.GetFrequency();
            acq.TestIOC(highest, count, frequency);
          }
          *pulses = TKelvoMath::Cast2Int(static_cast<double>(count));
          return STATUS_SUCCESS;
        });
  } else {
    float exposure = 0.0f, accumulate = 0.0f, kinetic = 0.0f;
    // Plain code between steps is not skipped by the frame, so the decided state is asked
    // explicitly before the timings are fetched.
    if (!call.Decided()) GetAcquisitionTimings(&exposure, &accumulate, &kinetic);
    call.ActOnController([&](Micro&) -> unsigned int {
      const AcqData& acq = *Acquisition[call.Slot()];
      // The exposure left for pulses: less the shutter's closing, or in the
      // full-vertical-binning read less the rows' shift.
      float left = exposure;
      // Mode 0 is the full-vertical-binning read. With an exposure of 0.01 s and 256 rows, dummy
      // rows included, the shift takes 256 * 0.000016 = 0.004096 s and leaves 0.005904 s for
      // pulses.
      if (acq.readout_mode != 0)
        left -= acq.shutter.GetClosingTime();
      else
        left -= static_cast<float>(
            (acq.no_vertical_pixels + acq.top_dummy_pixels + acq.bottom_dummy_pixels) * kRowShiftSeconds);
      // Seconds times pulses per second: the 0.005904 s of that example at 1000 Hz give 5.904,
      // which Cast2Int then turns into the whole number.
      const float count = left * static_cast<float>(acq.mICCDConfiguration.GetIOC().GetActualFrequency());
      *pulses = TKelvoMath::Cast2Int(static_cast<double>(count));
      return STATUS_SUCCESS;
    });
  }
  return call.Result("Result: ui ret[ %u ]  pulses[ %d ]\n", call.Code(), Out(pulses));
}

// This call and the seven after it are thin: each logs its arguments on its own frame and hands
// that frame to a shared helper, with the capability question and the setting that make it a delay
// or a width call.
unsigned int SetDDGStepMode(kelvou32 mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %u ]\n", mode);
  return SetStepMode(call, DelayStepSettable, &TICCDConfiguration::GetDelayStep, mode);
}

// Storing a pair does not select its mode; SetDDGStepMode does that, so the pairs of several modes
// can be prepared beforehand.
unsigned int SetDDGStepCoefficients(kelvou32 mode, double p1, double p2) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %u ]  p1[ %f ]  p2[ %f ]\n", mode, p1, p2);
  return SetCoefficients(call, DelayStepSettable, &TICCDConfiguration::GetDelayStep, mode, p1, p2);
}

unsigned int GetDDGStepMode(kelvou32* mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[%p ]\n", static_cast<void*>(mode));
  return GetStepMode(call, DelayStepReadable, &TICCDConfiguration::GetDelayStep, mode);
}

unsigned int GetDDGStepCoefficients(kelvou32 mode, double* p1, double* p2) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %u ]  p1[%p ]  p2[%p ]\n", mode, static_cast<void*>(p1), static_cast<void*>(p2));
  return GetCoefficients(call, DelayStepReadable, &TICCDConfiguration::GetDelayStep, mode, p1, p2);
}

// Uses the width's own capability and setting, so the gate width can step in a different mode from
// the delay.
unsigned int SetDDGWidthStepMode(kelvou32 mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %u ]\n", mode);
  return SetStepMode(call, WidthStepSettable, &TICCDConfiguration::GetWidthStep, mode);
}

unsigned int SetDDGWidthStepCoefficients(kelvou32 mode, double p1, double p2) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %u ]  p1[ %f ]  p2[ %f ]\n", mode, p1, p2);
  return SetCoefficients(call, WidthStepSettable, &TICCDConfiguration::GetWidthStep, mode, p1, p2);
}

unsigned int GetDDGWidthStepMode(kelvou32* mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[%p ]\n", static_cast<void*>(mode));
  return GetStepMode(call, WidthStepReadable, &TICCDConfiguration::GetWidthStep, mode);
}

// Reads the pair stored for the mode asked about, which need not be the one SetDDGWidthStepMode
// selected.
unsigned int GetDDGWidthStepCoefficients(kelvou32 mode, double* p1, double* p2) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %u ]  p1[%p ]  p2[%p ]\n", mode, static_cast<void*>(p1), static_cast<void*>(p2));
  return GetCoefficients(call, WidthStepReadable, &TICCDConfiguration::GetWidthStep, mode, p1, p2);
}

// A shorthand for mode 0 with step as its first coefficient and 0 as its second. The coefficients
// go first, so a refused step leaves the mode in use unchanged.
unsigned int SetDDGGateStep(double step) {
  const unsigned int result = SetDDGStepCoefficients(0, step, 0.0);
  return result == STATUS_SUCCESS ? SetDDGStepMode(0) : result;
}

// Two complete calls and not one step: if the mode is refused after the coefficients were stored,
// they stay stored. A negative mode turns into a large unsigned code, left to the check in
// SetDDGStepCoefficients. That call refuses NoStep, so this routine cannot end the stepping.
unsigned int SetDDGVariableGateStep(int mode, double p1, double p2) {
  const kelvou32 code = static_cast<kelvou32>(mode);
  const unsigned int result = SetDDGStepCoefficients(code, p1, p2);
  return result == STATUS_SUCCESS ? SetDDGStepMode(code) : result;
}

unsigned int SetDDGExternalOutputStepEnabled(kelvou32 index, kelvou32 enable) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %u ]  enable[ %u ]\n", index, enable);
  // Only enable is checked here. The index is left to the back end, whose code becomes the answer
  // of the call.
  LookUpBackEnd(call.NotInitialised().Failed()).Acquiring(IsAcquiring).Param(2, enable <= 1);
  ActOnBackEnd(call,
               [&](IDDGControlInterface& ddg) { return ddg.SetDDGExternalOutputStepEnable(index, enable == 1); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetDDGExternalOutputStepEnabled(kelvou32 index, kelvou32* enable) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %u ]  enable[%p ]\n", index, static_cast<void*>(enable));
  LookUpBackEnd(call.NotInitialised().Failed())
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Param(2, enable != nullptr);
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) -> unsigned int {
    bool flag = false;
    const unsigned int result = ddg.GetDDGExternalOutputStepEnable(index, flag);
    // The back end fills a bool local, and the caller's variable is written only when that read
    // succeeded, so a failed read leaves it as it was.
    if (result == STATUS_SUCCESS) *enable = flag ? 1 : 0;
    return result;
  });
  return call.Result("Result: ui ret[ %u ]  enable[ %u ]\n", call.Code(), Out(enable));
}

}  // extern "C"
