/*
 * Follows I2C traffic to the analogue devices of a head and keeps their state in the SimI2CDevice
 * passed in. A calibration start arms a countdown in the write hook, and the read hook runs it
 * down until the done bit rises.
 */
#include "SimAnalogueHead.h"

#include "SimI2CBus.h"

namespace usbsim {

bool IsCommandDac(uint8_t address) { return address == 0x0C || address == 0x0D || address == 0x40 || address == 0x41; }

void AnalogueHeadWrite(SimI2CDevice& device, uint8_t address, const uint8_t* data, std::size_t length) {
  if (IsCommandDac(address) && length == 3) {
    // The DAC word: the command's channel takes the twelve bits below the
    // high byte's control nibble.
    device.dacCodes[data[0]] = static_cast<uint16_t>(((data[1] & 0x0F) << 8) | data[2]);
    // The whole word keeps the control nibble: {cmd, 0x3A, 0xBC} gives code 0xABC but word 0x3ABC.
    device.dacWords[data[0]] = static_cast<uint16_t>((data[1] << 8) | data[2]);
    return;
  }
  if (address == kEngineFPGA && length >= 2 && data[0] == kADC1Control && data[1] == kStartCalibration) {
    device.registers[kFifoControl] = static_cast<uint8_t>(device.registers[kFifoControl] & ~kCalibrationDone);
    device.calibrationReadsLeft = device.calibrationDelayReads;
  }
}

void AnalogueHeadRead(SimI2CDevice& device, uint8_t address, uint8_t reg) {
  if (address != kEngineFPGA || reg != kFifoControl || device.calibrationReadsLeft < 0) return;
  // With a delay of 3 the count goes 2, 1, 0, so the third read already sees the bit.
  if (device.calibrationReadsLeft > 0) --device.calibrationReadsLeft;
  if (device.calibrationReadsLeft == 0) {
    device.registers[kFifoControl] = static_cast<uint8_t>(device.registers[kFifoControl] | kCalibrationDone);
    device.calibrationReadsLeft = -1;
  }
}

}  // namespace usbsim
