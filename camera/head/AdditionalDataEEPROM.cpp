/*
 * Presents a list of I2C EEPROM chips as one continuous byte range and moves blocks between it and
 * the caller's array. Read and Write share TransferData, which moves the field address past the
 * version record, finds the chip it falls in and issues one burst for each chip touched. The
 * version calls bypass that path and work on the start of the first chip directly. The chip list
 * is consulted again on each transfer while the capacity is summed once, so the list must stay
 * alive and unchanged after construction.
 */
#include "AdditionalDataEEPROM.h"

#include <algorithm>
#include <cstring>

#include "I2CInterface.h"
#include "KelvoException.h"
#include "kelvostatus.h"

TAdditionalDataEEPROM::TAdditionalDataEEPROM(TI2CInterface* bus, std::vector<EepromInfo>* chips)
    : mp_bus(bus), mp_chips(chips) {
  if (bus == nullptr) throw TKelvoException("TAdditionalDataEEPROM parameter (i2cInterface) is invalid", 100);
  if (chips == nullptr) throw TKelvoException("TAdditionalDataEEPROM parameter (EepromInfoList) is invalid", 100);
  // The version calls address chip 0 only, so that chip alone must hold the whole record. This
  // also keeps the subtraction in GetFieldCapacity from wrapping.
  if (chips->empty() || chips->front().size < kVersionBytes)
    throw TKelvoException("TAdditionalDataEEPROM parameter (EepromInfoList) invalid size", 100);
  // Summed in 64 bits so the total cannot wrap: two chips of 0x80000000 bytes give 0x100000000,
  // which is then capped to 0xFFFFFFFF.
  uint64_t capacity = 0;
  for (const EepromInfo& chip : *chips) capacity += chip.size;
  m_capacity = static_cast<uint32_t>(std::min<uint64_t>(capacity, UINT32_MAX));
}

unsigned int TAdditionalDataEEPROM::WriteProtectEEPROM(bool on) {
  const unsigned char command[2] = {0x00, static_cast<unsigned char>(on ? 0xFF : 0x00)};
  return mp_bus->BurstWrite(kProtectionDevice, 2, command) == STATUS_SUCCESS ? 0 : 1;
}

unsigned int TAdditionalDataEEPROM::I2CBurstReadFromEEPROM(std::size_t chip, uint32_t memoryAddress, uint32_t count,
                                                           unsigned char* out) {
  // The bus takes the memory address from the buffer's first two bytes and
  // reads over them.
  unsigned char single[2];
  // A one-byte target has no room for the two address bytes, so that read goes through a local
  // buffer. Longer reads use out itself; count must not be 0, since two bytes are written
  // regardless.
  unsigned char* buffer = count == 1 ? single : out;
  buffer[0] = static_cast<unsigned char>((memoryAddress >> 8) & 0xFF);
  buffer[1] = static_cast<unsigned char>(memoryAddress & 0xFF);
  if (mp_bus->BurstRead((*mp_chips)[chip].address, static_cast<long>(count), buffer) != STATUS_SUCCESS) return 1;
  if (count == 1) out[0] = single[0];
  return 0;
}

unsigned int TAdditionalDataEEPROM::I2CBurstWriteToEEPROM(std::size_t chip, uint32_t memoryAddress, uint32_t count,
                                                          const unsigned char* data) {
  if (WriteProtectEEPROM(false) != 0) return 1;
  // Address and data have to leave in one transfer, so they are joined here: 4 data bytes make a
  // 6-byte burst.
  std::vector<unsigned char> block(count + 2);
  block[0] = static_cast<unsigned char>((memoryAddress >> 8) & 0xFF);
  block[1] = static_cast<unsigned char>(memoryAddress & 0xFF);
  std::memcpy(block.data() + 2, data, count);
  if (mp_bus->BurstWrite((*mp_chips)[chip].address, static_cast<long>(block.size()), block.data()) != STATUS_SUCCESS)
    return 1;
  return WriteProtectEEPROM(true);
}

unsigned int TAdditionalDataEEPROM::TransferData(TransferType type, unsigned int address, TAdditionalDataArray& data) {
  if (data.Size() == 0) return 3;
  // The 64-bit sum matters: address 0xFFFFFFFF plus 4 plus 1 would wrap to 4 in 32 bits and pass.
  // Checked before the first burst, so a range that is too long moves nothing.
  if (static_cast<uint64_t>(address) + kVersionBytes + data.Size() > m_capacity) return 2;

  uint64_t start = static_cast<uint64_t>(address) + kVersionBytes;
  std::size_t chip = 0;
  // Turns the bank address into a chip and an offset in it. With two 256-byte chips, field address
  // 300 becomes 304, then offset 48 on chip 1.
  while (chip < mp_chips->size() && start >= (*mp_chips)[chip].size) {
    start -= (*mp_chips)[chip].size;
    ++chip;
  }
  if (chip >= mp_chips->size()) return 2;

  uint32_t remaining = data.Size();
  uint32_t offset = 0;
  bool failed = false;
  while (!failed && remaining > 0 && chip < mp_chips->size()) {
    // A block ends at the chip's end. 250 bytes from offset 48 of a 256-byte chip split into 208
    // here and 42 from offset 0 of the next.
    const uint32_t block =
        static_cast<uint32_t>(std::min<uint64_t>(remaining, (*mp_chips)[chip].size - start));
    unsigned char* at = data.GetStartAddress() + offset;
    const uint32_t memoryAddress = static_cast<uint32_t>(start);
    // A chip of size 0 inside the range yields an empty block and must not cause a burst.
    if (block > 0) {
      failed = (type == TransferRead ? I2CBurstReadFromEEPROM(chip, memoryAddress, block, at)
                                     : I2CBurstWriteToEEPROM(chip, memoryAddress, block, at)) != 0;
    }
    remaining -= block;
    offset += block;
    start = 0;
    ++chip;
  }
  // Blocks moved before the failing one are not undone.
  if (failed) return 1;
  return remaining == 0 ? 0 : 2;
}

unsigned int TAdditionalDataEEPROM::Read(unsigned int address, TAdditionalDataArray& data) {
  return TransferData(TransferRead, address, data);
}

unsigned int TAdditionalDataEEPROM::Write(unsigned int address, TAdditionalDataArray& data) {
  return TransferData(TransferWrite, address, data);
}

unsigned int TAdditionalDataEEPROM::GetVersionInfo(VersionInfo& info) {
  unsigned char record[kVersionBytes];
  if (I2CBurstReadFromEEPROM(0, 0, kVersionBytes, record) != 0) return 1;
  // Low byte first, as SetVersionInfo stores it: bytes 2 and 1 read as 2 + 256 * 1 = 258.
  info.major = static_cast<uint16_t>(record[0] + 256 * record[1]);
  info.minor = static_cast<uint16_t>(record[2] + 256 * record[3]);
  return 0;
}

unsigned int TAdditionalDataEEPROM::SetVersionInfo(VersionInfo info) {
  const unsigned char record[kVersionBytes] = {
      static_cast<unsigned char>(info.major & 0xFF), static_cast<unsigned char>(info.major >> 8),
      static_cast<unsigned char>(info.minor & 0xFF), static_cast<unsigned char>(info.minor >> 8)};
  return I2CBurstWriteToEEPROM(0, 0, kVersionBytes, record);
}
