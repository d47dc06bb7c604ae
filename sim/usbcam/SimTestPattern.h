// The engine FPGA's test pattern generator: the pattern number (0xFA), the
// photon-counting ramp (0x6D) with its 16-bit minimum and maximum (0x6B and
// 0x6C, two bytes each, least significant first), and the restart that a
// pulse of bit 3 of FifoControl (0x80) gives: set, then cleared.
#ifndef KELVO_SIM_USBCAM_SIMTESTPATTERN_H
#define KELVO_SIM_USBCAM_SIMTESTPATTERN_H

#include <cstddef>
#include <cstdint>

namespace usbsim {

class SimI2CDevice;

constexpr uint8_t kTestPatternRestartBit = 0x08;

// A write of {register, data...} to the engine FPGA, after it was stored.
void TestPatternWritten(SimI2CDevice& engine, const uint8_t* data, std::size_t length);

}  // namespace usbsim

#endif
