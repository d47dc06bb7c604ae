#include "SimI2CBus.h"

#include <algorithm>
#include <cstring>

namespace usbsim {

namespace {
constexpr size_t kMaxEeprom = 1u << 20;
}

size_t EngineRegisterWidth(uint8_t reg) {
  switch (reg) {
    case 0xF6: return 4;   // exposure scale
    case 0xF7: return 16;  // ring exposure / soft-trigger test word
    case 0x63: return 32;  // pixel defect table
    default: return 1;
  }
}

void SimI2CDevice::Store(uint8_t reg, const uint8_t* data, size_t length) {
  auto it = wide.find(reg);
  if (it != wide.end()) {
    auto& word = it->second;
    std::copy_n(data, std::min(length, word.size()), word.begin());
    return;
  }
  for (size_t i = 0; i < length; ++i) registers[static_cast<uint8_t>(reg + i)] = data[i];
}

void SimI2CDevice::Load(uint8_t reg, uint8_t* out, size_t length) const {
  auto it = wide.find(reg);
  if (it != wide.end()) {
    std::memset(out, 0, length);
    std::copy_n(it->second.begin(), std::min(length, it->second.size()), out);
    return;
  }
  for (size_t i = 0; i < length; ++i) out[i] = registers[static_cast<uint8_t>(reg + i)];
}

void SimI2CDevice::EepromWrite(uint32_t offset, const uint8_t* data, size_t length) {
  // A request without data (the configuration programming's begin and end)
  // comes with no buffer at all.
  if (offset >= kMaxEeprom || length == 0) return;
  length = std::min<size_t>(length, kMaxEeprom - offset);
  if (eeprom.size() < offset + length) eeprom.resize(offset + length, 0xFF);
  std::memcpy(eeprom.data() + offset, data, length);
}

void SimI2CDevice::EepromRead(uint32_t offset, uint8_t* out, size_t length) const {
  for (size_t i = 0; i < length; ++i) {
    size_t at = static_cast<size_t>(offset) + i;
    out[i] = at < eeprom.size() ? eeprom[at] : 0xFF;
  }
}

SimI2CDevice& SimI2CBus::Device(uint8_t address) {
  auto it = mDevices.find(address);
  if (it != mDevices.end()) return it->second;
  SimI2CDevice& device = mDevices[address];
  if (address == kEngineFPGA) {
    for (uint8_t reg : {uint8_t{0xF6}, uint8_t{0xF7}, uint8_t{0x63}})
      device.wide[reg].assign(EngineRegisterWidth(reg), 0);
  }
  return device;
}

bool SimI2CBus::Write(uint8_t address, const uint8_t* data, size_t length) {
  SimI2CDevice& device = Device(address);
  if (device.nakCount != 0 || length == 0) {
    if (device.nakCount > 0) --device.nakCount;
    lastAcknowledged = false;
    return false;
  }
  device.pointer = data[0];
  if (length > 1) {
    device.Store(data[0], data + 1, length - 1);
    ++device.writeCount;
  }
  lastAcknowledged = true;
  return true;
}

uint8_t SimI2CBus::ReadRegister(uint8_t address, uint8_t reg) {
  uint8_t value = 0;
  Device(address).Load(reg, &value, 1);
  return value;
}

void SimI2CBus::BurstRead(uint8_t address, uint8_t* out, size_t length) {
  SimI2CDevice& device = Device(address);
  device.Load(device.pointer, out, length);
}

}  // namespace usbsim
