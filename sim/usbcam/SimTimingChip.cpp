/*
 * Imitates a chip that reports busy on the first control read after a start and idle afterwards.
 * The write hook arms a read counter, and the read hook consumes it.
 */
#include "SimTimingChip.h"

#include "SimI2CBus.h"

namespace usbsim {

namespace {
constexpr uint8_t kExecuteBit = 0x01;
constexpr std::size_t kWordBytes = 4;
}  // namespace

void TimingChipCreated(SimI2CDevice& chip) {
  for (uint8_t reg = 0; reg < kTimingChipWords; ++reg) chip.wide[reg].assign(kWordBytes, 0);
}

void TimingChipWritten(SimI2CDevice& chip, const uint8_t* data, std::size_t length) {
  if (length > 1 && data[0] == kTimingChipControl && (data[1] & kExecuteBit) != 0) {
    ++chip.timingChipStarts;
    chip.timingChipBusyReads = 1;
  }
}

uint8_t TimingChipRead(SimI2CDevice& chip, uint8_t reg, uint8_t stored) {
  if (reg != kTimingChipControl) return stored;
  if (chip.timingChipBusyReads > 0) {
    --chip.timingChipBusyReads;
    return static_cast<uint8_t>(stored | kExecuteBit);
  }
  // The start bit stays stored until this read clears it, so a start is read as 1, then 0.
  chip.registers[kTimingChipControl] = static_cast<uint8_t>(stored & ~kExecuteBit);
  return chip.registers[kTimingChipControl];
}

}  // namespace usbsim
