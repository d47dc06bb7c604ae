// An I2C bus holding EEPROM chips that take two-byte memory addresses (high
// byte first), with the head data store's protection switch at 0x2F: the
// ground the store layers and the sensor compensation store stand on in
// their tests, with every block transfer recorded.
#ifndef KELVO_HEAD_TESTS_HEADBANKBUS_H
#define KELVO_HEAD_TESTS_HEADBANKBUS_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "I2CInterface.h"

class HeadBankBus : public TI2CInterface {
 public:
  struct Block {
    bool write;
    uint8_t chip;
    uint32_t address, count;
    bool operator==(const Block& o) const {
      return write == o.write && chip == o.chip && address == o.address && count == o.count;
    }
  };

  // Chips of size bytes, every byte 0xFF (blank).
  void AddChip(uint8_t address, uint32_t size) { chips[address].assign(size, 0xFF); }
  void Format(uint8_t first) {
    const uint8_t empty[6] = {1, 0, 1, 0, 0, 0};
    std::memcpy(chips[first].data(), empty, sizeof empty);
  }

  unsigned int Write(unsigned char, unsigned char, unsigned char) override { return 20002; }
  unsigned int Read(unsigned char, unsigned char, unsigned char* value) override {
    *value = 0;
    return 20002;
  }
  unsigned int BurstWrite(unsigned char device, long length, const unsigned char* data) override {
    if (device == 0x2F) {
      ++protectionWrites;
      if (protectionFails) return 20081;
      if (length == 2 && data[0] == 0) bankProtected = data[1] == 0xFF;
      return 20002;
    }
    auto it = chips.find(device);
    if (it == chips.end() || length < 2) return 20081;
    const uint32_t address = data[0] * 256u + data[1];
    const uint32_t count = static_cast<uint32_t>(length - 2);
    blocks.push_back({true, device, address, count});
    if ((bankProtected && device != unguarded) || failWrites > 0 || address + count > it->second.size()) {
      if (failWrites > 0) --failWrites;
      return 20081;
    }
    std::memcpy(it->second.data() + address, data + 2, count);
    return 20002;
  }
  unsigned int BurstRead(unsigned char device, long length, unsigned char* data) override {
    auto it = chips.find(device);
    if (it == chips.end() || length < 1 || failReads) return 20081;
    // A one-byte read still carries the two address bytes.
    const uint32_t address = data[0] * 256u + data[1];
    const uint32_t count = static_cast<uint32_t>(length);
    blocks.push_back({false, device, address, count});
    if (address + count > it->second.size()) return 20081;
    std::memcpy(data, it->second.data() + address, count);
    return 20002;
  }
  unsigned int EepromProtect(unsigned int on) override {
    eepromProtects.push_back(on);
    return 20002;
  }

  // The chips in list order as one image, and back.
  std::vector<uint8_t> Image(const std::vector<uint8_t>& order) const {
    std::vector<uint8_t> out;
    for (uint8_t chip : order) out.insert(out.end(), chips.at(chip).begin(), chips.at(chip).end());
    return out;
  }
  void SetImage(const std::vector<uint8_t>& order, const std::vector<uint8_t>& image) {
    size_t at = 0;
    for (uint8_t chip : order) {
      auto& bytes = chips.at(chip);
      for (size_t i = 0; i < bytes.size() && at < image.size(); ++i) bytes[i] = image[at++];
    }
  }

  std::map<uint8_t, std::vector<uint8_t>> chips;
  std::vector<Block> blocks;
  std::vector<unsigned int> eepromProtects;
  bool bankProtected = true;
  bool protectionFails = false;
  bool failReads = false;
  int failWrites = 0;
  int protectionWrites = 0;
  // A chip the protection switch does not guard (the sensor compensation
  // store has its own).
  uint8_t unguarded = 0;
};

#endif
