// What the controller tests share: a folder of the test's own holding the
// detector INI and the diagnostics, and a controller on the simulated PCI
// card of slot 0.
#ifndef KELVO_CONTROLLER_TESTS_CONTROLLERFIXTURE_H
#define KELVO_CONTROLLER_TESTS_CONTROLLERFIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ControllerUnderTest.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "SimPciDriver.h"
#include "UsbTestFixture.h"

// A card of the product in slot 0 with its program started.
inline pcisim::SimCard& StartPciCard(pcisim::SimPciWorld& world, uint16_t product = 0x0D) {
  pcisim::SimCard& card = world.AddCard(0);
  card.StartProgram(product);
  return card;
}

// The controller of slot 0 over the card; with no USB camera it takes the PCI
// transport and starts without the interrupt thread.
inline std::unique_ptr<ControllerUnderTest> OpenPciController(const std::string& ini) {
  auto micro = std::make_unique<ControllerUnderTest>(ini, 0);
  micro->OpenPCIDriver();
  EXPECT_EQ(micro->VirtualiseInterrupt(false), 20002);
  return micro;
}

class ControllerFolderTest : public UsbTest {
 protected:
  explicit ControllerFolderTest(const char* folder) : mFolder(folder) {}
  void SetUp() override {
    UsbTest::SetUp();
    dir = KelvoTest::UniqueDir(mFolder);
    ini = dir + "/detector.ini";
    WriteIni("");
    KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::DiagnosticLogDir, dir);
  }
  void TearDown() override {
    KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::DiagnosticLogDir, "");
    UsbTest::TearDown();
  }
  void WriteIni(const std::string& system) { ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n" + system)); }

  std::string dir, ini;

 private:
  const char* mFolder;
};

#endif
