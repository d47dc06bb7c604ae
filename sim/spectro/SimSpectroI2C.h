// The simulated spectrograph bus behind the camera's bus interface, as the
// spectrograph code is handed it.
#ifndef KELVO_SIM_SPECTRO_SIMSPECTROI2C_H
#define KELVO_SIM_SPECTRO_SIMSPECTROI2C_H

#include "I2CInterface.h"
#include "SimSpectroBus.h"

namespace spectrosim {

// Hands each of the four bus calls to the simulated bus with its arguments unchanged and returns
// the bus's status as it is, so injected failures reach the caller too. It keeps no state of its
// own, and tests can inspect the same bus object directly.
class SimSpectroI2C : public TI2CInterface {
 public:
  explicit SimSpectroI2C(SimSpectroBus& bus) : mBus(bus) {}
  unsigned int Write(unsigned char address, unsigned char reg, unsigned char value) override {
    return mBus.Write(address, reg, value);
  }
  unsigned int Read(unsigned char address, unsigned char reg, unsigned char* value) override {
    return mBus.Read(address, reg, value);
  }
  unsigned int BurstWrite(unsigned char address, long count, const unsigned char* data) override {
    return mBus.BurstWrite(address, count, data);
  }
  unsigned int BurstRead(unsigned char address, long count, unsigned char* data) override {
    return mBus.BurstRead(address, count, data);
  }

 private:
  // Not owned; the bus must outlive this adapter.
  SimSpectroBus& mBus;
};

}  // namespace spectrosim

#endif
