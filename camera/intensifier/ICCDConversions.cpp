/*
 * Turns integer codes into the enumerations of the intensifier settings by a range check and a
 * cast, and turns them back by a cast. The casts work because each enumerator carries the same
 * number as its code. Polarity and termination share one pair of templates, which check both ways;
 * gate and step modes are checked only on the way in.
 */
#include "ICCDConversions.h"

bool IsValidGateMode(uint32_t code) { return code <= 5; }

int IndexToGateMode(int32_t index, TGaterSetting::TGateMode& mode) {
  // The sign is tested before the cast, which would turn -1 into 4294967295.
  if (index < 0 || !IsValidGateMode(static_cast<uint32_t>(index))) {
    return -1;
  }
  mode = static_cast<TGaterSetting::TGateMode>(index);
  return 0;
}

int GateModeToIndex(TGaterSetting::TGateMode mode, int32_t& index) {
  index = static_cast<int32_t>(mode);
  return 0;
}

// The two-valued codes (polarity, termination) map 0 and 1 onto themselves.
template <typename E>
static int TwoValuedToEnum(uint32_t index, E& out) {
  if (index > 1) {
    return -1;
  }
  out = static_cast<E>(index);
  return 0;
}

template <typename E>
static int TwoValuedToIndex(E value, uint32_t& index) {
  // An enumeration object can hold a number that has no enumerator, such as 3, so the value is
  // checked before index is written.
  const int32_t v = static_cast<int32_t>(value);
  if (v != 0 && v != 1) {
    return -1;
  }
  index = static_cast<uint32_t>(v);
  return 0;
}

int IndexToTTLPolarity(uint32_t index, TDDGExtOutSetting::TTTLPolarity& polarity) {
  return TwoValuedToEnum(index, polarity);
}

int TTLPolarityToIndex(TDDGExtOutSetting::TTTLPolarity polarity, uint32_t& index) {
  return TwoValuedToIndex(polarity, index);
}

int IndexToTermination(uint32_t index, TICCDConfiguration::TTriggerTermination& termination) {
  return TwoValuedToEnum(index, termination);
}

int TerminationToIndex(TICCDConfiguration::TTriggerTermination termination, uint32_t& index) {
  return TwoValuedToIndex(termination, index);
}

// The codes have a gap: 100 is NoStep, while 4 to 99 are refused.
bool IsValidStepMode(uint32_t code) { return code <= 3 || code == 100; }

int IndexToStepMode(uint32_t index, TDDGStepSetting::TStepMode& mode) {
  if (!IsValidStepMode(index)) {
    return -1;
  }
  mode = static_cast<TDDGStepSetting::TStepMode>(index);
  return 0;
}

int StepModeToIndex(TDDGStepSetting::TStepMode mode, uint32_t& index) {
  index = static_cast<uint32_t>(mode);
  return 0;
}

uint32_t DDGLiteChannelToIndex(KT_DDGLiteChannelId channel) {
  // Identifiers count up from 0x40000000, so 0x40000002 gives 2; a smaller one would wrap to a
  // huge index.
  return static_cast<uint32_t>(channel) - 0x40000000u;
}
