// The timing chip behind the engine FPGA of the newest heads (I2C device
// 0x71): nine four-byte word registers 0 to 8 and the control register 0xFF,
// whose bit 0 starts the chip and then reads as busy until the chip is done.
// The chip finishes within 2 ms: the first status read after a start answers
// busy, later ones do not.
#ifndef KELVO_SIM_USBCAM_SIMTIMINGCHIP_H
#define KELVO_SIM_USBCAM_SIMTIMINGCHIP_H

#include <cstddef>
#include <cstdint>

namespace usbsim {

class SimI2CDevice;

constexpr uint8_t kTimingChip = 0x71;
constexpr uint8_t kTimingChipControl = 0xFF;
constexpr uint8_t kTimingChipWords = 9;

// Gives a new device at 0x71 its word registers.
void TimingChipCreated(SimI2CDevice& chip);
// A write of {register, data...} to the chip, after it was stored.
void TimingChipWritten(SimI2CDevice& chip, const uint8_t* data, std::size_t length);
// The byte a register read answers.
uint8_t TimingChipRead(SimI2CDevice& chip, uint8_t reg, uint8_t stored);

}  // namespace usbsim

#endif
