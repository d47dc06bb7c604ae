// The analogue devices of a simulated head around its ADCs: the DACs that
// take three-byte commands {command, high, low} (EM gain and compensation
// DACs 0x0C and 0x0D, amplifier restore DACs 0x40 and 0x41), and the engine
// FPGA's ADC calibration, which reports itself done in bit 7 of register
// 0x80 some reads after it was started (0x28 to register 0x8A).
#ifndef KELVO_SIM_USBCAM_SIMANALOGUEHEAD_H
#define KELVO_SIM_USBCAM_SIMANALOGUEHEAD_H

#include <cstddef>
#include <cstdint>

namespace usbsim {

class SimI2CDevice;

bool IsCommandDac(uint8_t address);
// After a write the device acknowledged.
void AnalogueHeadWrite(SimI2CDevice& device, uint8_t address, const uint8_t* data, std::size_t length);
// Before a read of register reg answers.
void AnalogueHeadRead(SimI2CDevice& device, uint8_t address, uint8_t reg);

constexpr uint8_t kFifoControl = 0x80;
constexpr uint8_t kCalibrationDone = 0x80;
constexpr uint8_t kADC1Control = 0x8A;
constexpr uint8_t kStartCalibration = 0x28;

}  // namespace usbsim

#endif
