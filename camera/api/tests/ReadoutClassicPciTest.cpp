// The classic speed model through libkelvo.so on a classic PCI card's camera
// brought up with Initialize on the simulated card driver, whose stand-in
// library the program links: its detector INI gives the plain speed table
// (1 and 2 microseconds a pixel), which ignores channels and amplifiers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ClassicPciCard.h"
#include "LoadedLibraryFixture.h"
#include "kelvo.h"

namespace {

#define CLASSIC_READOUT_CALLS(X)                                                                                  \
  X(GetNumberHSSpeeds) X(GetNumberHorizontalSpeeds) X(GetHSSpeed) X(SetADChannel) X(GetBitDepth)                  \
  X(IsAmplifierAvailable) X(GetAcquisitionTimings) X(SetExposureTime)

class ReadoutClassicPciTest : public LoadedLibraryTest {
 protected:
  void TearDown() override {
    LoadedLibraryTest::TearDown();
    cards.reset();
  }

  // The classic card on node 0, its camera brought up with Initialize; the
  // library is loaded once the card is in.
  void UpClassicCard() {
    PlugClassicPciCard(cards, thermal);
    ASSERT_TRUE(kelvo.Load());
    ASSERT_EQ(KELVO_MISSING_CALLS(CLASSIC_READOUT_CALLS, kelvo.handle), "");
    std::string dir = ClassicPciFolder("classic_readout_pci", "Operation=4\nHead=DV437\nController=CC-010\n", "DV437",
                                       "CodeFile=full.out\n", {"pciifpga.rbf", "pciifpga_66.rbf"});
    ASSERT_EQ(kelvo.Initialize(&dir[0]), 20002u) << Log();
  }
  // The kinetic cycle time the selected speed gives a single exposure.
  float Cycle() {
    float exposure = 0, accumulate = 0, kinetic = 0;
    EXPECT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), 20002u);
    return kinetic;
  }

  CLASSIC_READOUT_CALLS(KELVO_CALL_MEMBER)
  usbsim::SimThermalHead thermal;
  std::unique_ptr<simcam::TSimulatedPciCards> cards;
};

TEST_F(ReadoutClassicPciTest, ClassicPciHeadKeepsItsPlainTable) {
  ASSERT_NO_FATAL_FAILURE(UpClassicCard());
  int n = -1, number = -2;
  ASSERT_EQ(GetNumberHSSpeeds(0, 0, &n), 20002u);
  ASSERT_EQ(GetNumberHorizontalSpeeds(&number), 20002u);
  EXPECT_EQ(n, number);
  ASSERT_EQ(n, 2);
  const float microseconds[2] = {1.0f, 2.0f};
  for (int i = 0; i < n; ++i) {
    float speed = -1.0f;
    ASSERT_EQ(GetHSSpeed(3, 7, i, &speed), 20002u) << i;
    EXPECT_FLOAT_EQ(speed, microseconds[i]) << "microseconds per pixel";
  }
  // The readout, and so the cycle, stays that of the entry selected.
  ASSERT_EQ(SetExposureTime(0.01f), 20002u);
  const float cycle = Cycle();
  EXPECT_EQ(SetADChannel(9), 20002u);
  EXPECT_FLOAT_EQ(Cycle(), cycle);
  int depth = 0;
  ASSERT_EQ(GetBitDepth(5, &depth), 20002u);
  EXPECT_EQ(depth, 16);
  EXPECT_EQ(IsAmplifierAvailable(-3), 20002u) << "a classic head takes any amplifier";
}

}  // namespace
