// The three delay-generator back ends behind IDDGControlInterface.
//
// Each owns a recursive lock of its own, held around every operation that
// touches stored values. It is built from the slot's Critical but shares
// nothing with it: a back end never takes the slot's lock.
#ifndef KELVO_DDG_DDGBACKENDS_H
#define KELVO_DDG_DDGBACKENDS_H

#include <atomic>
#include <cstdint>

#include "DDGControlInterface.h"
#include "HighlandT564CommandGenerator.h"
#include "KelvoCriticalSection.h"

class AcqData;
class ICameraFamily;

// The PCI gated camera: the gate and output times go into the classic
// timing fields of AcqData (T0 ns, T1 and T2 ps) and the slot is marked for
// upload; the controller programs them at the next preparation.
class TICCDClassicDDGControlInterface : public IDDGControlInterface {
 public:
  TICCDClassicDDGControlInterface(AcqData& acq, KelvoUtility::TKelvoCriticalSection& slotCritical,
                                  std::atomic<uint8_t>* needsUpload);

  unsigned int SetDDGGateTime(uint64_t delay, uint64_t width) override;
  unsigned int SetDDGExternalOutputTime(uint32_t index, uint64_t delay, uint64_t width) override;
  unsigned int GetDDGGateTime(uint64_t& delay, uint64_t& width) override;
  unsigned int GetDDGExternalOutputTime(uint32_t index, uint64_t& delay, uint64_t& width) override;
  unsigned int SetDDGExternalOutputEnabled(uint32_t index, bool enabled) override;
  unsigned int GetDDGExternalOutputEnabled(uint32_t index, bool& enabled) override;
  unsigned int SetDDGExternalOutputPolarity(uint32_t index, TDDGExtOutSetting::TTTLPolarity polarity) override;
  unsigned int GetDDGExternalOutputPolarity(uint32_t index, TDDGExtOutSetting::TTTLPolarity& polarity) override;
  unsigned int SetExternalTriggerTermination(TICCDConfiguration::TTriggerTermination termination) override;
  unsigned int GetExternalTriggerTermination(TICCDConfiguration::TTriggerTermination& termination) override;
  unsigned int GetNumberDDGExternalOutputs(uint32_t& outputs) override;
  unsigned int SetDDGExternalOutputStepEnable(uint32_t index, bool enabled) override;
  unsigned int GetDDGExternalOutputStepEnable(uint32_t index, bool& enabled) override;
  unsigned int SetDDGOpticalWidthEnabled(bool enabled) override;
  unsigned int GetDDGOpticalWidthEnabled(bool& enabled) override;
  ICommandGenerator* GetCommandGenerator() override { return nullptr; }

 private:
  KelvoUtility::TKelvoCriticalSection m_lock;
  std::atomic<uint8_t>* mp_needsUpload;
  AcqData& m_acq;
};

// The USB gated camera: every setting lives in the slot's
// TICCDConfiguration; the T564 text made from it reaches the camera when
// the intensifier is prepared and during stepped series. Times are floored
// to 10 ps and held within the delay generator's range, never refused.
class TUSBGatrixDDGControlInterface : public IDDGControlInterface {
 public:
  TUSBGatrixDDGControlInterface(AcqData& acq, KelvoUtility::TKelvoCriticalSection& slotCritical);

  unsigned int SetDDGGateTime(uint64_t delay, uint64_t width) override;
  unsigned int SetDDGExternalOutputTime(uint32_t index, uint64_t delay, uint64_t width) override;
  unsigned int GetDDGGateTime(uint64_t& delay, uint64_t& width) override;
  unsigned int GetDDGExternalOutputTime(uint32_t index, uint64_t& delay, uint64_t& width) override;
  unsigned int SetDDGExternalOutputEnabled(uint32_t index, bool enabled) override;
  unsigned int GetDDGExternalOutputEnabled(uint32_t index, bool& enabled) override;
  unsigned int SetDDGExternalOutputPolarity(uint32_t index, TDDGExtOutSetting::TTTLPolarity polarity) override;
  unsigned int GetDDGExternalOutputPolarity(uint32_t index, TDDGExtOutSetting::TTTLPolarity& polarity) override;
  unsigned int SetExternalTriggerTermination(TICCDConfiguration::TTriggerTermination termination) override;
  unsigned int GetExternalTriggerTermination(TICCDConfiguration::TTriggerTermination& termination) override;
  unsigned int GetNumberDDGExternalOutputs(uint32_t& outputs) override;
  unsigned int SetDDGExternalOutputStepEnable(uint32_t index, bool enabled) override;
  unsigned int GetDDGExternalOutputStepEnable(uint32_t index, bool& enabled) override;
  unsigned int SetDDGOpticalWidthEnabled(bool enabled) override;
  unsigned int GetDDGOpticalWidthEnabled(bool& enabled) override;
  ICommandGenerator* GetCommandGenerator() override { return &m_generator; }

  // Floors both times to 10 ps, holds the delay at 10 s at most and the
  // width within [minimum, maximum].
  static void Validate(uint64_t& delay, uint64_t& width, uint64_t minimum, uint64_t maximum);

 private:
  bool ValidIndex(uint32_t index) const;

  KelvoUtility::TKelvoCriticalSection m_lock;
  TICCDConfiguration* mp_config;
  THighlandT564CommandGenerator m_generator;
};

// USB intensified cameras with the DDG Lite pulse generator: the gate is
// channel A, the one external output channel B, programmed through the
// exported DDG Lite calls on the current slot.
class TDDGLiteControlInterface : public IDDGControlInterface {
 public:
  TDDGLiteControlInterface(KelvoUtility::TKelvoCriticalSection& slotCritical, std::atomic<uint8_t>* needsUpload);

  unsigned int SetDDGGateTime(uint64_t delay, uint64_t width) override;
  unsigned int SetDDGExternalOutputTime(uint32_t index, uint64_t delay, uint64_t width) override;
  unsigned int GetDDGGateTime(uint64_t& delay, uint64_t& width) override;
  unsigned int GetDDGExternalOutputTime(uint32_t index, uint64_t& delay, uint64_t& width) override;
  unsigned int SetDDGExternalOutputEnabled(uint32_t index, bool enabled) override;
  unsigned int GetDDGExternalOutputEnabled(uint32_t index, bool& enabled) override;
  unsigned int SetDDGExternalOutputPolarity(uint32_t index, TDDGExtOutSetting::TTTLPolarity polarity) override;
  unsigned int GetDDGExternalOutputPolarity(uint32_t index, TDDGExtOutSetting::TTTLPolarity& polarity) override;
  unsigned int SetExternalTriggerTermination(TICCDConfiguration::TTriggerTermination termination) override;
  unsigned int GetExternalTriggerTermination(TICCDConfiguration::TTriggerTermination& termination) override;
  unsigned int GetNumberDDGExternalOutputs(uint32_t& outputs) override;
  unsigned int SetDDGExternalOutputStepEnable(uint32_t index, bool enabled) override;
  unsigned int GetDDGExternalOutputStepEnable(uint32_t index, bool& enabled) override;
  unsigned int SetDDGOpticalWidthEnabled(bool enabled) override;
  unsigned int GetDDGOpticalWidthEnabled(bool& enabled) override;
  ICommandGenerator* GetCommandGenerator() override { return nullptr; }

 private:
  // Reads channel B's stored control byte (0 when the read fails), changes
  // bit and writes the byte back.
  void ChangeOutputBit(unsigned char bit, bool set);

  KelvoUtility::TKelvoCriticalSection m_lock;
};

// The back end a slot's initialisation gives its camera, in this order of
// choice: the USB gated camera's, the DDG Lite's, the classic one for the
// system operation 5 (the PCI gated camera); null for a camera without a
// delay generator. Built on the slot's lock and upload flag.
IDDGControlInterface* CreateDDGControlInterface(int slot, ICameraFamily& family, AcqData& acq);

#endif
