// Intensifier settings of an image header, filled from the slot's intensifier
// configuration. Times are unsigned 64-bit picoseconds. The fields are the
// record: the export writers read them directly.
#ifndef KELVO_IMAGE_TICCDSAVE_H
#define KELVO_IMAGE_TICCDSAVE_H

#include <cstdint>
#include <istream>
#include <ostream>

class TICCDConfiguration;

class TICCDSave {
public:
  static constexpr int cmOutputs = 3;

  TICCDSave() { setDefaults(); }
  TICCDSave(const TICCDSave&) = default;
  TICCDSave& operator=(const TICCDSave&) = default;
  void setDefaults();

  // Copies gate, integrate-on-chip, external outputs and steps, and marks the
  // record as coming from a USB gated camera; the insertion delay and the
  // trigger fields are the caller's.
  void LoadICCDInfo(const TICCDConfiguration* configuration);

  void SetInsertionDelay(int delay) { InsertionDelay = delay; }
  void SetTriggerLevel(float level) { TriggerLevel = level; }
  void SetTriggerTermination(int termination) { TriggerTermination = termination; }
  void SetInvertTriggerSource(bool invert) { InvertTriggerSource = invert; }

  std::int32_t USBGatrix;
  std::int32_t GateMode;
  std::uint32_t MCPGain;
  std::int32_t InsertionDelay;
  std::int32_t Tessaline;
  std::uint64_t GateDelay;
  std::uint64_t GateWidth;
  std::int32_t IOC;
  std::uint32_t IOCPulses;
  std::uint64_t IOCPeriod;
  std::int32_t OutEnabled[cmOutputs];
  std::int32_t OutPolarity[cmOutputs];
  std::uint64_t OutDelay[cmOutputs];
  std::uint64_t OutWidth[cmOutputs];
  std::int32_t DelayStepMode;
  double DelayStepCoeff1;
  double DelayStepCoeff2;
  std::int32_t WidthStepMode;
  double WidthStepCoeff1;
  double WidthStepCoeff2;
  float TriggerLevel;
  std::int32_t TriggerTermination;
  bool InvertTriggerSource;

  friend std::ostream& operator<<(std::ostream& os, const TICCDSave& save);
  friend std::istream& operator>>(std::istream& is, TICCDSave& save);
};

#endif
