// A recording stand-in for the camera's I2C path: keeps every transfer and
// answers from a register file, with switches for failures.
#ifndef KELVO_RECORDING_I2C_H
#define KELVO_RECORDING_I2C_H

#include <cstring>
#include <map>
#include <vector>

#include "EngineI2C.h"

// Burst transfers share a register pointer: the first byte of a successful BurstWrite sets it and
// BurstRead answers from there. So {0x66, 0xE8, 0x03} followed by a two-byte read gives 0xE8,
// 0x03.
class TRecordingI2C : public IEngineI2C {
public:
  using Bytes = std::vector<uint8_t>;

  unsigned int BurstWrite(uint8_t device, uint32_t count, const uint8_t* bytes) override {
    Bytes b(bytes, bytes + count);
    writes.push_back(b);
    devices.push_back(device);
    // The attempt is already logged, but a failed write leaves pointer and registers as they were.
    if (failWrites) {
      return STATUS_USB_ERROR;
    }
    if (count >= 1) {
      pointer = b[0];
      if (count > 1) {
        registers[b[0]] = Bytes(b.begin() + 1, b.end());
      }
    }
    return STATUS_SUCCESS;
  }
  // Logged only: the value does not reach the register file, so BurstRead cannot return it.
  unsigned int Write(uint8_t device, uint8_t reg, uint8_t value) override {
    singleWrites.push_back({device, reg, value});
    return failWrites ? STATUS_USB_ERROR : STATUS_SUCCESS;
  }
  unsigned int BurstRead(uint8_t, uint32_t count, uint8_t* bytes) override {
    Bytes& r = registers[pointer];
    // Bytes beyond the stored ones read as 0 without corruption. A failing read fills the buffer
    // too.
    for (uint32_t i = 0; i < count; ++i) bytes[i] = i < r.size() ? static_cast<uint8_t>(r[i] ^ corruptRead) : 0;
    return failReads ? STATUS_USB_ERROR : STATUS_SUCCESS;
  }
  unsigned int GetExternalBusStatus(bool& ext) override {
    ext = external;
    return STATUS_SUCCESS;
  }
  unsigned int EnableExternalBus(bool on) override {
    busChanges.push_back(on);
    external = on;
    return STATUS_SUCCESS;
  }
  unsigned int SetTransportPhotonCounting(bool enable, int32_t lower, int32_t upper) override {
    transport.push_back({enable ? 1 : 0, lower, upper});
    return STATUS_SUCCESS;
  }

  std::vector<Bytes> writes;
  // Runs parallel to writes until a test clears only that.
  std::vector<uint8_t> devices;
  std::vector<Bytes> singleWrites;
  std::vector<bool> busChanges;
  std::vector<std::vector<int32_t>> transport;
  std::map<uint8_t, Bytes> registers;
  uint8_t pointer = 0;
  bool external = false;
  bool failWrites = false;
  bool failReads = false;
  // Mask applied to stored bytes on reading: 1 turns 0xE8 into 0xE9.
  uint8_t corruptRead = 0;
};

inline std::vector<uint8_t> FloatMessage(uint8_t reg, float v) {
  std::vector<uint8_t> m(5);
  m[0] = reg;
  std::memcpy(&m[1], &v, 4);
  return m;
}

#endif
