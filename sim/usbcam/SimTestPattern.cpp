/*
 * Counts test pattern restarts by watching one control bit: a set arms, the next clear counts, and
 * a clear without a set does nothing.
 */
#include "SimTestPattern.h"

#include "SimAnalogueHead.h"
#include "SimI2CBus.h"

namespace usbsim {

void TestPatternWritten(SimI2CDevice& engine, const uint8_t* data, std::size_t length) {
  if (length < 2 || data[0] != kFifoControl) return;
  const bool set = (data[1] & kTestPatternRestartBit) != 0;
  if (set) {
    engine.testPatternRestartArmed = true;
  } else if (engine.testPatternRestartArmed) {
    engine.testPatternRestartArmed = false;
    ++engine.testPatternRestarts;
  }
}

}  // namespace usbsim
