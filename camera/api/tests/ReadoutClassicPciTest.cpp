// The classic speed model through libkelvo.so on a classic PCI card's camera
// brought up with Initialize on the simulated card driver, whose stand-in
// library the program links: its detector INI gives the plain speed table
// (1 and 2 microseconds a pixel), which ignores channels and amplifiers.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "LoadedPciFixture.h"
#include "kelvo.h"

namespace {

#define CLASSIC_READOUT_CALLS(X)                                                                                  \
  X(GetNumberHSSpeeds) X(GetNumberHorizontalSpeeds) X(GetHSSpeed) X(SetADChannel) X(GetBitDepth)                  \
  X(IsAmplifierAvailable) X(GetAcquisitionTimings) X(SetExposureTime) X(SetHSSpeed) X(SetHorizontalSpeed)            \
  X(GetHorizontalSpeed)

class ReadoutClassicPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(CLASSIC_READOUT_CALLS)

  void TearDown() override {
    LoadedPciTest::TearDown();
    std::error_code error;
    for (const std::string& dir : folders) std::filesystem::remove_all(dir, error);
  }

  // The classic card on node 0, its camera brought up with Initialize; the
  // library is loaded once the card is in.
  // A controller without a section of its own leaves the head's table of
  // four entries empty.
  void UpOnController(const std::string& controller = "CC-010") {
    PlugCard();
    if (kelvo.handle == nullptr) {
      ASSERT_TRUE(kelvo.Load());
    }
    ASSERT_EQ(MissingCalls(), "");
    folders.push_back(ClassicPciFolder("classic_readout_pci", "Operation=4\nHead=DV437\nController=" + controller + "\n",
                                       "DV437", "CodeFile=full.out\n", {"pciifpga.rbf", "pciifpga_66.rbf"}));
    ASSERT_EQ(BringUp(folders.back()), 20002u) << Log();
  }
  // The kinetic cycle time the selected speed gives a single exposure.
  float Cycle() {
    float exposure = 0, accumulate = 0, kinetic = 0;
    EXPECT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), 20002u);
    return kinetic;
  }

  // A classic head has no channels: selecting one keeps the readout, and
  // so the cycle of a 10 ms exposure, of the entry selected, and any
  // channel's depth is 16 bits. Answers that cycle.
  float ExpectNoChannels(int channel, int depthChannel) {
    EXPECT_EQ(SetExposureTime(0.01f), 20002u);
    const float cycle = Cycle();
    EXPECT_EQ(SetADChannel(channel), 20002u);
    EXPECT_FLOAT_EQ(Cycle(), cycle);
    int depth = 0;
    EXPECT_EQ(GetBitDepth(depthChannel, &depth), 20002u);
    EXPECT_EQ(depth, 16);
    return cycle;
  }

  std::vector<std::string> folders;
};

TEST_F(ReadoutClassicPciTest, ClassicPciHeadKeepsItsPlainTable) {
  ASSERT_NO_FATAL_FAILURE(UpOnController());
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
  ExpectNoChannels(9, 5);
  EXPECT_EQ(IsAmplifierAvailable(-3), 20002u) << "a classic head takes any amplifier";
}

// Speeds in whole microseconds a pixel, a table entry chosen by its index
// whatever the amplifier, and the older setter that moves the shift times
// only: what the cycle time of a single exposure shows.
TEST_F(ReadoutClassicPciTest, ClassicHeadReportsMicrosecondsAndIgnoresChannelAndAmplifier) {
  ASSERT_NO_FATAL_FAILURE(UpOnController());
  float speed = -1.0f;
  ASSERT_EQ(GetHSSpeed(9, 9, 0, &speed), 20002u);
  EXPECT_FLOAT_EQ(speed, 1.0f);
  int whole = 0;
  ASSERT_EQ(GetHorizontalSpeed(0, &whole), 20002u);
  EXPECT_EQ(whole, 1);
  ASSERT_EQ(GetHorizontalSpeed(1, &whole), 20002u);
  EXPECT_EQ(whole, 2);
  EXPECT_EQ(GetHorizontalSpeed(2, &whole), 20066u);
  int n = -1;
  ASSERT_EQ(GetNumberHSSpeeds(0, 0, &n), 20002u);
  EXPECT_EQ(n, 2) << "the table, once the ranges pass";
  const float first = ExpectNoChannels(9, 7);
  // The bring-up reads at the head section's default shift time (16
  // microseconds), slower than either entry.
  ASSERT_EQ(SetHSSpeed(42, 1), 20002u);
  const float second = Cycle();
  EXPECT_LT(second, first) << "a table entry; the amplifier is not looked at";

  ASSERT_EQ(SetHorizontalSpeed(0), 20002u);
  const float third = Cycle();
  EXPECT_LT(third, second) << "the older setter moves the shift times to entry 0's";
  ASSERT_EQ(SetHSSpeed(42, 1), 20002u);
  EXPECT_FLOAT_EQ(Cycle(), third) << "entry 1 stayed selected: nothing to change";
  int number = 0;
  ASSERT_EQ(GetNumberHorizontalSpeeds(&number), 20002u);
  EXPECT_EQ(number, 2);

  // An empty entry of the table saturates rather than dividing by zero.
  ASSERT_EQ(kelvo.ShutDown(), 20002u);
  ASSERT_NO_FATAL_FAILURE(UpOnController("CC-020"));
  ASSERT_EQ(GetHorizontalSpeed(2, &whole), 20002u);
  EXPECT_EQ(whole, INT_MAX);
}

}  // namespace
