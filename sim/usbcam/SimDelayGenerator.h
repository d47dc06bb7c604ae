// The delay generator of the PCI gated head, which answers in the engine
// FPGA's registers: a command code in 0x01, its 40-bit operand in 0x02 to
// 0x06 (least significant byte first), carried out by a write to 0x07; the
// integrate-on-chip pulse count and period in 0x08 to 0x0B and 0x11, and the
// integrate-on-chip toggles 0x0C and 0x0D. After the recalibration command
// (0x05) register 0x01 reads the FPGA version.
#ifndef KELVO_SIM_USBCAM_SIMDELAYGENERATOR_H
#define KELVO_SIM_USBCAM_SIMDELAYGENERATOR_H

#include <cstdint>
#include <optional>
#include <vector>

namespace usbsim {

class SimI2CDevice;

class SimDelayGenerator {
 public:
  bool enabled = false;        // off: the engine's registers are plain registers
  uint8_t fpgaVersion = 101;   // what 0x01 reads after recalibration

  struct Command {
    uint8_t code = 0;
    // The operand when all five of its registers were written since the
    // command code; empty otherwise.
    std::optional<uint64_t> operand;
    bool operator==(const Command& o) const { return code == o.code && operand == o.operand; }
  };
  std::vector<Command> executed;  // each write to 0x07, in order
  std::vector<uint8_t> toggles;   // registers 0x0C and 0x0D as written, in order
  int commandWrites = 0;          // writes to 0x01

  // Told of every register the engine took.
  void Observe(SimI2CDevice& engine, uint8_t reg);
  // The pulse count (registers hold count - 1) and period of the IOC train.
  static uint32_t IOCPulses(const SimI2CDevice& engine);
  static uint32_t IOCPeriod(const SimI2CDevice& engine);

 private:
  uint8_t mOperandWritten = 0;  // bit per operand register since the command
};

}  // namespace usbsim

#endif
