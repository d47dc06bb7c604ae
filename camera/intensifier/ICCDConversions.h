// Conversions between the integer codes of the exported intensifier calls and
// the enumerations of the intensifier settings model. The helpers that turn a
// code into an enumeration answer 0 and write the output for a valid code, and
// -1 with the output untouched otherwise.
#ifndef KELVO_ICCD_CONVERSIONS_H
#define KELVO_ICCD_CONVERSIONS_H

#include <cstdint>

#include "ICCDConfiguration.h"

// KT_DDGLiteChannelId, the DDG Lite channels of the exported calls.
#include "kelvo.h"

bool IsValidGateMode(uint32_t code);
int IndexToGateMode(int32_t index, TGaterSetting::TGateMode& mode);
int GateModeToIndex(TGaterSetting::TGateMode mode, int32_t& index);
int IndexToTTLPolarity(uint32_t index, TDDGExtOutSetting::TTTLPolarity& polarity);
int TTLPolarityToIndex(TDDGExtOutSetting::TTTLPolarity polarity, uint32_t& index);
int IndexToTermination(uint32_t index, TICCDConfiguration::TTriggerTermination& termination);
int TerminationToIndex(TICCDConfiguration::TTriggerTermination termination, uint32_t& index);
bool IsValidStepMode(uint32_t code);
int IndexToStepMode(uint32_t index, TDDGStepSetting::TStepMode& mode);
int StepModeToIndex(TDDGStepSetting::TStepMode mode, uint32_t& index);
// The caller has checked that the identifier is one of the three channels.
uint32_t DDGLiteChannelToIndex(KT_DDGLiteChannelId channel);

#endif
