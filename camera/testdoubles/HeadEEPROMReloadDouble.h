// What the tests observe of the head EEPROM re-read of a given slot.
#ifndef KELVO_TESTDOUBLES_HEADEEPROMRELOADDOUBLE_H
#define KELVO_TESTDOUBLES_HEADEEPROMRELOADDOUBLE_H

#include <vector>

namespace eepromreload {

// Slots re-read, in call order.
std::vector<int>& Slots();

}  // namespace eepromreload

#endif
