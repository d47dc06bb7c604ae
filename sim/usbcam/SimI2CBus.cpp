/*
 * Answers the I2C requests of a simulated camera. Write, ReadRegister and BurstRead look first for
 * a device in the outside map, and only then turn to the attached thermal head and the bus's own
 * devices, which Device creates on demand. A write leaves a register pointer or memory address
 * behind, and a later burst read starts from it. Register writes are stored first and then shown
 * to the hooks for the sequencer, timing chip, DACs, test pattern and delay generators, which work
 * on the stored values.
 */
#include "SimI2CBus.h"

#include "SimThermalHead.h"

#include <algorithm>
#include <cstring>

#include "SimTimingChip.h"
#include "SimAnalogueHead.h"
#include "SimTestPattern.h"

namespace usbsim {

namespace {
constexpr size_t kMaxEeprom = 1u << 20;
}

size_t EngineRegisterWidth(uint8_t reg) {
  switch (reg) {
    case 0xC7: return 2;   // damage-warning threshold
    case 0xF2: return 4;   // image size: width and height
    case 0xF3: return 9;   // minimum external exposure
    case 0xF4: return 4;   // delay scale
    case 0xF5: return 64;  // delay per ring exposure
    case 0xF6: return 4;   // exposure scale
    case 0xF7: return 64;  // ring exposure / soft-trigger test word
    case 0x63: return 32;  // pixel defect table
    case 0x8B: case 0x94: return 2;  // digital offsets of the two ADCs
    case 0x66: case 0x67: case 0x68: case 0x69: return 2;  // photon-counting thresholds
    case 0x6B: case 0x6C: return 2;  // photon-counting test ramp minimum and maximum
    case 0xEA: case 0xEB: return 256;  // sensor compensation coefficients, 16 ports x 4 floats
    // DDG Lite 32-bit registers of channels A to C.
    case 0xAB: case 0xAC: case 0xAD: case 0xAE:
    case 0xB0: case 0xB1: case 0xB2: case 0xB3:
    case 0xB5: case 0xB6: case 0xB7: case 0xB8: return 4;
    // The delay generator's mailbox: packet, reply and 16-bit counts.
    case 0xDC: return 256;
    case 0xDD: return 62;
    case 0xDE: case 0xE1: case 0xE2: case 0xE3: return 2;
    default: return 1;
  }
}

namespace {

// The older sequencer's loop blocks: first register, strobe register and
// the registers a row fills.
struct LoopBlockRegisters {
  uint8_t first, strobe, width;
};
constexpr LoopBlockRegisters kLoopBlocks[5] = {{7, 34, 4}, {11, 37, 5}, {16, 20, 4}, {21, 25, 4}, {28, 32, 4}};
constexpr uint8_t kPatternCommit = 0x26;

void SequencerCommit(SimI2CDevice& engine, uint8_t reg) {
  if (reg == kPatternCommit) {
    engine.sequencerRows[0].emplace_back(engine.registers.begin() + 1, engine.registers.begin() + 7);
    return;
  }
  // Block 0, for example, copies registers 7 to 10 into sequencerRows[1] when register 34 is
  // written.
  for (int b = 0; b < 5; ++b) {
    const LoopBlockRegisters& block = kLoopBlocks[b];
    if (reg == block.strobe)
      engine.sequencerRows[b + 1].emplace_back(engine.registers.begin() + block.first,
                                               engine.registers.begin() + block.first + block.width);
  }
}

}  // namespace

void SimI2CDevice::Store(uint8_t reg, const uint8_t* data, size_t length) {
  // A wide register takes all the bytes itself: those beyond its width are dropped, and a short
  // write leaves the rest of the word as it was. Any other register passes the surplus on to its
  // successors, wrapping from 0xFF to 0x00.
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
    // Bytes asked for beyond the register's width read as zero.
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
  // A gap between the old end and the offset is filled with 0xFF, the value of a blank cell.
  if (eeprom.size() < offset + length) eeprom.resize(offset + length, 0xFF);
  std::memcpy(eeprom.data() + offset, data, length);
  // Only cells covered by this write are inverted; touching the others would flip their earlier
  // bytes back.
  for (uint32_t cell : weakCells)
    if (cell >= offset && cell - offset < length) eeprom[cell] = static_cast<uint8_t>(~eeprom[cell]);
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
  // References into a std::map survive later insertions, so a caller may hold one device while
  // another is created, as the write guard in Write does.
  SimI2CDevice& device = mDevices[address];
  if (address == kEngineFPGA) {
    // The counter is an int because a uint8_t could never reach 256 and the loop would not end.
    for (int reg = 0; reg < 256; ++reg) {
      const size_t width = EngineRegisterWidth(static_cast<uint8_t>(reg));
      if (width > 1) device.wide[static_cast<uint8_t>(reg)].assign(width, 0);
    }
  }
  if (address == kTimingChip) TimingChipCreated(device);
  device.ttlPort = address == kTTLPortMirela || address == kTTLPort;
  return device;
}

bool SimI2CBus::Write(uint8_t address, const uint8_t* data, size_t length) {
  auto other = outside.find(address);
  if (other != outside.end()) {
    // The outside device's write call reports an acknowledgement with 0.
    lastAcknowledged = other->second.write(other->second.context, data, static_cast<unsigned>(length)) == 0;
    return lastAcknowledged;
  }
  SimI2CDevice& device = Device(address);
  // A positive count is used up one write at a time, while a negative one never changes and
  // refuses for good. Refusing empty writes here also makes data[0] valid further down.
  if (device.nakCount != 0 || length == 0) {
    if (device.nakCount > 0) --device.nakCount;
    lastAcknowledged = false;
    return false;
  }
  // A lone register number still passes, so a refused register can be selected for reading.
  if (length > 1 && device.refusedRegisters.count(data[0]) != 0) {
    lastAcknowledged = false;
    return false;
  }
  // The limit is the number of address bytes, two or one, so a write that only sets the address
  // passes without the enable.
  if (device.writeGuarded && length > (device.wordAddressed ? 2u : 1u) &&
      Device(kEngineFPGA).registers[kEepromWriteEnable] != 1) {
    lastAcknowledged = false;
    return false;
  }
  lastAcknowledged = true;
  if (device.wordAddressed) {
    if (length >= 2) device.memoryAddress = static_cast<uint16_t>(data[0] << 8 | data[1]);
    if (length > 2) {
      device.EepromWrite(device.memoryAddress, data + 2, length - 2);
      // The address is kept to 16 bits: two bytes written at 0xFFFF leave it at 0x0001.
      device.memoryAddress = static_cast<uint16_t>(device.memoryAddress + (length - 2));
      ++device.writeCount;
    }
    return true;
  }
  if (thermal != nullptr && thermal->Write(*this, address, data, length)) return true;
  if (device.ttlPort) {
    device.ttlOutputs = data[length - 1];
    ++device.writeCount;
    return true;
  }
  device.pointer = data[0];
  if (length > 1) {
    device.Store(data[0], data + 1, length - 1);
    // The uint8_t difference follows a write that wraps: three bytes from 0xFE cover 0xFE, 0xFF
    // and 0x00, and cell 0x00 gives 2, which is below 3.
    for (uint32_t cell : device.weakCells)
      if (cell < 256 && static_cast<uint8_t>(cell - data[0]) < length - 1)
        device.registers[cell] = static_cast<uint8_t>(~device.registers[cell]);
    ++device.writeCount;
    if (address == kEngineFPGA) SequencerCommit(device, data[0]);
    if (address == kTimingChip) TimingChipWritten(device, data, length);
    AnalogueHeadWrite(device, address, data, length);
    if (address == kEngineFPGA) TestPatternWritten(device, data, length);
    // The delay generator is told of each register in ascending order, so one long write from 0x01
    // to 0x07 sets a command, its operand and executes it. All the bytes are already stored by
    // then.
    if (address == kEngineFPGA)
      for (size_t i = 1; i < length; ++i) delayGenerator.Observe(device, static_cast<uint8_t>(data[0] + i - 1));
    if (address == kEngineFPGA) mailbox.Written(device, data[0]);
  }
  lastAcknowledged = true;
  return true;
}

uint8_t SimI2CBus::ReadRegister(uint8_t address, uint8_t reg) {
  uint8_t value = 0;
  auto other = outside.find(address);
  if (other != outside.end()) {
    other->second.read(other->second.context, reg, &value);
    return value;
  }
  if (thermal != nullptr && thermal->ReadRegister(*this, address, reg, &value)) return value;
  SimI2CDevice& device = Device(address);
  if (device.ttlPort) return device.ttlInputs;
  if (device.wordAddressed) {
    device.EepromRead(device.memoryAddress, &value, 1);
    device.memoryAddress = static_cast<uint16_t>(device.memoryAddress + 1);
    return value;
  }
  // Comes before the value is fetched, so the read that ends the calibration also shows the done
  // bit. It counts even when a queued reading answers instead.
  AnalogueHeadRead(device, address, reg);
  auto queued = device.readings.find(reg);
  if (queued != device.readings.end() && !queued->second.empty()) {
    value = queued->second.front();
    queued->second.pop_front();
    return value;
  }
  // For a wide register this gives its first byte.
  device.Load(reg, &value, 1);
  if (address == kTimingChip) value = TimingChipRead(device, reg, value);
  // Other devices keep their pointer, so a register read does not move where the next burst read
  // starts.
  if (device.sequentialRead) device.pointer = static_cast<uint8_t>(reg + 1);
  return value;
}

bool SimI2CBus::ReadRefused(uint8_t address) const {
  // A device without a read_refused call never refuses.
  auto other = outside.find(address);
  return other != outside.end() && other->second.read_refused != nullptr &&
         other->second.read_refused(other->second.context) != 0;
}

bool SimI2CBus::OutsideMemoryRequest(uint8_t address, uint16_t offset, bool in, uint8_t* data, size_t length,
                                     bool* stalled) {
  auto other = outside.find(address);
  if (other == outside.end()) return false;
  const usbsim_i2c_device& device = other->second;
  *stalled = false;
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset & 0xFF)};
  if (in) {
    // Asked before the offset is sent, so a stalled read leaves the device's address and
    // lastAcknowledged alone.
    if (ReadRefused(address)) {
      *stalled = true;
      return true;
    }
    lastAcknowledged = device.write(device.context, bytes.data(), 2) == 0;
    device.burst_read(device.context, data, static_cast<unsigned>(length));
    return true;
  }
  // The offset goes high byte first: data for 0x1234 is sent as 0x12, 0x34, data.
  bytes.insert(bytes.end(), data, data + length);
  lastAcknowledged = device.write(device.context, bytes.data(), static_cast<unsigned>(bytes.size())) == 0;
  return true;
}

void SimI2CBus::BurstRead(uint8_t address, uint8_t* out, size_t length) {
  auto other = outside.find(address);
  if (other != outside.end()) {
    other->second.burst_read(other->second.context, out, static_cast<unsigned>(length));
    return;
  }
  if (thermal != nullptr && thermal->BurstRead(*this, address, out, length)) return;
  SimI2CDevice& device = Device(address);
  if (device.ttlPort) {
    std::fill(out, out + length, device.ttlInputs);
    return;
  }
  if (device.wordAddressed) {
    device.EepromRead(device.memoryAddress, out, length);
    device.memoryAddress = static_cast<uint16_t>(device.memoryAddress + length);
    return;
  }
  // A burst counts as one calibration read whatever its length, and only when it starts at the
  // calibration's register.
  AnalogueHeadRead(device, address, device.pointer);
  // The pointer stays put, so repeating the burst reads the same registers again.
  device.Load(device.pointer, out, length);
  if (length > 0 && device.readBackMismatch.count(device.pointer) != 0) out[0] = static_cast<uint8_t>(~out[0]);
}

}  // namespace usbsim
