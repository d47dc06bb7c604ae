// How the processing objects reach the camera's engine FPGA: a small injected
// interface, wired to the library's exported I2C calls by the camera slot and
// to a recording fake in tests. Every operation answers a camera-library
// status code (20002 on success).
#ifndef KELVO_ENGINE_I2C_H
#define KELVO_ENGINE_I2C_H

#include <cstdint>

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

// Names of the engine FPGA and of the registers the processing objects write.
namespace EngineRegister {
constexpr uint8_t EngineFPGA = 0x70;
constexpr uint8_t USBPhotonCountingMin = 0x66;
constexpr uint8_t USBPhotonCounting = 0x6A;
constexpr uint8_t CountConvertMode = 0x6E;
constexpr uint8_t LevelAboveThreshold = 0x6F;
constexpr uint8_t MedianThreshold = 0x70;
constexpr uint8_t CountConvertSensitivity = 0x71;
constexpr uint8_t CountConvertEMGain = 0x72;
constexpr uint8_t CountConvertQE = 0x73;
constexpr uint8_t IQRThreshold = 0x74;
constexpr uint8_t AcqCtrlReg = 0xBB;
constexpr uint8_t FilterSelect = 0xF0;
}  // namespace EngineRegister

namespace EngineStatus {
constexpr unsigned int Success = 20002;
constexpr unsigned int RequestFailed = 20001;
constexpr unsigned int Param1Invalid = 20066;
}  // namespace EngineStatus

// Engine FPGA writes go over the internal bus: while one of these lives the
// external bus is switched off, and it is switched back on at the end when it
// was selected before.
class TInternalBusScope {
public:
  explicit TInternalBusScope(IEngineI2C& i2c) : m_i2c(i2c) {
    bool external = false;
    if (m_i2c.GetExternalBusStatus(external) == EngineStatus::Success && external) {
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
