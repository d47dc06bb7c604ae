// The processing objects' way to the engine FPGA (IEngineI2C) over the slot's
// controller: transfers go to the bus the slot's exported I2C calls use (the
// external one while the slot's external-bus flag is set), the photon
// counting thresholds to the transport.
#ifndef KELVO_CONTROLLER_MICROENGINEI2C_H
#define KELVO_CONTROLLER_MICROENGINEI2C_H

#include "EngineI2C.h"

class Micro;

class TMicroEngineI2C : public IEngineI2C {
 public:
  explicit TMicroEngineI2C(Micro& controller) : mMicro(controller) {}
  unsigned int BurstWrite(uint8_t device, uint32_t count, const uint8_t* bytes) override;
  unsigned int Write(uint8_t device, uint8_t reg, uint8_t value) override;
  unsigned int BurstRead(uint8_t device, uint32_t count, uint8_t* bytes) override;
  unsigned int GetExternalBusStatus(bool& external) override;
  unsigned int EnableExternalBus(bool external) override;
  unsigned int SetTransportPhotonCounting(bool enable, int32_t lower, int32_t upper) override;

 private:
  bool External();
  Micro& mMicro;
};

#endif
