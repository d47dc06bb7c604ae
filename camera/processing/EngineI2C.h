// How the processing objects reach the camera's engine FPGA: a small injected
// interface, wired to the library's exported I2C calls by the camera slot and
// to a recording fake in tests. Every operation answers a camera-library
// status code (STATUS_SUCCESS on success). The device and register numbers
// are those of Ti2cAddress (I2cAddress.h).
#ifndef KELVO_ENGINE_I2C_H
#define KELVO_ENGINE_I2C_H

#include <cstdint>

#include "kelvostatus.h"

class IEngineI2C {
public:
  virtual ~IEngineI2C() = default;
  // Writes the bytes (a register number followed by its data) to a device.
  virtual unsigned int BurstWrite(uint8_t device, uint32_t count, const uint8_t* bytes) = 0;
  // Writes one register byte.
  virtual unsigned int Write(uint8_t device, uint8_t reg, uint8_t value) = 0;
  virtual unsigned int BurstRead(uint8_t device, uint32_t count, uint8_t* bytes) = 0;
  virtual unsigned int GetExternalBusStatus(bool& external) = 0;
  virtual unsigned int EnableExternalBus(bool external) = 0;
  // Hands the photon-counting switch and its two thresholds to the transport.
  virtual unsigned int SetTransportPhotonCounting(bool enable, int32_t lower, int32_t upper) = 0;
};

// Engine FPGA writes go over the internal bus: while one of these lives the
// external bus is switched off, and it is switched back on at the end when it
// was selected before.
class TInternalBusScope {
public:
  explicit TInternalBusScope(IEngineI2C& i2c) : m_i2c(i2c) {
    bool external = false;
    if (m_i2c.GetExternalBusStatus(external) == STATUS_SUCCESS && external) {
      m_i2c.EnableExternalBus(false);
      m_restore = true;
    }
  }
  ~TInternalBusScope() {
    if (m_restore) {
      m_i2c.EnableExternalBus(true);
    }
  }
  TInternalBusScope(const TInternalBusScope&) = delete;
  TInternalBusScope& operator=(const TInternalBusScope&) = delete;

private:
  IEngineI2C& m_i2c;
  bool m_restore = false;
};

#endif
