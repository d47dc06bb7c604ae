// The optical width of the PCI gated camera converted by a calibration that
// the program writes into the library's gated EEPROM image with the service
// routine, which libkelvo.so does not export; the fit it sets is its own, not
// one worked out from the chip's table. So this program links the camera
// library's archives, and the simulated card driver takes the driver
// wrapper's node calls. The rest of the gated camera end to end is in
// GatedPciCalibrationTest.cpp, through libkelvo.so.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EEPROMPropertyRoutines.h"
#include "GatedChip.h"
#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "LibraryPaths.h"
#include "LibraryLifetime.h"
#include "SimPciDriver.h"
#include "SimThermalHead.h"
#include "SimulatedCameras.h"
#include "kelvo.h"

namespace {

using KelvoUtility::KelvoPath;

using Command = usbsim::SimDelayGenerator::Command;
constexpr uint32_t kRegisterWrite = 27;
constexpr uint32_t kEngine = 0x70;
constexpr uint32_t kGaterGainRegister = 13;
constexpr uint32_t kGainDevice = 0x2B;
// The delay generator's commands: T0 in 25 ns steps, the gate's delay and
// end in 25 ps steps.
constexpr uint8_t kT0 = 0x12, kGateDelay = 0x10, kGateEnd = 0x11;

class GatedPciCalibrationTest : public ::testing::Test, protected TLibraryPaths {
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

  // A classic card whose gated head (delay generator of FPGA version 100)
  // is brought up with Initialize from a folder naming it, as an
  // intensified system (operation 5).
  pcisim::SimCard& UpGatedCard() {
    cards = std::make_unique<simcam::TSimulatedPciCards>();
    pcisim::SimCard& card = cards->Add(0, 0x0D, true);
    thermal.tauSeconds = 1e9;
    thermal.classicMaximum = 20;
    thermal.classicMinimum = -80;
    card.head.thermal = &thermal;
    card.head.delayGenerator.enabled = true;
    card.head.delayGenerator.fpgaVersion = 100;
    // The gated EEPROM the bring-up reads the intensifier's description from.
    GatedChip::Complete("2.0").LoadInto(card.head);
    InitialiseLibrary();
    std::string dir = simcam::ConfigFolder("gated_pci", "Operation=5\nHead=DH7HQ7\nController=CC-010\n",
                                          "[DH7HQ7]\nFalcor=0\nCooling=Classic\nGatrix=1\nCodeFile=full.out\n"
                                          "[CC-010]\nReadOutSpeeds=1,2\n[Cooling]\nClassic=20,-80,20,-80\n");
    EXPECT_TRUE(simcam::WriteCardFiles(dir, {"pciifpga.rbf", "pciifpga_66.rbf"}));
    EXPECT_EQ(Initialize(&dir[0]), 20002u);
    return card;
  }
  // The delay generator's timing commands among those carried out since
  // before: T0, then the gate's delay and end, with their operands.
  static std::vector<Command> Timing(pcisim::SimCard& card, std::size_t before) {
    std::vector<Command> out;
    const std::vector<Command>& executed = card.head.delayGenerator.executed;
    for (std::size_t i = before; i < executed.size(); ++i)
      if (executed[i].code == kT0 || executed[i].code == kGateDelay || executed[i].code == kGateEnd)
        out.push_back(executed[i]);
    return out;
  }

  usbsim::SimThermalHead thermal;
  std::unique_ptr<simcam::TSimulatedPciCards> cards;
};

// With the optical width on, the gate's end follows the TTL width the
// gated EEPROM's calibration gives for the optical width asked (four points,
// the fit 1 + x between them): below the first point the width is kept, on
// the fit 10 ns become 11 ns, beyond the last point the width grows by the
// last point's offset.
TEST_F(GatedPciCalibrationTest, OpticalWidthIsConvertedByTheGatedCalibration) {
  pcisim::SimCard& card = UpGatedCard();
  const int32_t points = 4;
  const float ttl[4] = {10.0f, 10.0f, 10.0f, 55.0f}, optical[4] = {3.0f, 20.0f, 20.0f, 50.0f};
  const double fit[3] = {1.0, 1.0, 0.0};
  ASSERT_EQ(ktsys_GATRIXEEPWR(40, const_cast<int32_t*>(&points)), 20002u);
  ASSERT_EQ(ktsys_GATRIXEEPWR(41, const_cast<float*>(ttl)), 20002u);
  ASSERT_EQ(ktsys_GATRIXEEPWR(42, const_cast<float*>(optical)), 20002u);
  ASSERT_EQ(ktsys_GATRIXEEPWR(44, const_cast<float*>(optical)), 20002u);
  ASSERT_EQ(ktsys_GATRIXEEPWR(46, const_cast<double*>(fit)), 20002u);
  ASSERT_EQ(SetGateMode(5), 20002u);
  ASSERT_EQ(SetDDGOpticalWidthEnabled(1), 20002u);
  struct Case {
    double optical, ttl;
  } cases[] = {{2000.0, 2000.0}, {10000.0, 11000.0}, {60000.0, 65000.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.optical);
    ASSERT_EQ(SetDDGTimes(10.0, 5000.0, c.optical), 20002u);
    const std::size_t before = card.head.delayGenerator.executed.size();
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    const std::vector<Command> expected = {{kT0, 400u}, {kGateDelay, 200u},
                                           {kGateEnd, static_cast<uint64_t>((5000.0 + c.ttl) / 25.0)}};
    EXPECT_EQ(Timing(card, before), expected);
    kelvou64 ttl = 0;
    EXPECT_EQ(GetDDGTTLGateWidth(static_cast<kelvou64>(c.optical), &ttl), 20002u);
    EXPECT_EQ(ttl, static_cast<kelvou64>(c.ttl));
  }
}

}  // namespace
