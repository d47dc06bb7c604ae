// The head's EEPROM chips behind a controller's I2C calls: the USB head
// EEPROM (image from EEPROM address 8, write protection), the PCI X24C16 (one
// 256-byte block per address 0x50 to 0x57) and the PCI 24LC256 (0x51,
// two-byte block select), opened for writing by the engine FPGA's register
// 0xFB. Failed transfers and corrupted writes on demand; every transfer is
// counted. HeadTestMicro puts them behind the controller's interfaces, for
// the head code; a test of the controller's own use of the head puts them
// behind the real controller (THeadChips<NeutralPendingMicro>).
#ifndef KELVO_HEAD_TESTS_HEADTESTMICRO_H
#define KELVO_HEAD_TESTS_HEADTESTMICRO_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <vector>

#include "NeutralMicro.h"
#include "kelvostatus.h"

namespace headstandins {
extern int updateAcqDataCalls;
extern int updateAcqDataResult;
void Reset();
}  // namespace headstandins

enum class THeadChip { None, USB, X24C16, LC256 };

template <typename Controller>
class THeadChips : public Controller {
 public:
  using Chip = THeadChip;

  THeadChips(int product, Chip chip) : mProduct(product), mChip(chip) {
    if (chip == Chip::USB) usbEeprom.assign(64 * 1024, 0xFF);
    if (chip == Chip::LC256) lc256.assign(32 * 1024, 0xFF);
    if (chip == Chip::X24C16)
      for (int i = 0; i < 8; ++i) x24c16[0x50 + i].assign(256, 0xFF);
    this->m_falcorGeneration = 1;
  }

  bool Is(std::initializer_list<int> ids) const { return std::find(ids.begin(), ids.end(), mProduct) != ids.end(); }
  void GetProductID(int* id) override { *id = mProduct; }
  bool GetUSBDevicePresent() override { return mChip == Chip::USB; }
  bool IsBrevanType() override { return Is({5, 12, 22, 26, 13, 21, 17, 18, 14, 15}); }
  bool IsFalcorUltraPresent() override { return Is({17, 18}); }
  bool IsOstrelPresent() override { return Is({7, 8}); }
  bool IsUSBGatrixPresent() override { return Is({15}); }
  bool IsMirelaPresent() override { return Is({14}); }
  bool IsPellanPresent() override { return Is({13}); }
  bool IsPellanCCDPresent() override { return Is({21}); }
  bool IsCarrowXLPresent() override { return Is({22}); }
  bool IsCarrowPresent() override { return Is({12}); }
  unsigned int SetCustomModeShutter(bool) override { return STATUS_SUCCESS; }

  unsigned int I2CEepromProtection(int mode) override {
    protectionCalls.push_back(mode);
    usbWritable = mode == 1;
    return STATUS_SUCCESS;
  }

  unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value) override {
    ++transfers;
    if (device == 0x70) {
      if (reg == 0xFB) writeEnable = value == 1, writeEnableLog.push_back(value);
      return STATUS_SUCCESS;
    }
    if (!Writable(device)) return STATUS_I2C_ERROR;
    if (auto* block = Block(device)) {
      (*block)[reg] = Corrupt(value);
      pointer[device] = static_cast<uint8_t>(reg + 1);
      return STATUS_SUCCESS;
    }
    return STATUS_I2C_ERROR;
  }

  unsigned int I2CRead(unsigned char device, unsigned char reg, unsigned char* value) override {
    ++transfers;
    if (device == 0x70) {
      *value = reg == 0x00 ? engineMajor : reg == 0xFF ? engineMinor : 0;
      return STATUS_SUCCESS;
    }
    if (mChip == Chip::LC256 && device == 0x51) {
      *value = lc256[lcPointer];
      return STATUS_SUCCESS;
    }
    auto* block = Block(device);
    if (block == nullptr) return STATUS_I2C_ERROR;
    *value = (*block)[reg];
    pointer[device] = static_cast<uint8_t>(reg + 1);
    return STATUS_SUCCESS;
  }

  unsigned int I2CBurstWrite(unsigned char device, int length, const unsigned char* data) override {
    ++transfers;
    ++burstWrites;
    burstWriteLengths.push_back(length);
    if (failBurstWrites > 0) {
      --failBurstWrites;
      return STATUS_I2C_ERROR;
    }
    if (mChip == Chip::USB && device == UsbAddress()) {
      if (!usbWritable) return STATUS_I2C_ERROR;
      const std::size_t start = data[0];
      for (int i = 1; i < length && start + i - 1 < usbEeprom.size(); ++i)
        usbEeprom[start + i - 1] = Corrupt(data[i]);
      return STATUS_SUCCESS;
    }
    if (mChip == Chip::LC256 && device == 0x51) {
      if (length < 2) return STATUS_I2C_ERROR;
      lcPointer = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % lc256.size();
      if (length > 2 && !writeEnable) return STATUS_I2C_ERROR;
      for (int i = 2; i < length; ++i) lc256[(lcPointer + i - 2) % lc256.size()] = Corrupt(data[i]);
      return STATUS_SUCCESS;
    }
    auto* block = Block(device);
    if (block == nullptr || length < 1) return STATUS_I2C_ERROR;
    if (length > 1 && !writeEnable) return STATUS_I2C_ERROR;
    for (int i = 1; i < length; ++i) (*block)[(data[0] + i - 1) & 0xFF] = Corrupt(data[i]);
    pointer[device] = data[0];
    return STATUS_SUCCESS;
  }

  unsigned int I2CBurstRead(unsigned char device, int length, unsigned char* data) override {
    ++transfers;
    ++burstReads;
    burstReadLengths.push_back(length);
    if (failBurstReads > 0) {
      --failBurstReads;
      return STATUS_I2C_ERROR;
    }
    if (mChip == Chip::USB && device == UsbAddress()) {
      for (int i = 0; i < length; ++i) data[i] = 8u + i < usbEeprom.size() ? usbEeprom[8 + i] : 0xFF;
      return STATUS_SUCCESS;
    }
    if (mChip == Chip::LC256 && device == 0x51) {
      for (int i = 0; i < length; ++i) data[i] = lc256[(lcPointer + i) % lc256.size()];
      lcPointer = (lcPointer + length) % lc256.size();
      return STATUS_SUCCESS;
    }
    auto* block = Block(device);
    if (block == nullptr) return STATUS_I2C_ERROR;
    uint8_t& at = pointer[device];
    for (int i = 0; i < length; ++i) data[i] = (*block)[at++];
    return STATUS_SUCCESS;
  }

  unsigned char UsbAddress() const { return Is({7, 8}) ? 0x52 : 0x51; }

  // The chips' contents.
  std::vector<uint8_t> usbEeprom, lc256;
  std::map<int, std::vector<uint8_t>> x24c16;
  // Injections: transfers still to fail, bytes written with their bits
  // inverted from this count of written bytes on (-1: none).
  int failBurstWrites = 0, failBurstReads = 0;
  long corruptAfter = -1;
  // Observations.
  int transfers = 0, burstWrites = 0, burstReads = 0;
  std::vector<int> burstWriteLengths, burstReadLengths, protectionCalls, writeEnableLog;
  bool writeEnable = false, usbWritable = false;
  uint8_t engineMajor = 0, engineMinor = 0;

 private:
  std::vector<uint8_t>* Block(unsigned char device) {
    auto it = x24c16.find(device);
    return it == x24c16.end() ? nullptr : &it->second;
  }
  bool Writable(unsigned char device) { return writeEnable && Block(device) != nullptr; }
  uint8_t Corrupt(uint8_t value) {
    if (corruptAfter < 0) return value;
    return mWritten++ >= corruptAfter ? static_cast<uint8_t>(~value) : value;
  }

  int mProduct;
  Chip mChip;
  std::map<int, uint8_t> pointer;
  std::size_t lcPointer = 0;
  long mWritten = 0;
};

// The chips behind the controller's interfaces. The vernier entries of the
// image take 63 bytes on Falcor Ultra heads, 43 on the others.
class HeadTestMicro : public THeadChips<NeutralMicro> {
 public:
  using THeadChips::THeadChips;
  void GetTotalNumberVerniers(int* total) override {
    if (total != nullptr) *total = Is({17, 18}) ? 63 : 43;
  }
};

#endif
