// The IRIG calls on a PCI card's camera brought up with Initialize on the
// simulated card driver. The simulated driver replaces the driver's system
// calls inside the program, so the program links the camera library's
// archives.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "LibraryPaths.h"
#include "LibraryLifetime.h"
#include "SimPciDriver.h"
#include "SimulatedCameras.h"
#include "kelvo.h"

namespace {

// The product of a head that decodes an IRIG time code input on USB.
constexpr uint16_t kIRIGHead = 22;

class IRIGPciTest : public ::testing::Test, protected TLibraryPaths {
 protected:
  void SetUp() override {
    SetLibraryPaths();
  }
  void TearDown() override {
    ShutDown();
    FinaliseLibrary();
    cards.reset();
    ClearLibraryPaths();
  }

  // A classic card on node 0 with a head of the product, brought up with
  // Initialize from a folder holding the card's program and FPGA files.
  unsigned int BringUp(uint16_t headProduct) {
    cards = std::make_unique<simcam::TSimulatedPciCards>();
    cards->Add(0, headProduct, true);
    InitialiseLibrary();
    std::string dir = simcam::ConfigFolder(
        "irig_pci", "Operation=4\nHead=DV437\nController=CC-010\n",
        "[DV437]\nFalcor=0\nCooling=Classic\nCodeFile=full.out\n"
        "[CC-010]\nReadOutSpeeds=1,2\n[Cooling]\nClassic=20,-80,20,-80\n");
    EXPECT_TRUE(simcam::WriteCardFiles(dir, {"pciifpga.rbf", "pciifpga_66.rbf"}));
    return Initialize(&dir[0]);
  }
  std::string Log() const { return KelvoTest::ReadFile(logPath); }

  std::unique_ptr<simcam::TSimulatedPciCards> cards;
};

// A PCI card names no product, so its camera's capabilities never offer IRIG
// decoding, whichever head it drives: the calls are refused as unsupported
// before the card is asked, and the caller's buffer is left as it was.
TEST_F(IRIGPciTest, CardCameraOffersNoIRIGAndLeavesTheBufferAlone) {
  unsigned char record[17];
  std::memset(record, 0xA5, sizeof record);
  EXPECT_EQ(GetIRIGData(record, 0), 20075u) << "not initialised";
  ASSERT_EQ(BringUp(kIRIGHead), 20002u) << Log();
  KelvoCapabilities caps{};
  caps.size = sizeof caps;
  ASSERT_EQ(GetCapabilities(&caps), 20002u);
  EXPECT_EQ(caps.features & 0x80000000u, 0u) << "IRIG support";
  for (unsigned int frame : {0u, 1u, 1048576u}) EXPECT_EQ(GetIRIGData(record, frame), 20991u) << frame;
  EXPECT_EQ(GetIRIGData(nullptr, 0), 20991u) << "the support before the buffer";
  EXPECT_EQ(SetIRIGModulation(1), 20991u);
  for (unsigned char byte : record) EXPECT_EQ(byte, 0xA5);
}

}  // namespace
