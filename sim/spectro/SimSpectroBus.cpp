/*
 * Each transfer goes through fault, which counts it and looks for an injected failure or a missing
 * device; on success the device found in the address map carries it out, and the outcome is logged
 * either way. The EEPROM devices hold references into the bus's own page array, so an image loaded
 * or a page edited directly is seen by the next transfer. They ask the bus about write protection
 * at each write, so a change of the write-enable register takes effect at once.
 */
#include "SimSpectroBus.h"

namespace spectrosim {

EepromImage::EepromImage() {
  for (Page& page : pages) page.fill(0xFF);
}

unsigned int SimSpectroDevice::BurstWrite(long, const uint8_t*) { return kNoDevice; }
unsigned int SimSpectroDevice::BurstRead(long, uint8_t*) { return kNoDevice; }

// One 256-byte page; the offset is the register. Writes while the part is
// protected are acknowledged and dropped, as the real part does.
class SimSpectroBus::EepromPageDevice : public SimSpectroDevice {
 public:
  EepromPageDevice(Page& page, const SimSpectroBus& bus) : mPage(page), mBus(bus) {}
  unsigned int Write(uint8_t reg, uint8_t value) override {
    if (mBus.WritesEnabled()) mPage[reg] = value;
    return kCorvellaBusSuccess;
  }
  unsigned int Read(uint8_t reg, uint8_t* value) override {
    *value = mPage[reg];
    return kCorvellaBusSuccess;
  }

 private:
  Page& mPage;
  const SimSpectroBus& mBus;
};

class SimSpectroBus::WriteEnableDevice : public SimSpectroDevice {
 public:
  explicit WriteEnableDevice(std::array<uint8_t, 256>& registers) : mRegisters(registers) {}
  unsigned int Write(uint8_t reg, uint8_t value) override {
    mRegisters[reg] = value;
    return kCorvellaBusSuccess;
  }
  unsigned int Read(uint8_t reg, uint8_t* value) override {
    *value = mRegisters[reg];
    return kCorvellaBusSuccess;
  }

 private:
  std::array<uint8_t, 256>& mRegisters;
};

SimSpectroBus::SimSpectroBus() {
  LoadEeprom(EepromImage());
  for (int n = 0; n < kCorvellaEepromPages; ++n) {
    // mOwned keeps the built-in devices alive, while mDevices just points at them; a later Attach
    // or Detach at their address changes who answers without destroying them.
    mOwned.push_back(std::make_unique<EepromPageDevice>(mPages[static_cast<std::size_t>(n)], *this));
    mDevices[static_cast<uint8_t>(kCorvellaEepromBase + n)] = mOwned.back().get();
  }
  mOwned.push_back(std::make_unique<WriteEnableDevice>(mWriteEnableRegisters));
  mDevices[static_cast<uint8_t>(kCorvellaEepromBase + kCorvellaWriteEnableDeviceOffset)] = mOwned.back().get();
}

SimSpectroBus::~SimSpectroBus() = default;

void SimSpectroBus::Attach(uint8_t address, SimSpectroDevice* device) { mDevices[address] = device; }
void SimSpectroBus::Detach(uint8_t address) { mDevices.erase(address); }

std::vector<uint8_t> SimSpectroBus::Addresses() const {
  std::vector<uint8_t> addresses;
  for (const auto& device : mDevices) addresses.push_back(device.first);
  return addresses;
}

SimSpectroDevice* SimSpectroBus::device(uint8_t address) const {
  auto it = mDevices.find(address);
  return it == mDevices.end() ? nullptr : it->second;
}

// Clearing the log or the faults does not restart the counter. A one-shot failure comes first and
// is used up, then a lasting device failure, then the check for a device, so a failure can be
// injected even where nothing is attached.
unsigned int SimSpectroBus::fault(uint8_t address) {
  ++mTransfers;
  auto at = mFailAt.find(mTransfers);
  if (at != mFailAt.end()) {
    unsigned int status = at->second;
    mFailAt.erase(at);
    return status;
  }
  auto dev = mFailDevice.find(address);
  if (dev != mFailDevice.end()) return dev->second;
  return device(address) == nullptr ? kNoDevice : kCorvellaBusSuccess;
}

unsigned int SimSpectroBus::Write(uint8_t address, uint8_t reg, uint8_t value) {
  unsigned int status = fault(address);
  if (status == kCorvellaBusSuccess) status = device(address)->Write(reg, value);
  mLog.push_back({TransferKind::Write, address, reg, value, 1, status});
  return status;
}

unsigned int SimSpectroBus::Read(uint8_t address, uint8_t reg, uint8_t* value) {
  unsigned int status = fault(address);
  if (status == kCorvellaBusSuccess) status = device(address)->Read(reg, value);
  // The caller's byte may be unset after a failure, so the log takes 0 then.
  mLog.push_back({TransferKind::Read, address, reg, status == kCorvellaBusSuccess ? *value : uint8_t{0}, 1, status});
  return status;
}

unsigned int SimSpectroBus::BurstWrite(uint8_t address, long count, const uint8_t* data) {
  unsigned int status = fault(address);
  if (status == kCorvellaBusSuccess) status = device(address)->BurstWrite(count, data);
  // The log keeps the length of a burst, not its bytes.
  mLog.push_back({TransferKind::BurstWrite, address, 0, 0, count, status});
  return status;
}

unsigned int SimSpectroBus::BurstRead(uint8_t address, long count, uint8_t* data) {
  unsigned int status = fault(address);
  if (status == kCorvellaBusSuccess) status = device(address)->BurstRead(count, data);
  mLog.push_back({TransferKind::BurstRead, address, 0, 0, count, status});
  return status;
}

// Direct access skips protection, faults and the log. An n outside the pages, negative included,
// throws std::out_of_range.
Page& SimSpectroBus::EepromPage(int n) { return mPages.at(static_cast<std::size_t>(n)); }

EepromImage SimSpectroBus::Eeprom() const {
  EepromImage image;
  image.pages = mPages;
  return image;
}

void SimSpectroBus::LoadEeprom(const EepromImage& image) { mPages = image.pages; }

bool SimSpectroBus::WritesEnabled() const {
  // Any other value written to that register closes the pages again.
  return mWriteEnableRegisters[kCorvellaWriteEnableRegister] == kCorvellaWriteEnableCode;
}

void SimSpectroBus::DisableWrites() { mWriteEnableRegisters[kCorvellaWriteEnableRegister] = 0; }

void SimSpectroBus::FailTransfer(std::size_t n, unsigned int status) {
  // Stored under the absolute transfer number: after 5 transfers, n = 2 fails the seventh. An n of
  // 0 is ignored, and a second call for the same transfer replaces the status.
  if (n > 0) mFailAt[mTransfers + n] = status;
}

void SimSpectroBus::FailDevice(uint8_t address, unsigned int status) { mFailDevice[address] = status; }

void SimSpectroBus::ClearFaults() {
  mFailAt.clear();
  mFailDevice.clear();
}

}  // namespace spectrosim
