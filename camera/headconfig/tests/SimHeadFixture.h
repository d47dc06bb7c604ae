// The controller a camera slot's bring-up makes, over a simulated camera:
// a USB camera of a product on the stand-in USB library (its folder first on
// the library path), or a PCI card in slot 0 whose head the card's program
// reaches over its I2C bus. The head EEPROM code under test talks to the
// head through this controller and its transport, as it does in the library.
#ifndef KELVO_HEADCONFIG_TESTS_SIMHEADFIXTURE_H
#define KELVO_HEADCONFIG_TESTS_SIMHEADFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "Micro.h"
#include "SimPciDriver.h"
#include "SimulatedCameras.h"
#include "SlotControllers.h"
#include "UsbTestFixture.h"

class SimHeadTest : public UsbTest {
 public:
  static constexpr unsigned kVendor = 0x136E;
  static constexpr unsigned char kUsbEeprom = 0x51;

  void SetUp() override {
    UsbTest::SetUp();
    if (HasFatalFailure()) return;
    dir = KelvoTest::UniqueDir("sim_head");
    ini = dir + "/detector.ini";
    WriteIni("");
  }
  void TearDown() override {
    Close();
    UsbTest::TearDown();
  }

  // The detector INI the next controller is made with: its [System] section
  // holds system, followed by more.
  void WriteIni(const std::string& system, const std::string& more = "") {
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n" + system + more));
  }

  // Plugs in a USB camera of the product and makes the slot's controller
  // over it (of the engine-FPGA generation unless falcor says otherwise).
  Micro& OpenUsb(int product, int falcor = 1) {
    Close();
    camera = sim.add_device(1, kVendor, static_cast<unsigned>(product), 0x0100);
    EXPECT_GT(camera, 0) << product;
    return Make(falcor);
  }

  // Starts a PCI card whose head is of the product, with no USB camera
  // plugged in, and makes the slot's controller over it: the PCI transport,
  // whose program carries the head's register transfers.
  Micro& OpenPci(int falcor = 1, uint16_t headProduct = 0x0D) {
    Close();
    cards = std::make_unique<simcam::TSimulatedPciCards>();
    card = &cards->Add(0, headProduct);
    KelvoUtility::SetTimeScale(0.001);
    Micro& m = Make(falcor);
    m.OpenPCIDriver();
    EXPECT_EQ(m.VirtualiseInterrupt(false), 20002);
    m.SetFalcor(falcor);  // the card's start-up set its own
    return m;
  }

  // The PCI head's EEPROM chips. An X24C16 head: one 256-byte block per
  // address 0x50 to 0x57; a 24LC256 head: the word-addressed chip at 0x51,
  // with no chip answering at 0x50; none: no chip answers at either. Both
  // take data only under the engine FPGA's write enable.
  enum class TPciChip { None, X24C16, LC256 };
  void FitPciChip(TPciChip chip) {
    usbsim::SimI2CBus& head = card->head;
    for (int b = 0; b < 8; ++b) {
      usbsim::SimI2CDevice& block = head.Device(static_cast<uint8_t>(0x50 + b));
      block.registers.fill(0xFF);
      block.sequentialRead = true;
      block.writeGuarded = true;
    }
    if (chip == TPciChip::X24C16) return;
    head.Device(0x50).readNakCount = -1;
    usbsim::SimI2CDevice& lc256 = head.Device(0x51);
    if (chip == TPciChip::None) {
      lc256.readNakCount = -1;
      return;
    }
    lc256.wordAddressed = true;
    lc256.eeprom.assign(32 * 1024, 0xFF);
  }
  // The engine FPGA's EEPROM write enable as the card program set it, one
  // entry per write to it.
  std::vector<int> WriteEnableLog() {
    std::vector<int> log;
    for (const pcisim::SimCard::Instruction& in : card->Executed())
      if (in.code == 27 && in.p1 == usbsim::kEngineFPGA && in.p2 == usbsim::kEepromWriteEnable)
        log.push_back(static_cast<int>(in.p3));
    return log;
  }

  // The controller of a USB camera of the product (a PCI card's for a
  // product below 0), kept open while the product asked stays the same.
  Micro& HeadOf(int product) {
    if (micro == nullptr || product != mProduct) {
      if (product < 0)
        OpenPci();
      else
        OpenUsb(product);
      mProduct = product;
    }
    return *micro;
  }

  // The engine FPGA's version registers (0x00 major, 0xFF minor).
  void SetEngineVersion(uint8_t major, uint8_t minor) {
    if (card != nullptr) {
      card->head.Device(usbsim::kEngineFPGA).registers[0x00] = major;
      card->head.Device(usbsim::kEngineFPGA).registers[0xFF] = minor;
      return;
    }
    sim.set_i2c_register(camera, 0, usbsim::kEngineFPGA, 0x00, &major, 1);
    sim.set_i2c_register(camera, 0, usbsim::kEngineFPGA, 0xFF, &minor, 1);
  }

  // Deletes the controller and takes its camera away.
  void Close() {
    mProduct = -100;
    if (micro != nullptr) DeleteSlotController(0);
    micro = nullptr;
    if (camera > 0) sim.unplug(camera);
    camera = -1;
    card = nullptr;
    if (cards != nullptr) {
      cards.reset();
      KelvoUtility::SetTimeScale(0.001);
    }
  }

  // The USB camera's head EEPROM: bytes at an address of the chip.
  void PutEeprom(unsigned address, const std::vector<uint8_t>& bytes, unsigned char device = kUsbEeprom) {
    ASSERT_EQ(sim.set_eeprom(camera, device, address, bytes.data(), static_cast<unsigned>(bytes.size())), 0);
  }
  std::vector<uint8_t> Eeprom(unsigned address, unsigned length, unsigned char device = kUsbEeprom) {
    std::vector<uint8_t> out(length);
    sim.get_eeprom(camera, device, address, out.data(), length);
    return out;
  }

  std::string dir, ini;
  Micro* micro = nullptr;
  int camera = -1;
  std::unique_ptr<simcam::TSimulatedPciCards> cards;
  pcisim::SimCard* card = nullptr;

 private:
  int mProduct = -100;
  Micro& Make(int falcor) {
    micro = MakeSlotController(0, ini.c_str());
    EXPECT_NE(micro, nullptr);
    micro->SetFalcor(falcor);
    return *micro;
  }
};

#endif
