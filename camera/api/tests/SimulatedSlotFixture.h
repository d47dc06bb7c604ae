// What the end-to-end tests of the exported calls share: slots brought up
// with the real parts over the simulated cameras (SlotBringUp.h), torn down
// after each test; the I2C writes as InitialisedSlotFixture.h reads them.
#ifndef KELVO_API_TESTS_SIMULATEDSLOTFIXTURE_H
#define KELVO_API_TESTS_SIMULATEDSLOTFIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CameraSlots.h"
#include "InitialisedSlotFixture.h"
#include "SimPciDriver.h"
#include "SimThermalHead.h"
#include "SlotBringUp.h"
#include "SlotState.h"
#include "kelvo.h"

class SimulatedSlotTest : public ::testing::Test {
 protected:
  static constexpr int kFalcorUltra = 17;

  void SetUp() override { bringup::TearDownAllSlots(); }
  void TearDown() override { bringup::TearDownAllSlots(); }

  // A USB camera of the product plugged in; Ready() tells whether it could be.
  bringup::TSimulatedUsbCamera& PlugUsb(int product) {
    usb.push_back(std::make_unique<bringup::TSimulatedUsbCamera>(product));
    return *usb.back();
  }
  // Counts the cameras and brings slot up from a configuration folder with
  // system as its [System] section.
  unsigned int BringUp(int slot, const std::string& system = "Operation=4\n", const std::string& more = "",
                       const bringup::TBringUpOptions& options = {}) {
    _init();
    return bringup::BringUpSlot(slot, bringup::ConfigFolder("api_slot", system, more), options);
  }
  // The head of a USB camera with the stand-in's thermal model
  // (TSimulatedUsbCamera::AttachThermalHead).
  void GiveThermalHead(bringup::TSimulatedUsbCamera& camera, int16_t lowest, int16_t highest) {
    ASSERT_TRUE(camera.AttachThermalHead(lowest, highest));
  }
  void GiveFanControl(bringup::TSimulatedUsbCamera& camera) {
    const uint8_t internalFan = 1;
    ASSERT_TRUE(camera.PatchEncoderPage(0, 115, &internalFan, 1));
  }
  std::vector<TI2CWrite> WritesSince(bringup::TSimulatedUsbCamera& camera, std::size_t before) {
    std::vector<TI2CWrite> all = I2CWrites(camera.Records());
    return std::vector<TI2CWrite>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
  }

  // A classic PCI card on node 0 whose head carries the thermal model, its
  // range 20 to -80 degrees.
  pcisim::SimCard& PlugClassicPciCard() {
    pci = std::make_unique<bringup::TSimulatedPciCards>();
    pcisim::SimCard& card = pci->Add(0, 0x0D, true);
    thermal.tauSeconds = 1e9;
    thermal.classicMaximum = 20;
    thermal.classicMinimum = -80;
    card.head.thermal = &thermal;
    return card;
  }
  static constexpr const char* kClassicSystem = "Operation=4\nHead=DV437\nController=CC-010\n";
  // The detector INI sections of the classic card's head and controller,
  // with further keys of the head section.
  static std::string ClassicSections(const std::string& headKeys = "") {
    return "[DV437]\nFalcor=0\nCooling=Classic\n" + headKeys +
           "[CC-010]\nReadOutSpeeds=1,2\n[Cooling]\nClassic=20,-80,20,-80\n";
  }

  // Destroyed in this order after TearDown: the cameras, then the cards,
  // then the head model a card refers to.
  usbsim::SimThermalHead thermal;
  std::unique_ptr<bringup::TSimulatedPciCards> pci;
  std::vector<std::unique_ptr<bringup::TSimulatedUsbCamera>> usb;
};

#endif
