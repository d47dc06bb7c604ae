// The simulated attached spectrograph (SimAttachedChip) placed on a simulated
// camera's I2C bus: every address the chip can answer at is attached to the
// internal bus of a USB camera (usbsim_attach_i2c_device), which the
// controller's I2C calls use, or to the head bus of a PCI card, so the camera
// library's I2C calls reach the chip through the camera's transport. The
// transfers are recorded as the chip takes them.
//
// On the bus the single-device EEPROM (0x53) is a chip with two-byte memory
// addresses: a write of the address alone sets its pointer for the burst
// read that follows, a longer write stores from that address.
#ifndef KELVO_SIM_SPECTRO_SIMATTACHEDCHIPONCAMERA_H
#define KELVO_SIM_SPECTRO_SIMATTACHEDCHIPONCAMERA_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "SimAttachedChip.h"
#include "SimI2CBus.h"
#include "UsbCamSimApi.h"

namespace spectrosim {

class TAttachedChipOnCamera {
 public:
  // The internal bus of a USB camera.
  static constexpr int kCameraBus = 0;

  explicit TAttachedChipOnCamera(SimAttachedChip& chip) : mChip(&chip) {
    for (uint8_t address : {uint8_t{0x68}, uint8_t{0x69}, uint8_t{0x6A}, uint8_t{0x6B}, uint8_t{0x6C}, uint8_t{0x6F},
                            uint8_t{0x53}, uint8_t{16}, uint8_t{17}})
      mAddresses.push_back(std::make_unique<TAddress>(TAddress{this, address}));
  }
  ~TAttachedChipOnCamera() { Detach(); }
  TAttachedChipOnCamera(const TAttachedChipOnCamera&) = delete;
  TAttachedChipOnCamera& operator=(const TAttachedChipOnCamera&) = delete;

  // False when the camera took an address.
  bool AttachToUsbCamera(UsbCamSimApi& sim, int device) {
    for (const auto& a : mAddresses) {
      const usbsim_i2c_device calls = Calls(*a);
      if (sim.attach_i2c_device(device, kCameraBus, a->address, &calls) != 0) return false;
    }
    mSim = &sim;
    mDevice = device;
    return true;
  }
  // A PCI card's head bus, while no instruction runs; the bus outlives this.
  void AttachTo(usbsim::SimI2CBus& bus) {
    for (const auto& a : mAddresses) bus.outside[a->address] = Calls(*a);
  }
  void Detach() {
    if (mSim != nullptr)
      for (const auto& a : mAddresses) mSim->attach_i2c_device(mDevice, kCameraBus, a->address, nullptr);
    mSim = nullptr;
  }

  // The chip the transfers reach from now on.
  void Use(SimAttachedChip& chip) {
    mChip = &chip;
    mPointer = 0;
  }

  // One text per transfer the chip took: "W device register value",
  // "R device register 0", "BW device count first-byte", "BR device count 0".
  std::vector<std::string> Transfers() const {
    std::vector<std::string> out;
    out.reserve(mRecords.size());
    char text[64];
    for (const TRecord& r : mRecords) {
      std::snprintf(text, sizeof text, "%s %d %d %d", r.kind, r.device, r.a, r.b);
      out.push_back(text);
    }
    return out;
  }
  // The bytes of each burst write, in order.
  std::vector<std::vector<unsigned char>> BurstWrites() const {
    std::vector<std::vector<unsigned char>> out;
    for (const TRecord& r : mRecords)
      if (r.bytes != 0)
        out.emplace_back(mBytes.begin() + static_cast<long>(r.at), mBytes.begin() + static_cast<long>(r.at + r.bytes));
    return out;
  }
  void Clear() {
    mRecords.clear();
    mBytes.clear();
  }

 private:
  struct TAddress {
    TAttachedChipOnCamera* owner;
    uint8_t address;
  };
  struct TRecord {
    const char* kind;
    int device, a, b;
    std::size_t at, bytes;  // burst writes: their bytes in mBytes
  };
  static constexpr uint8_t kSingle = 0x53;

  static usbsim_i2c_device Calls(TAddress& a) { return {&a, &Write, &Read, &BurstRead, &ReadRefused}; }
  void Note(const char* kind, int device, int a, int b, const unsigned char* data = nullptr, std::size_t n = 0) {
    mRecords.push_back({kind, device, a, b, mBytes.size(), n});
    if (n != 0) mBytes.insert(mBytes.end(), data, data + n);
  }

  // A two-byte write is one register's; any other goes to the device whole.
  static int Write(void* context, const unsigned char* data, unsigned length) {
    const TAddress& a = *static_cast<TAddress*>(context);
    TAttachedChipOnCamera& self = *a.owner;
    SimAttachedChip& chip = *self.mChip;
    unsigned int status;
    if (a.address == kSingle && length >= 2) {
      self.mPointer = static_cast<uint16_t>(data[0] << 8 | data[1]);
      if (length == 2) return chip.Answers(kSingle) ? 0 : 1;
    }
    if (length == 2) {
      self.Note("W", a.address, data[0], data[1]);
      status = chip.Write(a.address, data[0], data[1]);
    } else {
      self.Note("BW", a.address, static_cast<int>(length), length > 0 ? data[0] : 0, data, length);
      status = chip.BurstWrite(a.address, static_cast<int>(length), data);
    }
    return status == kChipSuccess ? 0 : 1;
  }
  static void Read(void* context, unsigned char reg, unsigned char* value) {
    const TAddress& a = *static_cast<TAddress*>(context);
    a.owner->Note("R", a.address, reg, 0);
    a.owner->mChip->Read(a.address, reg, value);
  }
  // The single device reads from its pointer, which the chip model takes
  // from the buffer's first two bytes.
  static void BurstRead(void* context, unsigned char* out, unsigned length) {
    const TAddress& a = *static_cast<TAddress*>(context);
    TAttachedChipOnCamera& self = *a.owner;
    self.Note("BR", a.address, static_cast<int>(length), 0);
    std::vector<uint8_t> buffer(std::max(length, 2u), 0);
    if (a.address == kSingle) {
      buffer[0] = static_cast<uint8_t>(self.mPointer >> 8);
      buffer[1] = static_cast<uint8_t>(self.mPointer & 0xFF);
    }
    self.mChip->BurstRead(a.address, static_cast<int>(length), buffer.data());
    std::copy(buffer.begin(), buffer.begin() + length, out);
  }
  static int ReadRefused(void* context) {
    const TAddress& a = *static_cast<TAddress*>(context);
    const SimAttachedChip& chip = *a.owner->mChip;
    return chip.failReads || !chip.Answers(a.address) ? 1 : 0;
  }

  SimAttachedChip* mChip;
  uint16_t mPointer = 0;
  std::vector<std::unique_ptr<TAddress>> mAddresses;
  std::vector<TRecord> mRecords;
  std::vector<unsigned char> mBytes;
  UsbCamSimApi* mSim = nullptr;
  int mDevice = -1;
};

}  // namespace spectrosim

#endif
