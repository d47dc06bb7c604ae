/*
 * Records the commands and toggles written to the engine's registers. Observe reads its values
 * from the register file, so the bytes must be stored before it is called.
 */
#include "SimDelayGenerator.h"

#include "SimI2CBus.h"

namespace usbsim {

namespace {
constexpr uint8_t kCommand = 0x01, kOperand = 0x02, kExecuteRegister = 0x07, kRecalibrate = 0x05;
constexpr uint8_t kAllOperand = 0x1F;
}  // namespace

void SimDelayGenerator::Observe(SimI2CDevice& engine, uint8_t reg) {
  if (!enabled) return;
  if (reg == kCommand) {
    ++commandWrites;
    // A new command code makes operand bytes written earlier stale.
    mOperandWritten = 0;
  } else if (reg >= kOperand && reg < kOperand + 5) {
    mOperandWritten |= static_cast<uint8_t>(1u << (reg - kOperand));
  } else if (reg == kExecuteRegister) {
    Command c;
    c.code = engine.registers[kCommand];
    if (mOperandWritten == kAllOperand) {
      uint64_t value = 0;
      // Runs from the highest register down: 0x10 in 0x02 and 0x27 in 0x03, the rest zero, give
      // 0x2710.
      for (int i = 4; i >= 0; --i) value = (value << 8) | engine.registers[kOperand + i];
      c.operand = value;
    }
    executed.push_back(c);
    // Must follow the recording above, which takes its code from this register.
    if (c.code == kRecalibrate) engine.registers[kCommand] = fpgaVersion;
  } else if (reg == 0x0C || reg == 0x0D) {
    toggles.push_back(reg);
  }
}

uint32_t SimDelayGenerator::IOCPulses(const SimI2CDevice& engine) {
  return (static_cast<uint32_t>(engine.registers[0x0B]) << 8 | engine.registers[0x08]) + 1;
}

uint32_t SimDelayGenerator::IOCPeriod(const SimI2CDevice& engine) {
  return static_cast<uint32_t>(engine.registers[0x11]) << 16 | static_cast<uint32_t>(engine.registers[0x09]) << 8 |
         engine.registers[0x0A];
}

}  // namespace usbsim
