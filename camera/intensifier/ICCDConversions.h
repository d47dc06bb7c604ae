// Conversions between the integer codes of the exported intensifier calls and
// the enumerations of the intensifier settings model. The helpers that turn a
// code into an enumeration answer 0 and write the output for a valid code, and
// -1 with the output untouched otherwise.
#ifndef KELVO_ICCD_CONVERSIONS_H
#define KELVO_ICCD_CONVERSIONS_H

#include <cstdint>

#include "ICCDConfiguration.h"

#ifndef KT_DDGLITE_CHANNEL_ID_DEFINED
#define KT_DDGLITE_CHANNEL_ID_DEFINED
// Channel identifiers of the DDG Lite pulse generator in the exported calls.
typedef enum {
  DDGLite_ChannelA = 0x40000000,
  DDGLite_ChannelB = 0x40000001,
  DDGLite_ChannelC = 0x40000002
} KT_DDGLiteChannelId;
#endif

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
