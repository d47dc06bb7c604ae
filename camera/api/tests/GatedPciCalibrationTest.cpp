// The optical width of the PCI gated camera converted by a calibration that
// the program writes into the library's gated EEPROM image with the service
// routine, which libkelvo.so does not export; the fit it sets is its own, not
// one worked out from the chip's table. So this program links the camera
// library's archives, and the simulated card driver takes the driver
// wrapper's node calls. The rest of the gated camera end to end is in
// GatedPciEndToEndTest.cpp, through libkelvo.so.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EEPROMPropertyRoutines.h"
#include "GatedPciCard.h"
#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "LibraryPaths.h"
#include "LibraryLifetime.h"
#include "kelvo.h"

namespace {

using KelvoUtility::KelvoPath;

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

  // The gated card on node 0, counted by the library and brought up with
  // Initialize from its folder.
  pcisim::SimCard& UpGatedCard() {
    pcisim::SimCard& card = PlugClassicPciCard(cards, thermal);
    MakeGatedHead(card);
    InitialiseLibrary();
    std::string dir = GatedPciFolder();
    EXPECT_EQ(Initialize(&dir[0]), 20002u);
    return card;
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
    const int commandsBefore = card.head.delayGenerator.commandWrites;
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    const std::vector<GatedCommand> expected = {{kGatedT0, 400u}, {kGatedGateDelay, 200u},
                                           {kGatedGateEnd, static_cast<uint64_t>((5000.0 + c.ttl) / 25.0)}};
    EXPECT_EQ(GatedTiming(card, before), expected);
    // Each command carried out was written once.
    EXPECT_EQ(static_cast<std::size_t>(card.head.delayGenerator.commandWrites - commandsBefore),
              card.head.delayGenerator.executed.size() - before);
    kelvou64 ttl = 0;
    EXPECT_EQ(GetDDGTTLGateWidth(static_cast<kelvou64>(c.optical), &ttl), 20002u);
    EXPECT_EQ(ttl, static_cast<kelvou64>(c.ttl));
  }
}

}  // namespace
