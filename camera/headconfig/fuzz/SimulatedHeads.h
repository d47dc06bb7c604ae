// The heads of the head EEPROM fuzz programs: the controllers a slot's
// bring-up makes, over simulated USB cameras on the stand-in USB library (its
// folder first on the library path) and a simulated PCI card whose head
// carries X24C16 chips. A controller takes a while to build, so they are
// built once per process and kept: seven USB slots (0 to 6) change their
// camera's product when a product not among them is asked for, the least
// recently used first, and the PCI card follows them in slot 7. Between
// inputs only the chips' contents change.
#ifndef KELVO_HEADCONFIG_FUZZ_SIMULATEDHEADS_H
#define KELVO_HEADCONFIG_FUZZ_SIMULATEDHEADS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KelvoClock.h"
#include "KelvoFuzzFiles.h"
#include "Micro.h"
#include "SimI2CBus.h"
#include "SimPciDriver.h"
#include "SimProductTable.h"
#include "SimulatedCameras.h"
#include "SlotControllers.h"
#include "UsbCamSimApi.h"

class TSimulatedHeads {
 public:
  static constexpr int kUsbSlots = 7;
  static constexpr int kPciSlot = 7;
  static constexpr unsigned kImageAddress = 8;
  static constexpr std::size_t kUsbEepromBytes = 64 * 1024;
  static constexpr int kX24C16Blocks = 8;

  // The detector INI the controllers are made with (its folder is the
  // configuration folder the settings step reads).
  explicit TSimulatedHeads(const std::string& detectorIni) : mIni(detectorIni) {
    if (!mSim.Load()) {
      std::fprintf(stderr, "libusb-0.1.so.4 on the library path is not the simulator\n");
      std::abort();
    }
    mSim.reset();
    // The USB cameras come first: the PCI card's slot follows theirs.
    for (int s = 0; s < kUsbSlots; ++s) {
      mDevice[s] = mSim.add_device(1, usbsim::kMakerVendor, 0, 0x0100);
      mProduct[s] = -100;
    }
    mCards = std::make_unique<simcam::TSimulatedPciCards>();
    mCard = &mCards->Add(0);
  }
  ~TSimulatedHeads() { ReleaseAll(); }
  // Deletes every controller (they are built again when asked for).
  void ReleaseAll() {
    for (int s = 0; s <= kPciSlot; ++s) Release(s);
    mProduct.fill(-100);
  }
  TSimulatedHeads(const TSimulatedHeads&) = delete;
  TSimulatedHeads& operator=(const TSimulatedHeads&) = delete;

  // The controller of a USB camera of the product (the PCI card's for a
  // product below 0).
  Micro& Of(int product) {
    ++mClock;
    // A controller's bring-up waits on library time (the PCI card's reset
    // spins on it): it runs on the clock even where the inputs do not.
    const bool manual = KelvoUtility::IsManualTime();
    KelvoUtility::SetManualTime(false);
    Micro& micro = Build(product);
    KelvoUtility::SetManualTime(manual);
    return micro;
  }

  // The USB head EEPROM of the product's camera: the image from address 8,
  // every other byte 0xFF.
  void FillUsb(int product, const std::uint8_t* data, std::size_t length) {
    const int slot = SlotOf(product);
    std::vector<std::uint8_t> chip(kUsbEepromBytes - kImageAddress, 0xFF);
    for (std::size_t i = 0; i < length && i < chip.size(); ++i) chip[i] = data[i];
    mSim.set_eeprom(mDevice[slot], UsbEepromDevice(product), kImageAddress, chip.data(),
                    static_cast<unsigned>(chip.size()));
  }
  std::vector<std::uint8_t> UsbEeprom(int product, std::size_t length) {
    std::vector<std::uint8_t> out(length);
    mSim.get_eeprom(mDevice[SlotOf(product)], UsbEepromDevice(product), kImageAddress, out.data(),
                    static_cast<unsigned>(length));
    return out;
  }

  // The PCI head's X24C16: one 256-byte block per address 0x50 to 0x57,
  // taking data only under the engine FPGA's write enable.
  void FillX24C16(const std::uint8_t* data, std::size_t length) {
    for (int b = 0; b < kX24C16Blocks; ++b) {
      usbsim::SimI2CDevice& block = mCard->head.Device(static_cast<std::uint8_t>(0x50 + b));
      block.registers.fill(0xFF);
      block.sequentialRead = true;
      block.writeGuarded = true;
    }
    for (std::size_t i = 0; i < length && i < kX24C16Blocks * 256u; ++i)
      mCard->head.Device(static_cast<std::uint8_t>(0x50 + i / 256)).registers[i % 256] = data[i];
  }
  std::vector<std::uint8_t> X24C16() {
    std::vector<std::uint8_t> out;
    for (int b = 0; b < kX24C16Blocks; ++b) {
      const auto& registers = mCard->head.Device(static_cast<std::uint8_t>(0x50 + b)).registers;
      out.insert(out.end(), registers.begin(), registers.end());
    }
    return out;
  }
  UsbCamSimApi& Sim() { return mSim; }

 private:
  // Of, on the clock.
  Micro& Build(int product) {
    if (product < 0) {
      if (mControllers[kPciSlot] == nullptr) {
        Micro* micro = NewSlotController(kPciSlot, mIni.c_str(), nullptr);
        micro->OpenPCIDriver();
        micro->VirtualiseInterrupt(false);
        micro->SetFalcor(1);
        mControllers[kPciSlot] = micro;
      }
      return *mControllers[kPciSlot];
    }
    int slot = -1;
    for (int s = 0; s < kUsbSlots; ++s)
      if (mProduct[s] == product) slot = s;
    if (slot < 0) {
      slot = 0;
      for (int s = 1; s < kUsbSlots; ++s)
        if (mLastUse[s] < mLastUse[slot]) slot = s;
      Release(slot);
      mSim.set_identity(mDevice[slot], usbsim::kMakerVendor, static_cast<unsigned>(product), 0x0100);
      Micro* micro = NewSlotController(slot, mIni.c_str(), nullptr);
      micro->SetFalcor(1);
      mControllers[slot] = micro;
      mProduct[slot] = product;
    }
    mLastUse[slot] = mClock;
    return *mControllers[slot];
  }
  // The USB slot whose camera is of the product (its controller built).
  int SlotOf(int product) {
    Of(product);
    int slot = 0;
    while (mProduct[slot] != product) ++slot;
    return slot;
  }
  static unsigned UsbEepromDevice(int product) { return product == 7 || product == 8 ? 0x52 : 0x51; }
  // Deletes the slot's controller, on the clock (the PCI card is reset).
  void Release(int slot) {
    Micro* micro = mControllers[slot];
    mControllers[slot] = nullptr;
    if (micro == nullptr) return;
    const bool manual = KelvoUtility::IsManualTime();
    KelvoUtility::SetManualTime(false);
    micro->StopTransportThreads();
    delete micro;
    KelvoUtility::SetManualTime(manual);
  }

  std::string mIni;
  UsbCamSimApi mSim;
  std::unique_ptr<simcam::TSimulatedPciCards> mCards;
  pcisim::SimCard* mCard = nullptr;
  std::array<int, kUsbSlots> mDevice{};
  std::array<int, kUsbSlots> mProduct{};
  std::array<unsigned long, kUsbSlots> mLastUse{};
  std::array<Micro*, kPciSlot + 1> mControllers{};
  unsigned long mClock = 0;
};

#endif
