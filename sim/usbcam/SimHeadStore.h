// The head data store of a simulated camera: four 64 KiB EEPROM chips
// (0x52, 0x53, 0x56, 0x57) taking two-byte memory addresses, whose writes a
// protection switch at I2C device 0x2F gates. A two-byte write {0x00, 0xFF}
// to 0x2F protects the bank, {0x00, 0x00} opens it; writes to it are not
// acknowledged while it is protected.
#ifndef KELVO_SIM_USBCAM_SIMHEADSTORE_H
#define KELVO_SIM_USBCAM_SIMHEADSTORE_H

#include <cstddef>
#include <cstdint>

namespace usbsim {

class SimI2CBus;

constexpr uint8_t kHeadStoreChips[4] = {0x52, 0x53, 0x56, 0x57};
constexpr uint8_t kHeadStoreProtection = 0x2F;
constexpr uint32_t kHeadStoreChipSize = 65536;

bool IsHeadStoreChip(uint8_t device);
// Follows a write to the protection switch; other devices leave it alone.
void NoteHeadStoreProtection(bool& isProtected, uint8_t device, const uint8_t* data, std::size_t length);
// Blank chips (every byte 0xFF); formatted: an empty store, the version
// record {1, 1} and the end mark of the field list.
void SetHeadStore(SimI2CBus& bus, bool formatted);

}  // namespace usbsim

#endif
