// The gate and the external outputs of a gated camera's delay generator,
// the trigger termination and the optical-width mode, all through the
// slot's delay-generator back end; the optical-to-electrical gate width;
// the gate of the older intensified cameras (SetGate) and the classic
// timing fields (SetDDGTimes); and the re-send of the USB gated camera's
// timings during a stepped series (UpdateDDGTimings).
#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "CommandGenerator.h"
#include "ControllerI2C.h"
#include "DDGBackEndStep.h"
#include "DDGCommandParser.h"
#include "DDGControlInterface.h"
#include "GatrixOpticalCalculation.h"
#include "ICCDConfiguration.h"
#include "ICCDConversions.h"
#include "KelvoCriticalSection.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "USBGatrixDDGCommInterface.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

using KelvoUtility::TKelvoMath;

// The type numbers decide which calls a camera may use: UpdateDDGTimings serves type 15 only,
// GetDDGTTLGateWidth converts for 15 and 11 with a different calculation each, and SetGate takes
// type 4 only.
constexpr int kUsbGatedType = 15;
constexpr int kPciGatedType = 11;
constexpr int kGateFieldsType = 4;

// The longest gate delay and external-output delay, in picoseconds.
constexpr double kMaxDelay = 1e13;
// SetDDGTimes: the external output's delay (ns) and the gate delay (ps).
constexpr double kMaxOutputDelayNs = 1e10;
// Both SetDDGTimes limits come to 10 seconds, 1e10 ns and 1e13 ps; they differ only because t0 is
// given in nanoseconds and t1 in picoseconds.
constexpr double kMaxGateDelayPs = 1e13;

constexpr double kNanosecond = 1e-9;
constexpr double kPicosecond = 1e-12;

// The acquisition rules of these calls.
enum class TWhileAcquiring { kTolerant, kStrict, kNone };

// The common checks: the slot, its back end, a capability the call needs
// besides, the acquisition rule.
TCallFrame& BackEnd(TCallFrame& call, TWhileAcquiring rule,
                    unsigned int (*offered)(const TCameraCapabilities&) = nullptr) {
  // The back end is looked up before the capability and the acquisition rule, so a slot without
  // one is refused as unsupported even while it acquires. Callers chain their parameter checks
  // after these.
  LookUpBackEnd(call.NotInitialised().Failed());
  if (offered != nullptr) call.Capability(offered, TCallFrame::kUnsupportedWithoutCapabilities);
  // kTolerant leaves it to performFunctionWhileAcquiring whether a running acquisition refuses the
  // call, and kStrict does not consult that setting. kNone matches neither line, so such a call
  // gets no acquisition check at all.
  if (rule == TWhileAcquiring::kTolerant) call.AcquiringUnlessAllowed(performFunctionWhileAcquiring);
  if (rule == TWhileAcquiring::kStrict) call.Acquiring(IsAcquiring);
  return call;
}

unsigned int TriggerTerminationOffered(const TCameraCapabilities& caps) {
  return Supported(caps.SetFunctionTriggerTermination());
}

// Both limits are themselves allowed. They are widened to double so that a fractional width is
// compared as given: a width just above the maximum is refused instead of being truncated into the
// range.
bool WidthInGateRange(double width) {
  return width >= static_cast<double>(TGaterSetting::mui_minWidth) &&
         width <= static_cast<double>(TGaterSetting::mui_maxWidth);
}

// The exported DDG Lite channel calls take seconds in single precision.
float Seconds(double value, double unit) { return static_cast<float>(value * unit); }

// SetDDGTimes on a camera with the DDG Lite generator: the generator is
// stopped, its times written, each channel made to pulse at least once and
// enabled, and the generator started again. The steps' answers are not
// looked at: a step the camera refuses leaves that value as it was.
void ProgramDDGLite(double t0, double t1, double t2) {
  // The global control goes to 0 before the channels do, and all three before any time is written.
  // The times take three separate calls, so a generator still running could pulse with a new delay
  // and an old width.
  SetDDGLiteGlobalControlByte(0);
  SetDDGLiteControlByte(DDGLite_ChannelA, 0);
  SetDDGLiteControlByte(DDGLite_ChannelB, 0);
  // Channel B is the external output and takes only a delay, in nanoseconds; channel A is the gate
  // and takes delay and width in picoseconds. So t0 = 50 becomes 5e-8 s, while t1 = 50 becomes
  // 5e-11 s. The pulse width of channel B is not set here.
  SetDDGLiteInitialDelay(DDGLite_ChannelB, Seconds(t0, kNanosecond));
  SetDDGLiteInitialDelay(DDGLite_ChannelA, Seconds(t1, kPicosecond));
  SetDDGLitePulseWidth(DDGLite_ChannelA, Seconds(t2, kPicosecond));
  for (KT_DDGLiteChannelId channel : {DDGLite_ChannelA, DDGLite_ChannelB}) {
    // Starting from 0 means that a read which leaves the variable alone counts as no pulses, and
    // the channel is given one. A count already above zero is kept.
    kelvou32 pulses = 0;
    GetDDGLitePulsesPerExposure(channel, &pulses);
    if (pulses == 0) SetDDGLitePulsesPerExposure(channel, 1);
  }
  for (KT_DDGLiteChannelId channel : {DDGLite_ChannelA, DDGLite_ChannelB}) {
    unsigned char control = 0;
    GetDDGLiteControlByte(channel, &control);
    // Only bit 0 is added, and whatever other bits the channel reports are written back with it.
    // If the read leaves control at 0, the byte written is 0x01.
    SetDDGLiteControlByte(channel, static_cast<unsigned char>(control | 0x01));
  }
  // This has to come last: once the global control is on, both channels must already hold their
  // times, a pulse count and their enable bit.
  SetDDGLiteGlobalControlByte(1);
}

// A stepped, externally triggered kinetic series: the one acquisition whose
// timings may be re-sent while it runs.
bool SteppedExternalSeries(const AcqData& acq) {
  // A step on either the delay or the width is enough. Ten images in mode 3 with trigger source 1,
  // DumpMode 0 and only the delay stepped qualify; the same settings with one image do not, as
  // there is no later image to step to.
  const TICCDConfiguration& iccd = acq.mICCDConfiguration;
  return acq.trigger_source == 1 && acq.DumpMode == 0 && acq.mode == 3 && acq.number_in_series > 1 &&
         (iccd.GetDelayStep().GetMode() != TDDGStepSetting::NoStep ||
          iccd.GetWidthStep().GetMode() != TDDGStepSetting::NoStep);
}

}  // namespace

extern "C" {

unsigned int SetDDGGateTime(kelvou64 delay, kelvou64 width) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: delay[ %llu ]  width[ %llu ]\n", static_cast<unsigned long long>(delay),
              static_cast<unsigned long long>(width));
  // The delay is unsigned, so only its upper end needs a test. Doubles hold whole numbers of this
  // size exactly, so 10000000000000 ps passes and 10000000000001 ps is refused.
  BackEnd(call, TWhileAcquiring::kTolerant)
      .Param(1, static_cast<double>(delay) <= kMaxDelay)
      .Param(2, width >= TGaterSetting::mui_minWidth && width <= TGaterSetting::mui_maxWidth);
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) { return ddg.SetDDGGateTime(delay, width); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetDDGGateTime(kelvou64* delay, kelvou64* width) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: delay[%p ]  width[%p ]\n", static_cast<void*>(delay), static_cast<void*>(width));
  BackEnd(call, TWhileAcquiring::kTolerant)
      .Param(1, delay != nullptr)
      .Param(2, width != nullptr);
  // The back end writes straight into the caller's variables through references. The pointers are
  // dereferenced only inside the action, which must therefore stay behind the two null checks.
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) { return ddg.GetDDGGateTime(*delay, *width); });
  return call.Result("Result: ui ret[ %u ]  delay[ %llu ]  width[ %llu ]\n", call.Code(),
                     static_cast<unsigned long long>(Out(delay)), static_cast<unsigned long long>(Out(width)));
}

unsigned int SetDDGExternalOutputTime(kelvou32 index, kelvou64 delay, kelvou64 width) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %u ]  delay[ %llu ]  width[ %llu ]\n", index, static_cast<unsigned long long>(delay),
              static_cast<unsigned long long>(width));
  BackEnd(call, TWhileAcquiring::kTolerant)
      .Param(2, static_cast<double>(delay) <= kMaxDelay)
      .Param(3, width >= TDDGExtOutSetting::mui_minWidth && width <= TDDGExtOutSetting::mui_maxWidth);
  // The output index is not tested in this file. The back end judges it, and its answer becomes
  // the call's code; the other external-output calls treat their index the same way.
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) { return ddg.SetDDGExternalOutputTime(index, delay, width); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetDDGExternalOutputTime(kelvou32 index, kelvou64* delay, kelvou64* width) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %u ]  delay[%p ]  width[%p ]\n", index, static_cast<void*>(delay),
              static_cast<void*>(width));
  BackEnd(call, TWhileAcquiring::kTolerant)
      .Param(2, delay != nullptr)
      .Param(3, width != nullptr);
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) { return ddg.GetDDGExternalOutputTime(index, *delay, *width); });
  return call.Result("Result: ui ret[ %u ]  delay[ %llu ]  width[ %llu ]\n", call.Code(),
                     static_cast<unsigned long long>(Out(delay)), static_cast<unsigned long long>(Out(width)));
}

unsigned int SetDDGExternalOutputEnabled(kelvou32 index, kelvou32 state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %u ]  state[ %u ]\n", index, state);
  // Limiting state to 0 and 1 makes the later state == 1 an exact conversion: a 2 is refused as
  // parameter 2 and not taken to mean off.
  BackEnd(call, TWhileAcquiring::kTolerant).Param(2, state <= 1);
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) { return ddg.SetDDGExternalOutputEnabled(index, state == 1); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetDDGExternalOutputEnabled(kelvou32 index, kelvou32* state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %u ]  state[%p ]\n", index, static_cast<void*>(state));
  BackEnd(call, TWhileAcquiring::kTolerant).Param(2, state != nullptr);
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) -> unsigned int {
    bool enabled = false;
    const unsigned int result = ddg.GetDDGExternalOutputEnabled(index, enabled);
    // The back end fills a local bool, and the caller's variable is written only on success, so a
    // refused index leaves the caller's earlier value in place.
    if (result == STATUS_SUCCESS) *state = enabled ? 1 : 0;
    return result;
  });
  return call.Result("Result: ui ret[ %u ]  state[ %u ]\n", call.Code(), Out(state));
}

unsigned int SetDDGExternalOutputPolarity(kelvou32 index, kelvou32 polarity) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %u ]  polarity[ %u ]\n", index, polarity);
  TDDGExtOutSetting::TTTLPolarity value{};
  // The conversion doubles as the range check: it fills value while the argument is being worked
  // out, and a nonzero answer refuses the call. The action may use value only because it runs
  // after this check has passed.
  BackEnd(call, TWhileAcquiring::kTolerant).Param(2, IndexToTTLPolarity(polarity, value) == 0);
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) { return ddg.SetDDGExternalOutputPolarity(index, value); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetDDGExternalOutputPolarity(kelvou32 index, kelvou32* polarity) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %u ]  polarity[%p ]\n", index, static_cast<void*>(polarity));
  BackEnd(call, TWhileAcquiring::kTolerant).Param(2, polarity != nullptr);
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) -> unsigned int {
    TDDGExtOutSetting::TTTLPolarity value{};
    const unsigned int result = ddg.GetDDGExternalOutputPolarity(index, value);
    // Until the back end succeeds, value is only its zero default, so it is neither converted nor
    // handed out after a failure.
    if (result == STATUS_SUCCESS) {
      uint32_t code = 0;
      TTLPolarityToIndex(value, code);
      *polarity = code;
    }
    return result;
  });
  return call.Result("Result: ui ret[ %u ]  polarity[ %u ]\n", call.Code(), Out(polarity));
}

unsigned int SetExternalTriggerTermination(kelvou32 termination) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: termination[ %u ]\n", termination);
  TICCDConfiguration::TTriggerTermination value{};
  // The camera needs the trigger-termination capability as well as a back end. Both are checked
  // before the number is judged, so a camera without the feature is told so even when the number
  // is out of range.
  BackEnd(call, TWhileAcquiring::kTolerant, TriggerTerminationOffered)
      .Param(1, IndexToTermination(termination, value) == 0);
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) { return ddg.SetExternalTriggerTermination(value); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetExternalTriggerTermination(kelvou32* termination) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: termination[%p ]\n", static_cast<void*>(termination));
  BackEnd(call, TWhileAcquiring::kTolerant, TriggerTerminationOffered).Param(1, termination != nullptr);
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) -> unsigned int {
    TICCDConfiguration::TTriggerTermination value{};
    const unsigned int result = ddg.GetExternalTriggerTermination(value);
    if (result == STATUS_SUCCESS) {
      uint32_t code = 0;
      TerminationToIndex(value, code);
      *termination = code;
    }
    return result;
  });
  return call.Result("Result: ui ret[ %u ]  termination[ %u ]\n", call.Code(), Out(termination));
}

unsigned int GetNumberDDGExternalOutputs(kelvou32* number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: number[%p ]\n", static_cast<void*>(number));
  BackEnd(call, TWhileAcquiring::kTolerant).Param(1, number != nullptr);
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) { return ddg.GetNumberDDGExternalOutputs(*number); });
  return call.Result("Result: ui ret[ %u ]  number[ %u ]\n", call.Code(), Out(number));
}

unsigned int SetDDGOpticalWidthEnabled(kelvou32 enable) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: enable[ %u ]\n", enable);
  // The strict rule differs from that of the gate and output calls: a running acquisition refuses
  // this change whatever performFunctionWhileAcquiring says. Reading the setting back has no
  // acquisition rule.
  BackEnd(call, TWhileAcquiring::kStrict).Param(1, enable <= 1);
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) { return ddg.SetDDGOpticalWidthEnabled(enable == 1); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetDDGOpticalWidthEnabled(kelvou32* enable) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: enable[%p ]\n", static_cast<void*>(enable));
  BackEnd(call, TWhileAcquiring::kNone).Param(1, enable != nullptr);
  ActOnBackEnd(call, [&](IDDGControlInterface& ddg) -> unsigned int {
    bool enabled = false;
    const unsigned int result = ddg.GetDDGOpticalWidthEnabled(enabled);
    if (result == STATUS_SUCCESS) *enable = enabled ? 1 : 0;
    return result;
  });
  return call.Result("Result: ui ret[ %u ]  enable[ %u ]\n", call.Code(), Out(enable));
}

unsigned int GetDDGTTLGateWidth(kelvou64 opticalWidth, kelvou64* ttlWidth) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: opticalWidth[ %llu ]  ttlWidth[%p ]\n", static_cast<unsigned long long>(opticalWidth),
              static_cast<void*>(ttlWidth));
  // These are filled in the capability step and used in the check after it, so the conversion
  // works from copies and does not go back to the slot's AcqData.
  int type = 0;
  bool insertionDelay = false, tessaline = false;
  BackEnd(call, TWhileAcquiring::kNone)
      .Param(2, ttlWidth != nullptr)
      .Capability(
          [&](const TCameraCapabilities& caps) -> unsigned int {
            type = caps.GetCameraType();
            const AcqData& acq = *Acquisition[call.Slot()];
            insertionDelay = acq.b_insertionDelay;
            tessaline = acq.mICCDConfiguration.GetTessalineEnabled();
            return STATUS_SUCCESS;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      // The calibration reads the gated camera's EEPROMs through the slot's
      // routines, which take globalMutex themselves.
      .Check([&]() -> unsigned int {
        // The USB calculation takes the width as a whole number together with the insertion-delay
        // and tessaline flags. The PCI one below works in double without the flags, and its result
        // is cast back to 64 bits.
        if (type == kUsbGatedType) {
          *ttlWidth =
              TGatrixOpticalCalculation().GetUSBGatrixTTL(opticalWidth, insertionDelay ? 1 : 0, tessaline ? 1 : 0);
          return STATUS_SUCCESS;
        }
        if (type == kPciGatedType) {
          *ttlWidth = TKelvoMath::Cast2UInt64(TGatrixOpticalCalculation().GetTTL(static_cast<double>(opticalWidth)));
          return STATUS_SUCCESS;
        }
        // Having a back end is not enough: a camera of another type is refused here, and ttlWidth
        // is left unwritten.
        return STATUS_UNSUPPORTED;
      });
  return call.Result("Result: ui ret[ %u ]  ttlWidth[ %llu ]\n", call.Code(),
                     static_cast<unsigned long long>(Out(ttlWidth)));
}

unsigned int SetGate(float delay, float width, float step) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: delay[ %f ]  width[ %f ]  step[ %f ]\n", static_cast<double>(delay), static_cast<double>(width),
              static_cast<double>(step));
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.GetCameraType() == kGateFieldsType); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        // The caller gives nanoseconds and the record keeps seconds, so a delay of 100 is stored
        // as 1e-7. The product is formed in double and narrowed to float once, at the end.
        acq.gate_delay = static_cast<float>(kNanosecond * delay);
        acq.gate_width = static_cast<float>(kNanosecond * width);
        acq.gate_step = static_cast<float>(kNanosecond * step);
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetDDGTimes(double t0, double t1, double t2) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: t0[ %f ]  t1[ %f ]  t2[ %f ]\n", t0, t1, t2);
  bool ddgLite = false;
  // A value that is not a number passes no range test of its own, so each is
  // refused explicitly.
  call.NotInitialised()
      .Failed()
      .Acquiring(IsAcquiring)
      .Param(1, !std::isnan(t0) && t0 >= 0.0 && t0 <= kMaxOutputDelayNs)
      .Param(2, !std::isnan(t1) && t1 >= 0.0 && t1 <= kMaxGateDelayPs)
      .Param(3, !std::isnan(t2) && WidthInGateRange(t2))
      .ActOnController([&](Micro& micro) -> unsigned int {
        ddgLite = micro.IsDDGLitePresent();
        // With a DDG Lite generator neither T0 to T2 nor the upload mark is touched. The flag
        // carries the decision out of the controller step, and the times go directly to the
        // generator afterwards.
        if (ddgLite) return STATUS_SUCCESS;
        AcqData& acq = *Acquisition[call.Slot()];
        // The record keeps the caller's units, T0 in nanoseconds and T1 and T2 in picoseconds,
        // unlike SetGate, which converts to seconds.
        acq.T0 = t0;
        acq.T1 = t1;
        acq.T2 = t2;
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  // The DDG Lite calls have frames of their own.
  if (ddgLite && call.Code() == STATUS_SUCCESS) ProgramDDGLite(t0, t1, t2);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int UpdateDDGTimings() {
  KELVO_CALL_FRAME(call);
  // The lock is taken inside one step but must last through the transfer two steps later, so its
  // owner lives outside the chain. A lock local to that step would be released as soon as the step
  // returned.
  std::unique_ptr<KelvoUtility::TAutoKelvoCriticalSection> hold;
  std::string commands;
  call.NotInitialised()
      .Failed()
      .Capability(
          [&](const TCameraCapabilities& caps) -> unsigned int {
            // A camera of the wrong type is unsupported, while the right camera in another kind of
            // acquisition is only unavailable. There is no check that refuses an acquiring slot,
            // since the call is meant for a series that is already running.
            if (caps.GetCameraType() != kUsbGatedType) return STATUS_UNSUPPORTED;
            if (!SteppedExternalSeries(*Acquisition[call.Slot()])) return STATUS_UNAVAILABLE;
            return BackEndGenerator(call.Slot()) != nullptr ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      // The slot's controller lock keeps this text and the per-frame text of
      // the running series from interleaving in the mailbox; it comes before
      // globalMutex and the generator's configuration lock.
      .Check([&]() -> unsigned int {
        hold = std::make_unique<KelvoUtility::TAutoKelvoCriticalSection>(Critical[call.Slot()]);
        return STATUS_SUCCESS;
      })
      // The generator belongs to the back end, which a shut-down deletes.
      .CheckController([&](ICameraController&) -> unsigned int {
        // The generator found in the capability step is not carried over but looked up again,
        // because the slot may have been shut down while this call waited for the controller lock.
        ICommandGenerator* generator = BackEndGenerator(call.Slot());
        if (generator == nullptr) return STATUS_UNSUPPORTED;
        std::ostringstream text;
        // The text is built in a local stream and copied out only on success, so a generator that
        // fails part way passes no partial command text to the transfer.
        if (generator->UpdateDDGTimings(text) != 0) return STATUS_DDG_COMMAND_FAILED;
        commands = text.str();
        return STATUS_SUCCESS;
      })
      // A transfer that fails is reported: the series would otherwise run on
      // timings the delay generator never took.
      .ActOnController([&](IControllerI2C& controller) -> unsigned int {
        TUSBGatrixDDGCommInterface link(controller, true);
        TDDGCommandParser parser(&link);
        // The parser is told not to stop at an error, so the outcome is judged once, from the code
        // Process returns for the whole text.
        parser.SetAbortOnError(false);
        parser.SetFilterControlChars(true);
        const TDDGCommandParser::TReturnCode processed = parser.Process(commands.c_str(), nullptr);
        // Closing has a statement of its own so that it happens even when processing failed;
        // written inside the condition below, the && would skip it. A failed close fails the call
        // too.
        const int closed = link.CloseCommunication();
        return processed == TDDGCommandParser::Success && closed == 0 ? STATUS_SUCCESS : STATUS_DDG_COMMAND_FAILED;
      });
  // The lock is given up before the result is traced. If an earlier check refused the call, hold
  // is still empty and this does nothing.
  hold.reset();
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
