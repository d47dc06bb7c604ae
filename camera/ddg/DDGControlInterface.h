// The one door of a gated slot's delay generator. Every gated camera slot
// owns one back end derived from IDDGControlInterface (gDDGControlInterface
// of SlotState.h); the exported gate, external-output, trigger-termination
// and optical-width calls reach the hardware only through it, so one set of
// calls serves the PCI gated camera, the USB gated camera and the USB
// intensified cameras with the DDG Lite pulse generator.
//
// Times are unsigned 64-bit picoseconds. Every operation answers a status
// code of kelvostatus.h: STATUS_SUCCESS, STATUS_PARAM1_INVALID for an output
// index the back end does not have, STATUS_UNSUPPORTED for an operation its
// hardware lacks (nothing changed).
#ifndef KELVO_DDG_DDGCONTROLINTERFACE_H
#define KELVO_DDG_DDGCONTROLINTERFACE_H

#include <cstdint>

#include "ICCDConfiguration.h"

class ICommandGenerator;

class IDDGControlInterface {
 public:
  virtual ~IDDGControlInterface() = default;

  virtual unsigned int SetDDGGateTime(uint64_t delay, uint64_t width) = 0;
  virtual unsigned int SetDDGExternalOutputTime(uint32_t index, uint64_t delay, uint64_t width) = 0;
  virtual unsigned int GetDDGGateTime(uint64_t& delay, uint64_t& width) = 0;
  virtual unsigned int GetDDGExternalOutputTime(uint32_t index, uint64_t& delay, uint64_t& width) = 0;
  virtual unsigned int SetDDGExternalOutputEnabled(uint32_t index, bool enabled) = 0;
  virtual unsigned int GetDDGExternalOutputEnabled(uint32_t index, bool& enabled) = 0;
  virtual unsigned int SetDDGExternalOutputPolarity(uint32_t index, TDDGExtOutSetting::TTTLPolarity polarity) = 0;
  virtual unsigned int GetDDGExternalOutputPolarity(uint32_t index, TDDGExtOutSetting::TTTLPolarity& polarity) = 0;
  virtual unsigned int SetExternalTriggerTermination(TICCDConfiguration::TTriggerTermination termination) = 0;
  virtual unsigned int GetExternalTriggerTermination(TICCDConfiguration::TTriggerTermination& termination) = 0;
  virtual unsigned int GetNumberDDGExternalOutputs(uint32_t& outputs) = 0;
  virtual unsigned int SetDDGExternalOutputStepEnable(uint32_t index, bool enabled) = 0;
  virtual unsigned int GetDDGExternalOutputStepEnable(uint32_t index, bool& enabled) = 0;
  virtual unsigned int SetDDGOpticalWidthEnabled(bool enabled) = 0;
  virtual unsigned int GetDDGOpticalWidthEnabled(bool& enabled) = 0;
  // The back end's command-text writer; null when its delay generator is
  // not programmed with text (the PCI gated camera, the DDG Lite).
  virtual ICommandGenerator* GetCommandGenerator() = 0;
};

#endif
