/*
 * Recognises the head store's chips, tracks their protection switch and resets their contents.
 */
#include "SimHeadStore.h"

#include "SimI2CBus.h"

namespace usbsim {

bool IsHeadStoreChip(uint8_t device) {
  for (uint8_t chip : kHeadStoreChips)
    if (chip == device) return true;
  return false;
}

void NoteHeadStoreProtection(bool& isProtected, uint8_t device, const uint8_t* data, std::size_t length) {
  if (device != kHeadStoreProtection || length != 2 || data == nullptr || data[0] != 0x00) return;
  // Values other than 0xFF and 0x00 leave the state as it was.
  if (data[1] == 0xFF) isProtected = true;
  if (data[1] == 0x00) isProtected = false;
}

void SetHeadStore(SimI2CBus& bus, bool formatted) {
  // An emptied vector reads as 0xFF everywhere, because EepromRead answers that past its end.
  for (uint8_t chip : kHeadStoreChips) bus.Device(chip).eeprom.clear();
  if (formatted) {
    const uint8_t empty[6] = {1, 0, 1, 0, 0, 0};
    bus.Device(kHeadStoreChips[0]).EepromWrite(0, empty, sizeof empty);
  }
}

}  // namespace usbsim
