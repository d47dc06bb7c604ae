/*
 * Records the slot and returns 20002 without reading an EEPROM; the list is never cleared here.
 */
#include "HeadEEPROMReloadDouble.h"

#include "HeadEEPROMReload.h"

namespace eepromreload {

std::vector<int>& Slots() {
  static std::vector<int> slots;
  return slots;
}

}  // namespace eepromreload

unsigned int ktsys_EEPUPSlot(int slot) {
  eepromreload::Slots().push_back(slot);
  return 20002;
}
