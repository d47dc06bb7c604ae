// The head data store's device: a bank of I2C EEPROM chips taken one after
// the other as one byte range, a four-byte version record in front. Each
// chip takes a 16-bit memory address, high byte first, in front of the data;
// writes switch the bank's write protection (I2C device 0x2F) off around
// each block.
#ifndef KELVO_HEAD_ADDITIONALDATAEEPROM_H
#define KELVO_HEAD_ADDITIONALDATAEEPROM_H

#include <vector>

#include "AdditionalDataInterfaces.h"

class TI2CInterface;

class TAdditionalDataEEPROM final : public IAdditionalDataDevice {
 public:
  struct EepromInfo {
    unsigned char address;
    uint32_t size;
  };
  enum TransferType { TransferRead = 0, TransferWrite = 1 };
  static constexpr unsigned char kProtectionDevice = 0x2F;
  static constexpr uint32_t kVersionBytes = 4;

  // Neither the bus nor the list is owned. Throws TKelvoException (code 100)
  // for a null bus or list, an empty list or a first chip below 4 bytes.
  TAdditionalDataEEPROM(TI2CInterface* bus, std::vector<EepromInfo>* chips);

  unsigned int GetVersionInfo(VersionInfo& info) override;
  unsigned int SetVersionInfo(VersionInfo info) override;
  unsigned int Read(unsigned int address, TAdditionalDataArray& data) override;
  unsigned int Write(unsigned int address, TAdditionalDataArray& data) override;
  uint32_t GetFieldCapacity() const override { return m_capacity - kVersionBytes; }
  uint32_t GetCapacity() const { return m_capacity; }

 private:
  unsigned int TransferData(TransferType type, unsigned int address, TAdditionalDataArray& data);
  unsigned int I2CBurstReadFromEEPROM(std::size_t chip, uint32_t memoryAddress, uint32_t count, unsigned char* out);
  unsigned int I2CBurstWriteToEEPROM(std::size_t chip, uint32_t memoryAddress, uint32_t count,
                                     const unsigned char* data);
  unsigned int WriteProtectEEPROM(bool on);

  TI2CInterface* mp_bus;
  std::vector<EepromInfo>* mp_chips;
  uint32_t m_capacity = 0;
};

#endif
