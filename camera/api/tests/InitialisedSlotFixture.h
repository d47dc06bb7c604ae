// Slots over the simulated cameras brought up as an application does, with
// Initialize, and shut down with ShutDown after each test, under a log,
// system table key and semaphore of the test's own; the I2C writes the
// simulated USB cameras logged.
#ifndef KELVO_API_TESTS_INITIALISEDSLOTFIXTURE_H
#define KELVO_API_TESTS_INITIALISEDSLOTFIXTURE_H

#include <gtest/gtest.h>
#include <semaphore.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "CameraSlots.h"
#include "KelvoTestFiles.h"
#include "LibraryLifetime.h"
#include "SimPciDriver.h"
#include "SimThermalHead.h"
#include "SimulatedCameras.h"
#include "SimulatedI2CWrites.h"
#include "SlotState.h"
#include "kelvo.h"

class InitialisedSlotTest : public ::testing::Test {
 protected:
  static constexpr int kFalcorUltra = 17;

  void SetUp() override {
    logPath = KelvoTest::UniquePath("kelvosdk.log");
    keyPath = KelvoTest::UniqueKeyPath("shmkey");
    semaphoreName = KelvoTest::UniqueName("init_semaphore");
    KelvoTest::WriteFile(keyPath, "key");
    setenv("KELVO_LOG_FILE", logPath.c_str(), 1);
    setenv("KELVO_SHM_KEY_PATH", keyPath.c_str(), 1);
    setenv("KELVO_SEMAPHORE_NAME", semaphoreName.c_str(), 1);
    ResetSlots();
  }
  void TearDown() override {
    ShutDownSlots();
    sem_unlink(("/" + semaphoreName).c_str());
    std::remove(keyPath.c_str());
    std::remove(logPath.c_str());
    for (const char* name : {"KELVO_LOG_FILE", "KELVO_SHM_KEY_PATH", "KELVO_SEMAPHORE_NAME"}) unsetenv(name);
  }

  // ShutDown for every slot brought up; the system table and the semaphore
  // go with the library's state, so the next Initialize starts the library
  // afresh, and the counts are back to their load-time values.
  void ShutDownSlots() {
    for (int slot : initialised) {
      PCICardNum = slot;
      ShutDown();
    }
    initialised.clear();
    FinaliseLibrary();
    ResetSlots();
  }

  // A USB camera of the product plugged in; Ready() tells whether it could be.
  simcam::TSimulatedUsbCamera& PlugUsb(int product) {
    usb.push_back(std::make_unique<simcam::TSimulatedUsbCamera>(product));
    return *usb.back();
  }

  // Counts the cameras and brings slot up with Initialize from a
  // configuration folder with system as its [System] section.
  unsigned int Initialise(int slot, const std::string& system = "Operation=4\n", const std::string& more = "") {
    _init();
    PCICardNum = slot;
    std::string dir = simcam::ConfigFolder("api_slot", system, more);
    // A PCI card's bring-up uploads a program and an FPGA file from the
    // folder.
    if (pci != nullptr) {
      EXPECT_TRUE(simcam::WriteCardFiles(dir, {"pciifpga.rbf", "pciifpga_66.rbf"}));
    }
    // A failed bring-up in debug mode keeps its objects until ShutDown.
    initialised.push_back(slot);
    return Initialize(&dir[0]);
  }
  unsigned int BringUp(int slot, const std::string& system = "Operation=4\n", const std::string& more = "") {
    return Initialise(slot, system, more);
  }

  // The head of a USB camera with the stand-in's thermal model
  // (TSimulatedUsbCamera::AttachThermalHead).
  void GiveThermalHead(simcam::TSimulatedUsbCamera& camera, int16_t lowest, int16_t highest) {
    ASSERT_TRUE(camera.AttachThermalHead(lowest, highest));
  }
  void GiveFanControl(simcam::TSimulatedUsbCamera& camera) {
    const uint8_t internalFan = 1;
    ASSERT_TRUE(camera.PatchEncoderPage(0, 115, &internalFan, 1));
  }
  std::vector<TI2CWrite> WritesSince(simcam::TSimulatedUsbCamera& camera, std::size_t before) {
    std::vector<TI2CWrite> all = I2CWrites(camera.Records());
    return std::vector<TI2CWrite>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
  }

  // A classic PCI card on node 0 whose head carries the thermal model, its
  // range 20 to -80 degrees.
  pcisim::SimCard& PlugClassicPciCard() {
    pci = std::make_unique<simcam::TSimulatedPciCards>();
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
  // The classic card's sections naming a program file WriteCardFiles writes.
  static std::string ClassicCardSections(const std::string& headKeys = "") {
    return ClassicSections("CodeFile=full.out\n" + headKeys);
  }

  std::string logPath, keyPath, semaphoreName;
  std::vector<int> initialised;
  // Destroyed in this order after TearDown: the cameras, then the cards,
  // then the head model a card refers to.
  usbsim::SimThermalHead thermal;
  std::unique_ptr<simcam::TSimulatedPciCards> pci;
  std::vector<std::unique_ptr<simcam::TSimulatedUsbCamera>> usb;

 private:
  // The settings records outlive a shut-down, as the library keeps them;
  // the test's next bring-up starts from fresh ones and load-time counts.
  static void ResetSlots() {
    for (int slot = 0; slot < kMaxCameraSlots; ++slot) {
      delete Acquisition[slot];
      Acquisition[slot] = nullptr;
    }
    ResetCameraSlotsForTest();
  }
};

#endif
