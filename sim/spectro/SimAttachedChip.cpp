/*
 * Register writes, bursts and port bytes end in the same few state changes: bytes land in the
 * EEPROM image, a motor steps, or the grating turret turns. A motor is set up by writes to the
 * control chip and moves inside the write to its start register, so the whole move is over when
 * that call returns. Reads derive the sensor lines from the motor positions at that moment. A
 * burst read of the port lines carries no port number, so an earlier command has to select the
 * port.
 */
#include "SimAttachedChip.h"

#include <cstring>

namespace spectrosim {

namespace {

constexpr uint8_t kPaged = 0x68, kSingle = 0x53, kWriteEnable = 0x6F;
constexpr uint8_t kChip = 16, kStatusDevice = 17;
constexpr int kBlock[2] = {1, 21};
constexpr int kClear[2] = {17, 37};
constexpr int kHalve[2] = {13, 33};
constexpr int kDirection[2] = {14, 34};
constexpr int kStart[2] = {15, 35};

// The result indexes inputs and is not the port's own number: commands 64 and 65 give 2, which
// stands for port 4. On -1 the callers keep the earlier selection.
int PortOfCommand(uint8_t command) {
  if (command == 32 || command == 33) return 0;
  if (command == 0 || command == 1) return 1;
  if (command == 64 || command == 65) return 2;
  if (command == 96) return 3;
  return -1;
}

}  // namespace

SimAttachedChip::SimAttachedChip(uint8_t firmwareVersion, bool single) : firmware(firmwareVersion), singleDevice(single) {}

void SimAttachedChip::PutInt(int page, int address, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) image[static_cast<std::size_t>(page * kPageSize + address + i)] = uint8_t(bits >> (8 * i));
}

void SimAttachedChip::PutFloat(int page, int address, float value) {
  int32_t bits;
  std::memcpy(&bits, &value, 4);
  PutInt(page, address, bits);
}

void SimAttachedChip::PutText(int page, int address, const std::string& text) {
  std::memcpy(&image[static_cast<std::size_t>(page * kPageSize + address)], text.data(), text.size());
}

int32_t SimAttachedChip::GetInt(int page, int address) const {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= uint32_t(image[static_cast<std::size_t>(page * kPageSize + address + i)]) << (8 * i);
  return static_cast<int32_t>(bits);
}

bool SimAttachedChip::EepromDevice(uint8_t device, int* page) const {
  if (singleDevice || device < kPaged || device >= kPaged + 5) return false;
  *page = device - kPaged;
  return true;
}

uint8_t SimAttachedChip::Sensors(int motor) const {
  const long p = motors[static_cast<std::size_t>(motor)].position;
  // Position -1 gives 0, 0 to 99 gives 1, 100 to 129 gives 3, and from 130 on it is 1 again.
  return uint8_t((p >= 0 ? 1 : 0) | (p >= kSecondEdge && p < kHome ? 2 : 0));
}

uint8_t SimAttachedChip::PortInputs(int port) const {
  if (port < 0) return 0;
  uint8_t byte = 0;
  for (int bit = 0; bit < 6; ++bit)
    byte |= uint8_t((inputs[static_cast<std::size_t>(port)][static_cast<std::size_t>(bit)] & 1) << bit);
  // Bits 0 and 1 of the two motor ports come from the motors and override what a test put in
  // inputs. Port index 0 belongs to motor 1 and index 1 to motor 0, the reverse of the motor
  // numbering.
  if (port == 0) byte = uint8_t((byte & ~3) | Sensors(1));
  if (port == 1) byte = uint8_t((byte & ~3) | Sensors(0) | (limitActive ? 4 : 0));
  if (port == 2 && busyForever) byte |= 2;
  if (port == 3 && grating > 0) byte = uint8_t(0x0F & ~(1 << (grating - 1)));
  return byte;
}

void SimAttachedChip::Advance(bool line) {
  if (line && !advanceLine && gratingCount > 0) {
    grating = grating % gratingCount + 1;
    ++advances;
  }
  advanceLine = line;
}

// Steps one at a time so that a stop sensor can end the move at its edge.
void SimAttachedChip::Step(Motor& m, int motor, long steps, bool forward) {
  const int stop = m.stopSensor;
  for (long i = 0; i < steps; ++i) {
    m.position += forward ? 1 : -1;
    // The level is tested after each step, not a change, so even a move that starts with its
    // condition met takes one step. Forward from 0, sensor 3 stops at 100 and then sensor 4 at
    // 130, whereas sensor 4 alone would stop at 1.
    const uint8_t s = Sensors(motor);
    if ((stop == 1 && (s & 1) == 0) || (stop == 2 && (s & 1) != 0) || (stop == 3 && (s & 2) != 0) ||
        (stop == 4 && (s & 2) == 0))
      break;
  }
  // Any move of the grating motor takes it off an active limit.
  if (motor == 0) limitActive = false;
  ++m.moves;
}

void SimAttachedChip::StepLine(uint8_t portByte) {
  if (portByte < 64 || portByte >= 192) return;
  const int motor = portByte < 128 ? 1 : 0;
  Motor& m = motors[static_cast<std::size_t>(motor)];
  const bool line = (portByte & 1) != 0;
  // The level is kept per motor, so repeating a byte with bit 0 set adds no step. For motor 0, 144
  // followed by 145 makes one step forward.
  const bool rising = line && !m.stepLine;
  m.stepLine = line;
  if (!rising) return;
  const int stop = m.stopSensor;
  m.stopSensor = 0;
  Step(m, motor, 1, (portByte & 16) != 0);
  m.stopSensor = stop;
}

bool SimAttachedChip::Answers(uint8_t device) const {
  if (device == kChip || device == kStatusDevice || device == kWriteEnable) return true;
  if (singleDevice) return device == kSingle;
  return device >= kPaged && device < kPaged + 5;
}

void SimAttachedChip::Start(int motor) {
  Motor& m = motors[static_cast<std::size_t>(motor)];
  const bool newer = firmware >= 2;
  long steps;
  if (!newer && m.block[2] == 0xFFFFF0) {
    steps = 1;
  } else {
    const long ramp = newer ? m.block[2] : m.block[2] + 1;
    // With ramp 10 and remaining 100, firmware 2 gives 120 steps; firmware 1 gives 122, or 244
    // with halve.
    steps = 2 * ramp + m.block[3];
  }
  if (!newer && m.halve) steps *= 2;
  Step(m, motor, steps, m.forward);
}

unsigned int SimAttachedChip::Write(uint8_t device, uint8_t reg, uint8_t value) {
  if (failWrites) return kChipFailure;
  int page;
  if (device == kWriteEnable) {
    if (reg == 255 && value == 2) writeEnabled = true;
    return kChipSuccess;
  }
  if (EepromDevice(device, &page)) {
    if (!writeEnabled) return kChipFailure;
    image[static_cast<std::size_t>(page * kPageSize + reg)] = value;
    return kChipSuccess;
  }
  if (device == kChip) {
    chipRegisters[reg] = value;
    chipWrites.push_back(reg);
    for (int motor = 0; motor < 2; ++motor) {
      Motor& m = motors[static_cast<std::size_t>(motor)];
      // Clearing also resets the direction to backward, so it has to come before the direction,
      // halve and stop writes of a move, with the start write last. The block counts survive it.
      if (reg == kClear[motor]) m.forward = false, m.halve = false, m.stopSensor = 0;
      if (reg == kDirection[motor]) m.forward = true;
      if (reg == kHalve[motor]) m.halve = true;
      if (reg >= kBlock[motor] && reg < kBlock[motor] + 12) {
        // Three registers make one count, low byte first: for motor 0, register 9 is index 2 with
        // shift 16. The other bytes are kept, so a count may be loaded in any order.
        const int index = (reg - kBlock[motor]) / 3, shift = 8 * ((reg - kBlock[motor]) % 3);
        uint32_t v = static_cast<uint32_t>(m.block[static_cast<std::size_t>(index)]);
        v = (v & ~(0xFFu << shift)) | (uint32_t(value) << shift);
        m.block[static_cast<std::size_t>(index)] = static_cast<int32_t>(v);
      }
      if (reg == kStart[motor]) Start(motor);
    }
    // Even registers belong to motor 0 and odd ones to motor 1: 66 and 67 give sensor 1, 72 and 73
    // give sensor 4.
    if (reg >= 66 && reg <= 73) motors[reg % 2 == 0 ? 0 : 1].stopSensor = (reg - (reg % 2 == 0 ? 64 : 65)) / 2;
    return kChipSuccess;
  }
  if (device == kStatusDevice) {
    // Firmware 2 and later take the port command as the register number.
    const int port = PortOfCommand(reg);
    if (port >= 0) selectedPort = port, portBytes.push_back(reg);
    if (reg == 64 || reg == 65) Advance(reg == 65);
    return kChipSuccess;
  }
  return kChipFailure;
}

unsigned int SimAttachedChip::Read(uint8_t device, uint8_t reg, uint8_t* value) {
  *value = 0;
  if (failReads) return kChipFailure;
  int page;
  if (EepromDevice(device, &page)) {
    *value = image[static_cast<std::size_t>(page * kPageSize + reg)];
    return kChipSuccess;
  }
  if (device == kChip) {
    *value = reg == 0 ? firmware : static_cast<uint8_t>(chipRegisters[reg]);
    return kChipSuccess;
  }
  if (device == kStatusDevice) {
    if (reg == 195) *value = busyForever ? 0xFF : 0;
    if (reg == 1) *value = uint8_t(Sensors(0) | (limitActive ? 4 : 0));
    if (reg == 33) *value = Sensors(1);
    return kChipSuccess;
  }
  return kChipFailure;
}

unsigned int SimAttachedChip::BurstWrite(uint8_t device, int count, const uint8_t* data) {
  if (count < 1) return kChipSuccess;
  if (failWrites) return kChipFailure;
  if (device == kSingle && singleDevice) {
    if (count < 2) return kChipFailure;
    const int at = data[0] * kPageSize + data[1];
    // The two address bytes are not payload, so a count of 2 stores nothing; a burst that would
    // pass the end is refused whole.
    if (at + count - 2 > kImageSize) return kChipFailure;
    std::memcpy(&image[static_cast<std::size_t>(at)], data + 2, static_cast<std::size_t>(count - 2));
    return kChipSuccess;
  }
  if (device == kChip) {
    // Old generation: one byte, v + base of the port.
    const uint8_t b = data[0];
    selectedPort = b < 64 ? 2 : (b < 128 ? 0 : (b < 192 ? 1 : 3));
    portBytes.push_back(b);
    if (b < 64) Advance((b & 1) != 0);
    StepLine(b);
    return kChipSuccess;
  }
  if (device == kStatusDevice) {
    const int port = PortOfCommand(data[0]);
    if (port >= 0) selectedPort = port, portBytes.push_back(data[0]);
    if (data[0] == 64 || data[0] == 65) Advance(data[0] == 65);
    return kChipSuccess;
  }
  return kChipFailure;
}

unsigned int SimAttachedChip::BurstRead(uint8_t device, int count, uint8_t* data) {
  if (count < 1) return kChipSuccess;
  if (failReads) return kChipFailure;
  if (device == kSingle && singleDevice) {
    // As the camera's transport does for its memory chips: the address comes
    // from the buffer's first two bytes whatever the length.
    const int at = data[0] * 256 + data[1];
    if (at < 0 || at + count > kImageSize) return kChipFailure;
    std::memcpy(data, &image[static_cast<std::size_t>(at)], static_cast<std::size_t>(count));
    return kChipSuccess;
  }
  if (device == kChip || device == kStatusDevice) {
    // One byte is filled whatever the count, and before any port command the selection is -1,
    // which reads 0.
    data[0] = PortInputs(selectedPort);
    return kChipSuccess;
  }
  return kChipFailure;
}

unsigned int SimAttachedChip::StepperPattern(const uint8_t* pattern, int steps) {
  const int motor = pattern[0] < 128 ? 1 : 0;
  Motor& m = motors[static_cast<std::size_t>(motor)];
  // The stop sensor is dropped so that the pattern runs its full length; the whole pattern counts
  // as one move.
  m.stopSensor = 0;
  Step(m, motor, steps, (pattern[0] & 16) != 0);
  return kChipSuccess;
}

}  // namespace spectrosim
