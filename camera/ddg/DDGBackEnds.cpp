// The three delay-generator back ends.
#include "DDGBackEnds.h"

#include "AcqData.h"
#include "CameraFamily.h"
#include "SlotState.h"
#include "GatrixOpticalCalculation.h"
#include "KelvoMath.h"
#include "kelvo.h"
#include "kelvostatus.h"

using KelvoUtility::TAutoKelvoCriticalSection;
using KelvoUtility::TKelvoCriticalSection;
using KelvoUtility::TKelvoMath;

namespace {

// Picoseconds of a stored time, truncated; what no plain conversion can
// give (below 0, not a number) is 0.
uint64_t Picoseconds(double ps) { return TKelvoMath::Cast2UInt64(ps); }

// Bits of the DDG Lite channel control byte. They are changed by read, modify and write so that
// the byte's other bits survive.
constexpr unsigned char kChannelEnable = 0x01;
constexpr unsigned char kNegativePolarity = 0x10;

}  // namespace

// ---- The PCI gated camera ----

// The slot's lock only names the slot the back end serves: the back end's
// own lock is a fresh one that shares nothing with it.
TICCDClassicDDGControlInterface::TICCDClassicDDGControlInterface(AcqData& acq, TKelvoCriticalSection&,
                                                                 std::atomic<uint8_t>* needsUpload)
    : mp_needsUpload(needsUpload), m_acq(acq) {}

// Stores the times as picoseconds in the settings record and sends nothing. A double holds whole
// picoseconds exactly up to 2^53, about 9007 s.
unsigned int TICCDClassicDDGControlInterface::SetDDGGateTime(uint64_t delay, uint64_t width) {
  TAutoKelvoCriticalSection lock(m_lock);
  m_acq.T1 = static_cast<double>(delay);
  m_acq.T2 = static_cast<double>(width);
  // Raised only after both times are stored, so a thread that sees the flag set does not act on
  // the old ones. The pointer may be null, and then no upload is requested.
  if (mp_needsUpload != nullptr) *mp_needsUpload = 1;
  return STATUS_SUCCESS;
}

// Only the delay of the single output can be set; the width argument is ignored. T0 is kept in
// thousands of picoseconds, unlike T1 and T2: a delay of 2500 ps is stored as 2.5.
unsigned int TICCDClassicDDGControlInterface::SetDDGExternalOutputTime(uint32_t index, uint64_t delay, uint64_t) {
  if (index != 0) return STATUS_PARAM1_INVALID;
  TAutoKelvoCriticalSection lock(m_lock);
  m_acq.T0 = static_cast<double>(delay) / 1000.0;
  if (mp_needsUpload != nullptr) *mp_needsUpload = 1;
  return STATUS_SUCCESS;
}

unsigned int TICCDClassicDDGControlInterface::GetDDGGateTime(uint64_t& delay, uint64_t& width) {
  TAutoKelvoCriticalSection lock(m_lock);
  delay = Picoseconds(m_acq.T1);
  width = Picoseconds(m_acq.T2);
  return STATUS_SUCCESS;
}

// Reverses the scaling of the setter, so 2.5 in T0 reads back as 2500 ps. The width reference is
// left as the caller passed it.
unsigned int TICCDClassicDDGControlInterface::GetDDGExternalOutputTime(uint32_t index, uint64_t& delay, uint64_t&) {
  if (index != 0) return STATUS_PARAM1_INVALID;
  TAutoKelvoCriticalSection lock(m_lock);
  delay = Picoseconds(m_acq.T0 * 1000.0);
  return STATUS_SUCCESS;
}

// From here on, each call that answers STATUS_UNSUPPORTED leaves its arguments alone, so a
// getter's caller must check the status before using the variable.
unsigned int TICCDClassicDDGControlInterface::SetDDGExternalOutputEnabled(uint32_t, bool) {
  return STATUS_UNSUPPORTED;
}
unsigned int TICCDClassicDDGControlInterface::GetDDGExternalOutputEnabled(uint32_t, bool&) {
  return STATUS_UNSUPPORTED;
}
unsigned int TICCDClassicDDGControlInterface::SetDDGExternalOutputPolarity(uint32_t, TDDGExtOutSetting::TTTLPolarity) {
  return STATUS_UNSUPPORTED;
}
unsigned int TICCDClassicDDGControlInterface::GetDDGExternalOutputPolarity(uint32_t,
                                                                           TDDGExtOutSetting::TTTLPolarity&) {
  return STATUS_UNSUPPORTED;
}
unsigned int TICCDClassicDDGControlInterface::SetExternalTriggerTermination(TICCDConfiguration::TTriggerTermination) {
  return STATUS_UNSUPPORTED;
}
unsigned int TICCDClassicDDGControlInterface::GetExternalTriggerTermination(
    TICCDConfiguration::TTriggerTermination&) {
  return STATUS_UNSUPPORTED;
}
// The fixed count agrees with the index checks above, which accept only index 0.
unsigned int TICCDClassicDDGControlInterface::GetNumberDDGExternalOutputs(uint32_t& outputs) {
  outputs = 1;
  return STATUS_SUCCESS;
}
unsigned int TICCDClassicDDGControlInterface::SetDDGExternalOutputStepEnable(uint32_t, bool) {
  return STATUS_UNSUPPORTED;
}
unsigned int TICCDClassicDDGControlInterface::GetDDGExternalOutputStepEnable(uint32_t, bool&) {
  return STATUS_UNSUPPORTED;
}

// Only the option in the configuration changes. T1 and T2 keep their values, and no upload is
// requested.
unsigned int TICCDClassicDDGControlInterface::SetDDGOpticalWidthEnabled(bool enabled) {
  TAutoKelvoCriticalSection lock(m_lock);
  m_acq.mICCDConfiguration.SetOpticalWidthEnabled(enabled);
  return STATUS_SUCCESS;
}

unsigned int TICCDClassicDDGControlInterface::GetDDGOpticalWidthEnabled(bool& enabled) {
  TAutoKelvoCriticalSection lock(m_lock);
  enabled = m_acq.mICCDConfiguration.GetOpticalWidthEnabled();
  return STATUS_SUCCESS;
}

// ---- The USB gated camera ----

TUSBGatrixDDGControlInterface::TUSBGatrixDDGControlInterface(AcqData& acq, TKelvoCriticalSection&)
    : mp_config(&acq.mICCDConfiguration), m_generator(acq) {
  // The settings record's TTL gate width (the integrate-on-chip limits)
  // converts optical widths with this camera's calibration.
  AcqData::SetTTLWidthFunction(&GetUSBGatrixTTL);
}

// Rounds both times down to 10 ps, then limits them: a delay of 1234567 becomes 1234560, and one
// above 10^13 ps becomes 10 s. The width limits come after the rounding, so a width of 7 first
// becomes 0 and is then raised to the minimum. Out-of-range input is corrected, not refused.
void TUSBGatrixDDGControlInterface::Validate(uint64_t& delay, uint64_t& width, uint64_t minimum, uint64_t maximum) {
  delay = (delay / 10) * 10;
  width = (width / 10) * 10;
  if (static_cast<double>(delay) > 1e13) delay = 10000000000000ULL;
  if (width < minimum) width = minimum;
  if (width > maximum) width = maximum;
}

// The index is unsigned, so an upper bound is enough. The bound comes from the configuration, and
// the indexed methods test it before they touch an output.
bool TUSBGatrixDDGControlInterface::ValidIndex(uint32_t index) const {
  return index < mp_config->GetNoOfExternalOutputs();
}

// Every writer of the configuration also holds the command generator's
// lock, so no text is written from a half-changed configuration.
#define KELVO_USB_DDG_LOCKS                    \
  TAutoKelvoCriticalSection lock(m_lock);      \
  TAutoKelvoCriticalSection configuration(m_generator.ConfigurationLock())

unsigned int TUSBGatrixDDGControlInterface::SetDDGGateTime(uint64_t delay, uint64_t width) {
  // Declares two guards that stay held until the method returns. The order is the same wherever
  // the macro is used, this object's lock and then the generator's, so two of these methods cannot
  // deadlock each other.
  KELVO_USB_DDG_LOCKS;
  // Works on this method's own copies, so the caller gets STATUS_SUCCESS and no notice of a
  // changed time. Reading the gate time back shows what was stored.
  Validate(delay, width, TGaterSetting::mui_minWidth, TGaterSetting::mui_maxWidth);
  // A reference into the live configuration, so the two assignments below change it directly. The
  // configuration lock keeps a text from being written between them.
  __DDGTimingPair& gate = mp_config->GetGater().GetTime();
  gate.delay.SetU64TimePS(delay);
  gate.width.SetU64TimePS(width);
  return STATUS_SUCCESS;
}

// A bad index is refused before anything changes. The times are rounded as for the gate but
// limited by the external outputs' own width range.
unsigned int TUSBGatrixDDGControlInterface::SetDDGExternalOutputTime(uint32_t index, uint64_t delay, uint64_t width) {
  if (!ValidIndex(index)) return STATUS_PARAM1_INVALID;
  KELVO_USB_DDG_LOCKS;
  Validate(delay, width, TDDGExtOutSetting::mui_minWidth, TDDGExtOutSetting::mui_maxWidth);
  __DDGTimingPair& output = mp_config->GetExternal().GetTime(index);
  output.delay.SetU64TimePS(delay);
  output.width.SetU64TimePS(width);
  return STATUS_SUCCESS;
}

// Takes both locks although it only reads, so delay and width come from the same setting and not
// from two.
unsigned int TUSBGatrixDDGControlInterface::GetDDGGateTime(uint64_t& delay, uint64_t& width) {
  KELVO_USB_DDG_LOCKS;
  const __DDGTimingPair& gate = mp_config->GetGater().GetTime();
  delay = gate.delay.GetU64TimePS();
  width = gate.width.GetU64TimePS();
  return STATUS_SUCCESS;
}

unsigned int TUSBGatrixDDGControlInterface::GetDDGExternalOutputTime(uint32_t index, uint64_t& delay,
                                                                     uint64_t& width) {
  if (!ValidIndex(index)) return STATUS_PARAM1_INVALID;
  KELVO_USB_DDG_LOCKS;
  const __DDGTimingPair& output = mp_config->GetExternal().GetTime(index);
  delay = output.delay.GetU64TimePS();
  width = output.width.GetU64TimePS();
  return STATUS_SUCCESS;
}

// Switches one output and leaves its stored delay and width alone.
unsigned int TUSBGatrixDDGControlInterface::SetDDGExternalOutputEnabled(uint32_t index, bool enabled) {
  if (!ValidIndex(index)) return STATUS_PARAM1_INVALID;
  KELVO_USB_DDG_LOCKS;
  mp_config->GetExternal().SetEnabled(index, enabled);
  return STATUS_SUCCESS;
}

unsigned int TUSBGatrixDDGControlInterface::GetDDGExternalOutputEnabled(uint32_t index, bool& enabled) {
  if (!ValidIndex(index)) return STATUS_PARAM1_INVALID;
  KELVO_USB_DDG_LOCKS;
  enabled = mp_config->GetExternal().GetEnabled(index);
  return STATUS_SUCCESS;
}

unsigned int TUSBGatrixDDGControlInterface::SetDDGExternalOutputPolarity(uint32_t index,
                                                                         TDDGExtOutSetting::TTTLPolarity polarity) {
  if (!ValidIndex(index)) return STATUS_PARAM1_INVALID;
  KELVO_USB_DDG_LOCKS;
  mp_config->GetExternal().SetPolarity(index, polarity);
  return STATUS_SUCCESS;
}

unsigned int TUSBGatrixDDGControlInterface::GetDDGExternalOutputPolarity(uint32_t index,
                                                                         TDDGExtOutSetting::TTTLPolarity& polarity) {
  if (!ValidIndex(index)) return STATUS_PARAM1_INVALID;
  KELVO_USB_DDG_LOCKS;
  polarity = mp_config->GetExternal().GetPolarity(index);
  return STATUS_SUCCESS;
}

// The termination belongs to the configuration as a whole, so there is no index to check.
unsigned int TUSBGatrixDDGControlInterface::SetExternalTriggerTermination(
    TICCDConfiguration::TTriggerTermination termination) {
  KELVO_USB_DDG_LOCKS;
  mp_config->SetTriggerTermination(termination);
  return STATUS_SUCCESS;
}

unsigned int TUSBGatrixDDGControlInterface::GetExternalTriggerTermination(
    TICCDConfiguration::TTriggerTermination& termination) {
  KELVO_USB_DDG_LOCKS;
  termination = mp_config->GetTriggerTermination();
  return STATUS_SUCCESS;
}

// The same count that ValidIndex compares with: valid indices run from 0 to this number less one.
unsigned int TUSBGatrixDDGControlInterface::GetNumberDDGExternalOutputs(uint32_t& outputs) {
  outputs = mp_config->GetNoOfExternalOutputs();
  return STATUS_SUCCESS;
}

// The step option is kept by the configuration itself, whereas enable and polarity are kept by its
// external-output settings.
unsigned int TUSBGatrixDDGControlInterface::SetDDGExternalOutputStepEnable(uint32_t index, bool enabled) {
  if (!ValidIndex(index)) return STATUS_PARAM1_INVALID;
  KELVO_USB_DDG_LOCKS;
  mp_config->SetExternalOutputStepEnable(index, enabled);
  return STATUS_SUCCESS;
}

unsigned int TUSBGatrixDDGControlInterface::GetDDGExternalOutputStepEnable(uint32_t index, bool& enabled) {
  if (!ValidIndex(index)) return STATUS_PARAM1_INVALID;
  KELVO_USB_DDG_LOCKS;
  enabled = mp_config->GetExternalOutputStepEnable(index);
  return STATUS_SUCCESS;
}

// Records the choice only; the stored gate width is not converted here.
unsigned int TUSBGatrixDDGControlInterface::SetDDGOpticalWidthEnabled(bool enabled) {
  KELVO_USB_DDG_LOCKS;
  mp_config->SetOpticalWidthEnabled(enabled);
  return STATUS_SUCCESS;
}

unsigned int TUSBGatrixDDGControlInterface::GetDDGOpticalWidthEnabled(bool& enabled) {
  KELVO_USB_DDG_LOCKS;
  enabled = mp_config->GetOpticalWidthEnabled();
  return STATUS_SUCCESS;
}

#undef KELVO_USB_DDG_LOCKS

// ---- The DDG Lite pulse generator ----

// The generator is programmed as each setter runs: nothing waits for an upload.
TDDGLiteControlInterface::TDDGLiteControlInterface(TKelvoCriticalSection&, std::atomic<uint8_t>*) {}

// Programs channel A directly: global control off, times, pulse count, channel enable, global
// control on. The lock covers the whole sequence, so another call on this object cannot switch the
// generator back on halfway.
unsigned int TDDGLiteControlInterface::SetDDGGateTime(uint64_t delay, uint64_t width) {
  TAutoKelvoCriticalSection lock(m_lock);
  // The device calls take seconds as float, so 5000000 ps becomes about 5e-6 s. The scaling is
  // done in double and narrowed once at the end.
  const float delaySeconds = static_cast<float>(static_cast<double>(delay) * 1e-12);
  const float widthSeconds = static_cast<float>(static_cast<double>(width) * 1e-12);
  // The generator is off while its channel changes; the calls' answers are
  // not examined (a failed read leaves 0).
  SetDDGLiteGlobalControlByte(0);
  SetDDGLiteInitialDelay(DDGLite_ChannelA, delaySeconds);
  SetDDGLitePulseWidth(DDGLite_ChannelA, widthSeconds);
  kelvou32 pulses = 0;
  GetDDGLitePulsesPerExposure(DDGLite_ChannelA, &pulses);
  // With no pulses per exposure the gate would not fire, so 0 becomes 1. A count that is already
  // set is kept.
  if (pulses == 0) SetDDGLitePulsesPerExposure(DDGLite_ChannelA, 1);
  unsigned char control = 0;
  GetDDGLiteControlByte(DDGLite_ChannelA, &control);
  // Only the enable bit is added: a control byte of 0x10 becomes 0x11 and keeps its polarity.
  SetDDGLiteControlByte(DDGLite_ChannelA, static_cast<unsigned char>(control | kChannelEnable));
  SetDDGLiteGlobalControlByte(1);
  return STATUS_SUCCESS;
}

// Channel B carries the one external output. Only its delay is programmed, the width is ignored,
// and setting the delay also enables the channel.
unsigned int TDDGLiteControlInterface::SetDDGExternalOutputTime(uint32_t index, uint64_t delay, uint64_t) {
  if (index != 0) return STATUS_PARAM1_INVALID;
  TAutoKelvoCriticalSection lock(m_lock);
  SetDDGLiteGlobalControlByte(0);
  SetDDGLiteInitialDelay(DDGLite_ChannelB, static_cast<float>(static_cast<double>(delay) * 1e-12));
  unsigned char control = 0;
  GetDDGLiteControlByte(DDGLite_ChannelB, &control);
  SetDDGLiteControlByte(DDGLite_ChannelB, static_cast<unsigned char>(control | kChannelEnable));
  SetDDGLiteGlobalControlByte(1);
  return STATUS_SUCCESS;
}

// Reads the device and not a stored copy. Float keeps about seven digits and the conversion
// truncates: 5 us is held as about 4.99999987e-6 s and comes back as 4999999 ps. Do not compare
// the answer with the set value for equality.
unsigned int TDDGLiteControlInterface::GetDDGGateTime(uint64_t& delay, uint64_t& width) {
  TAutoKelvoCriticalSection lock(m_lock);
  float delaySeconds = 0.0f, widthSeconds = 0.0f;
  GetDDGLiteInitialDelay(DDGLite_ChannelA, &delaySeconds);
  GetDDGLitePulseWidth(DDGLite_ChannelA, &widthSeconds);
  delay = Picoseconds(static_cast<double>(delaySeconds) * 1e12);
  width = Picoseconds(static_cast<double>(widthSeconds) * 1e12);
  return STATUS_SUCCESS;
}

// Only the delay is answered; the width reference stays as the caller passed it.
unsigned int TDDGLiteControlInterface::GetDDGExternalOutputTime(uint32_t index, uint64_t& delay, uint64_t&) {
  if (index != 0) return STATUS_PARAM1_INVALID;
  TAutoKelvoCriticalSection lock(m_lock);
  float delaySeconds = 0.0f;
  GetDDGLiteInitialDelay(DDGLite_ChannelB, &delaySeconds);
  delay = Picoseconds(static_cast<double>(delaySeconds) * 1e12);
  return STATUS_SUCCESS;
}

// Sets or clears one bit of channel B's control byte: clearing 0x01 in 0x11 leaves 0x10. The read
// and the write are separate device calls, so the caller must hold m_lock or a change made between
// them is lost.
void TDDGLiteControlInterface::ChangeOutputBit(unsigned char bit, bool set) {
  unsigned char control = 0;
  GetDDGLiteControlByte(DDGLite_ChannelB, &control);
  control = static_cast<unsigned char>(set ? (control | bit) : (control & ~bit));
  SetDDGLiteControlByte(DDGLite_ChannelB, control);
}

// Changes the enable bit without stopping the generator, unlike the time setters, which turn the
// global control off first.
unsigned int TDDGLiteControlInterface::SetDDGExternalOutputEnabled(uint32_t index, bool enabled) {
  if (index != 0) return STATUS_PARAM1_INVALID;
  TAutoKelvoCriticalSection lock(m_lock);
  ChangeOutputBit(kChannelEnable, enabled);
  return STATUS_SUCCESS;
}

unsigned int TDDGLiteControlInterface::GetDDGExternalOutputEnabled(uint32_t index, bool& enabled) {
  if (index != 0) return STATUS_PARAM1_INVALID;
  TAutoKelvoCriticalSection lock(m_lock);
  unsigned char control = 0;
  GetDDGLiteControlByte(DDGLite_ChannelB, &control);
  enabled = (control & kChannelEnable) != 0;
  return STATUS_SUCCESS;
}

unsigned int TDDGLiteControlInterface::SetDDGExternalOutputPolarity(uint32_t index,
                                                                    TDDGExtOutSetting::TTTLPolarity polarity) {
  if (index != 0) return STATUS_PARAM1_INVALID;
  TAutoKelvoCriticalSection lock(m_lock);
  // Negative sets the bit and any other value clears it, which matches the getter's two answers.
  ChangeOutputBit(kNegativePolarity, polarity == TDDGExtOutSetting::Negative);
  return STATUS_SUCCESS;
}

unsigned int TDDGLiteControlInterface::GetDDGExternalOutputPolarity(uint32_t index,
                                                                    TDDGExtOutSetting::TTTLPolarity& polarity) {
  if (index != 0) return STATUS_PARAM1_INVALID;
  TAutoKelvoCriticalSection lock(m_lock);
  // Starts at 0, so a read that leaves it unchanged is reported as positive polarity.
  unsigned char control = 0;
  GetDDGLiteControlByte(DDGLite_ChannelB, &control);
  polarity = (control & kNegativePolarity) != 0 ? TDDGExtOutSetting::Negative : TDDGExtOutSetting::Positive;
  return STATUS_SUCCESS;
}

// These options have no counterpart in this back end. The calls change nothing, and the getters
// leave their output variables unset.
unsigned int TDDGLiteControlInterface::SetExternalTriggerTermination(TICCDConfiguration::TTriggerTermination) {
  return STATUS_UNSUPPORTED;
}
unsigned int TDDGLiteControlInterface::GetExternalTriggerTermination(TICCDConfiguration::TTriggerTermination&) {
  return STATUS_UNSUPPORTED;
}
unsigned int TDDGLiteControlInterface::GetNumberDDGExternalOutputs(uint32_t& outputs) {
  outputs = 1;
  return STATUS_SUCCESS;
}
unsigned int TDDGLiteControlInterface::SetDDGExternalOutputStepEnable(uint32_t, bool) { return STATUS_UNSUPPORTED; }
unsigned int TDDGLiteControlInterface::GetDDGExternalOutputStepEnable(uint32_t, bool&) { return STATUS_UNSUPPORTED; }
unsigned int TDDGLiteControlInterface::SetDDGOpticalWidthEnabled(bool) { return STATUS_UNSUPPORTED; }
unsigned int TDDGLiteControlInterface::GetDDGOpticalWidthEnabled(bool&) { return STATUS_UNSUPPORTED; }

// Chooses the back end for a slot and answers a new object that the caller owns, or null when the
// slot is invalid or no generator applies. The slot is checked first because it indexes Critical
// and gNeedsUpload.
IDDGControlInterface* CreateDDGControlInterface(int slot, ICameraFamily& family, AcqData& acq) {
  if (!ValidSlot(slot)) return nullptr;
  // The order decides when more than one test would hold: the USB camera goes before the DDG Lite,
  // and SystemOperation is looked at only when neither is present. The USB back end gets no upload
  // flag, since its settings go into the configuration that its command generator reads.
  if (family.IsUSBGatrixPresent()) return new TUSBGatrixDDGControlInterface(acq, Critical[slot]);
  if (family.IsDDGLitePresent()) return new TDDGLiteControlInterface(Critical[slot], &gNeedsUpload[slot]);
  if (acq.SystemOperation == 5) return new TICCDClassicDDGControlInterface(acq, Critical[slot], &gNeedsUpload[slot]);
  return nullptr;
}
