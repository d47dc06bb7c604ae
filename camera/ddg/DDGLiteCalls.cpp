// The DDG Lite pulse generator of USB intensified cameras: its control
// bytes, written to the camera at once and kept in the slot's settings only
// once the camera took them, and the channels' times and pulse counts, kept
// in the settings until the next preparation writes them. Times are seconds.
#include <cmath>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraSlots.h"
#include "DDGLiteSettings.h"
#include "ICCDConversions.h"
#include "Micro.h"
#include "kelvo.h"

namespace {

// The exported calls take the channel from C callers, whose enum argument can hold any integer, so
// the value is compared with the three known channels before DDGLiteChannelToIndex turns it into
// an index.
bool ValidChannel(KT_DDGLiteChannelId channel) {
  return channel == DDGLite_ChannelA || channel == DDGLite_ChannelB || channel == DDGLite_ChannelC;
}

// A time the settings can count: 0 to 100 s. Not-a-number is refused too,
// since no count follows from it.
bool ValidTime(float seconds) {
  return !std::isnan(seconds) && seconds >= 0.0f && seconds <= TDDGLiteSettings::MAX_TIME;
}

// Dereferences the slot's entry without testing it, and returns a reference, so a setter changes
// the slot's own settings and not a copy. Use it as the functions below do, inside an
// ActOnController body placed after SlotChecks.
TDDGLiteSettings& Settings(const TCallFrame& call) { return Acquisition[call.Slot()]->mDDGLiteSettings; }

// The checks every call makes first.
TCallFrame& SlotChecks(TCallFrame& call) {
  // Hands back the same frame, so that a caller chains its own Param tests after these state
  // checks and its action last.
  return call.NotInitialised().Failed().AcquiringUnlessAllowed(performFunctionWhileAcquiring);
}

// A setter of a channel time: the channel, then the time (20067).
template <class Store>
unsigned int SetTime(TCallFrame& call, KT_DDGLiteChannelId channel, float seconds, Store store) {
  // The numbers given to Param are the argument positions of the exported function: 1 for the
  // channel, 2 for the time. The channel becomes an index only inside the body, because the
  // conversion counts on a channel that passed the first test.
  SlotChecks(call)
      .Param(1, ValidChannel(channel))
      .Param(2, ValidTime(seconds))
      .ActOnController([&](Micro&) {
        // The caller's lambda decides which of the three times is written, so the checks stay the
        // same for initial delay, pulse width and inter-pulse delay. The Micro argument is unused:
        // nothing is sent to the camera here.
        store(Settings(call), DDGLiteChannelToIndex(channel), seconds);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// A getter of a channel time: the channel, then the output (20067).
template <class Read>
unsigned int GetTime(TCallFrame& call, KT_DDGLiteChannelId channel, float* seconds, Read read) {
  // The output pointer is tested as parameter 2 ahead of the body, which writes through it without
  // a test of its own. The value comes from the settings, so it is the time last stored there and
  // not one read from the camera.
  SlotChecks(call)
      .Param(1, ValidChannel(channel))
      .Param(2, seconds != nullptr)
      .ActOnController([&](Micro&) {
        *seconds = read(Settings(call), DDGLiteChannelToIndex(channel));
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // namespace

extern "C" {

unsigned int SetDDGLiteGlobalControlByte(unsigned char control) {
  // Declares the frame named call that the rest of the function uses, so it has to stay the first
  // statement.
  KELVO_CALL_FRAME(call);
  // The arguments are handed over before any check runs, so they are passed on for a refused call
  // as well.
  call.Params("Params: byte[ %u ]\n", static_cast<unsigned int>(control));
  SlotChecks(call).ActOnController([&](Micro& micro) {
    // The camera is written first. If that fails, its status goes back to the caller and the
    // settings keep the earlier byte, so GetDDGLiteGlobalControlByte, which reads the settings,
    // goes on reporting the last byte the camera accepted.
    const unsigned int result = micro.SetDDGLiteGlobalControlByte(control);
    if (result == STATUS_SUCCESS) Settings(call).SetGlobalControlByte(control);
    return result;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetDDGLiteControlByte(KT_DDGLiteChannelId channel, unsigned char control) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]  byte[ %u ]\n", static_cast<int>(channel), static_cast<unsigned int>(control));
  SlotChecks(call).Param(1, ValidChannel(channel)).ActOnController([&](Micro& micro) {
    const uint32_t index = DDGLiteChannelToIndex(channel);
    const unsigned int result = micro.SetDDGLiteControlByte(index, control);
    if (result == STATUS_SUCCESS) {
      // The whole acquisition record is fetched here, not just its settings, because the gate mode
      // update below needs it. The new byte is stored before that update, so the record already
      // holds it when the update runs.
      AcqData& acq = *Acquisition[call.Slot()];
      acq.mDDGLiteSettings.SetControlByte(index, control);
      // Channel A's enable bit is the gate: the gate mode follows it.
      if (channel == DDGLite_ChannelA) micro.UpdateDDGLiteGateMode(acq, false);
    }
    // The caller receives the status of the byte write; the gate mode update does not change it.
    return result;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetDDGLiteGlobalControlByte(unsigned char* control) {
  KELVO_CALL_FRAME(call);
  // The pointer itself is printed, not the byte behind it, since nothing has tested it for null
  // yet.
  call.Params("Params: byte[ %p ]\n", static_cast<void*>(control));
  SlotChecks(call).Param(1, control != nullptr).ActOnController([&](Micro&) {
    *control = Settings(call).GetGlobalControlByte();
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetDDGLiteControlByte(KT_DDGLiteChannelId channel, unsigned char* control) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]  byte[ %p ]\n", static_cast<int>(channel), static_cast<void*>(control));
  SlotChecks(call)
      .Param(1, ValidChannel(channel))
      .Param(2, control != nullptr)
      .ActOnController([&](Micro&) {
        *control = Settings(call).GetControlByte(DDGLiteChannelToIndex(channel));
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetDDGLiteInitialDelay(KT_DDGLiteChannelId channel, float delay) {
  KELVO_CALL_FRAME(call);
  // The exponent format keeps short times readable: 5 ns prints as 5.000000e-09, where a plain %f
  // would show 0.000000.
  call.Params("Params: channel[ %d ]  delay[ %e ]\n", static_cast<int>(channel), static_cast<double>(delay));
  return SetTime(call, channel, delay,
                 [](TDDGLiteSettings& s, uint32_t i, float t) { s.SetInitialDelay(i, t); });
}

unsigned int SetDDGLitePulseWidth(KT_DDGLiteChannelId channel, float width) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]  width[ %e ]\n", static_cast<int>(channel), static_cast<double>(width));
  return SetTime(call, channel, width, [](TDDGLiteSettings& s, uint32_t i, float t) { s.SetPulseWidth(i, t); });
}

unsigned int SetDDGLiteInterPulseDelay(KT_DDGLiteChannelId channel, float delay) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]  delay[ %e ]\n", static_cast<int>(channel), static_cast<double>(delay));
  return SetTime(call, channel, delay,
                 [](TDDGLiteSettings& s, uint32_t i, float t) { s.SetInterPulseDelay(i, t); });
}

unsigned int SetDDGLitePulsesPerExposure(KT_DDGLiteChannelId channel, kelvou32 pulses) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]  pulses[ %u ]\n", static_cast<int>(channel), static_cast<unsigned int>(pulses));
  // Only the channel is tested. The count is stored as given, zero included, and has no upper
  // limit at this point.
  SlotChecks(call).Param(1, ValidChannel(channel)).ActOnController([&](Micro&) {
    Settings(call).SetPulsesPerExposure(DDGLiteChannelToIndex(channel), pulses);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetDDGLiteInitialDelay(KT_DDGLiteChannelId channel, float* delay) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]  delay[ %p ]\n", static_cast<int>(channel), static_cast<void*>(delay));
  return GetTime(call, channel, delay, [](const TDDGLiteSettings& s, uint32_t i) { return s.GetInitialDelay(i); });
}

unsigned int GetDDGLitePulseWidth(KT_DDGLiteChannelId channel, float* width) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]  width[ %p ]\n", static_cast<int>(channel), static_cast<void*>(width));
  return GetTime(call, channel, width, [](const TDDGLiteSettings& s, uint32_t i) { return s.GetPulseWidth(i); });
}

unsigned int GetDDGLiteInterPulseDelay(KT_DDGLiteChannelId channel, float* delay) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]  delay[ %p ]\n", static_cast<int>(channel), static_cast<void*>(delay));
  return GetTime(call, channel, delay,
                 [](const TDDGLiteSettings& s, uint32_t i) { return s.GetInterPulseDelay(i); });
}

unsigned int GetDDGLitePulsesPerExposure(KT_DDGLiteChannelId channel, kelvou32* pulses) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]  pulses[ %p ]\n", static_cast<int>(channel), static_cast<void*>(pulses));
  SlotChecks(call)
      .Param(1, ValidChannel(channel))
      .Param(2, pulses != nullptr)
      .ActOnController([&](Micro&) {
        *pulses = Settings(call).GetPulsesPerExposure(DDGLiteChannelToIndex(channel));
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
