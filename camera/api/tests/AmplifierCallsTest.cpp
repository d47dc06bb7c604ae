// Output amplifiers through libkelvo.so on simulated USB cameras whose head
// EEPROM gives them their sensor outputs and amplifier speed limits, and
// whose pattern files give their AD channels' speed lists.
#include <algorithm>
#include <cstring>
#include <vector>

#include "LoadedReadoutFixture.h"

namespace {

class AmplifierTest : public ReadoutTest {
 protected:
  static constexpr unsigned kVoltageDac = 0x0D;
};

TEST_F(AmplifierTest, DescriptionsByFamilyCutToTheBuffer) {
  ASSERT_NO_FATAL_FAILURE(UpWith(kMirela, 2, {{10.0f}}));
  char name[8];
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(readout.GetAmpDesc(1, name, 5), STATUS_SUCCESS);
  EXPECT_STREQ(name, "Exte");
  EXPECT_EQ(name[5], 'x') << "nothing past the length";
  ASSERT_EQ(readout.GetAmpDesc(0, name, 8), STATUS_SUCCESS);
  EXPECT_STREQ(name, "Normal");
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(readout.GetAmpDesc(2, name, 8), STATUS_PARAM1_INVALID);
  EXPECT_EQ(readout.GetAmpDesc(0, name, 0), STATUS_PARAM3_INVALID);
  EXPECT_EQ(name[0], 'x') << "untouched when refused";
  EXPECT_EQ(readout.GetAmpDesc(0, nullptr, 8), STATUS_PARAM2_INVALID);

  // A Brevan head of one amplifier: its plain head text gives it no EM
  // register, the model "413" one; an InGaAs head's master file names it.
  ASSERT_NO_FATAL_FAILURE(Replug(kBrevan));
  ASSERT_TRUE(GiveAmplifiers(1));
  ASSERT_TRUE(GiveChannels({{10.0f}}));
  ASSERT_NO_FATAL_FAILURE(Initialise());
  char text[32];
  EXPECT_EQ(readout.GetAmpDesc(1, text, sizeof text), STATUS_PARAM1_INVALID);
  EXPECT_STREQ(text, "Conventional") << "written though refused";
  ASSERT_TRUE(GiveDevice("413"));
  ASSERT_NO_FATAL_FAILURE(UpAgain());
  ASSERT_EQ(readout.GetAmpDesc(0, text, sizeof text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "Electron Multiplying");
  ASSERT_TRUE(MakeInGaAs());
  ASSERT_NO_FATAL_FAILURE(UpAgain());
  ASSERT_EQ(readout.GetAmpDesc(1, text, sizeof text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "High Dynamic Range");
  int flipped = 0;
  ASSERT_EQ(readout.IsReadoutFlippedByAmplifier(0, &flipped), STATUS_SUCCESS);
  EXPECT_EQ(flipped, 1);
  flipped = 7;
  EXPECT_EQ(readout.IsReadoutFlippedByAmplifier(1, &flipped), STATUS_AMPLIFIER_UNAVAILABLE) << "one amplifier";
  EXPECT_EQ(flipped, 0);
  EXPECT_EQ(readout.IsReadoutFlippedByAmplifier(0, nullptr), STATUS_PARAM2_INVALID);
}

TEST_F(AmplifierTest, SelectingAnAmplifierFallsBackToItsFastestSpeed) {
  // One channel of 10, 5 and 1 MHz; the conventional amplifier reads up to
  // 1 MHz.
  ASSERT_NO_FATAL_FAILURE(UpWith(kBrevan, 2, {{10.0f, 5.0f, 1.0f}}, 1.0f));
  ASSERT_EQ(readout.SetHSSpeed(0, 0), STATUS_SUCCESS);
  ASSERT_FLOAT_EQ(ShiftTime(), 1e-7f) << "the 10 MHz entry";
  ClearMark();
  EXPECT_EQ(readout.SetOutputAmplifier(0), STATUS_SUCCESS);
  EXPECT_FALSE(UploadsAtPrepare()) << "already selected";
  ASSERT_EQ(readout.SetOutputAmplifier(1), STATUS_SUCCESS);
  EXPECT_TRUE(UploadsAtPrepare());
  EXPECT_EQ(AmplifierSelected(), 1);
  EXPECT_EQ(SavedInt("OutputAmplifier"), 1);
  EXPECT_FLOAT_EQ(ShiftTime(), 1e-6f) << "the 1 MHz entry, the only one amplifier 1 may use";
  EXPECT_EQ(readout.SetOutputAmplifier(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(readout.SetOutputAmplifier(-1), STATUS_PARAM1_INVALID);

  // An amplifier that may use no speed of the channel keeps the selection
  // inside the table.
  ASSERT_TRUE(GiveAmplifiers(2, 0.5f));
  ASSERT_NO_FATAL_FAILURE(UpAgain());
  ASSERT_EQ(readout.SetHSSpeed(0, 0), STATUS_SUCCESS);
  ASSERT_EQ(readout.SetOutputAmplifier(1), STATUS_SUCCESS);
  // No acquisition is prepared with that amplifier at that speed; the EM
  // amplifier, selected again, keeps the entry it finds.
  EXPECT_EQ(call.PrepareAcquisition(), STATUS_AMPLIFIER_UNAVAILABLE);
  ASSERT_EQ(readout.SetOutputAmplifier(0), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(ShiftTime(), 1e-6f) << "the table's first entry";

  // A 3150 head takes the high-capacity setting as the voltages the next
  // upload sends its voltage DAC.
  ASSERT_TRUE(GiveDevice("3150"));
  ASSERT_NO_FATAL_FAILURE(UpAgain());
  ClearMark();
  EXPECT_EQ(readout.SetHighCapacity(2), STATUS_PARAM1_INVALID);
  ASSERT_EQ(readout.SetHighCapacity(1), STATUS_SUCCESS);
  const std::size_t before = I2CWrites(camera->Records()).size();
  EXPECT_TRUE(UploadsAtPrepare());
  const std::vector<TI2CWrite> writes = I2CWrites(camera->Records());
  const TI2CWrite highCapacity{kVoltageDac, {0x04, 0x2F, 0xE1}};
  EXPECT_NE(std::find(writes.begin() + static_cast<std::ptrdiff_t>(std::min(before, writes.size())), writes.end(),
                      highCapacity),
            writes.end());
}

// An amplifier that may use no speed of the selected channel leaves the
// selection on that channel's first entry, never on the channel before it.
TEST_F(AmplifierTest, AnAmplifierWithNoSpeedOnTheChannelKeepsTheChannel) {
  // Table 1, 3 MHz of channel 0, then 5, 10 MHz of channel 1; the
  // conventional amplifier reads up to 3 MHz, so none of channel 1.
  ASSERT_NO_FATAL_FAILURE(UpWith(kBrevan, 2, {{3.0f, 1.0f}, {10.0f, 5.0f}}, 3.0f));
  ASSERT_EQ(readout.SetADChannel(1), STATUS_SUCCESS);
  ASSERT_EQ(readout.SetHSSpeed(0, 0), STATUS_SUCCESS);  // 10 MHz
  ASSERT_EQ(readout.SetOutputAmplifier(1), STATUS_SUCCESS);
  // Channel 0's 3 MHz entry would serve the conventional amplifier; channel
  // 1's 5 MHz entry does not.
  EXPECT_EQ(readout.IsAmplifierAvailable(1), STATUS_AMPLIFIER_UNAVAILABLE);
  EXPECT_EQ(call.PrepareAcquisition(), STATUS_AMPLIFIER_UNAVAILABLE);
  // Back on the EM amplifier the selection is still channel 1's: its
  // fastest speed, where channel 0's would have kept 3 MHz.
  ASSERT_EQ(readout.SetOutputAmplifier(0), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(ShiftTime(), 1e-7f) << "channel 1's 10 MHz entry";
}

TEST_F(AmplifierTest, FastestSpeedOfAnAmplifierOverAllChannels) {
  ASSERT_NO_FATAL_FAILURE(UpWith(kBrevan, 2, {{3.0f, 1.0f}, {10.0f, 5.0f}}, 5.0f));
  float speed = -1.0f;
  ASSERT_EQ(readout.GetAmpMaxSpeed(0, &speed), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(speed, 10.0f);
  ASSERT_EQ(readout.GetAmpMaxSpeed(1, &speed), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(speed, 5.0f);
  speed = -1.0f;
  EXPECT_EQ(readout.GetAmpMaxSpeed(2, &speed), STATUS_PARAM1_INVALID);
  EXPECT_FLOAT_EQ(speed, 0.0f) << "preset before the index check";
  EXPECT_EQ(readout.GetAmpMaxSpeed(0, nullptr), STATUS_PARAM2_INVALID);
  int n = -1;
  ASSERT_EQ(readout.GetNumberAmp(&n), STATUS_SUCCESS);
  EXPECT_EQ(n, 2);
}

TEST_F(AmplifierTest, AvailabilityFollowsTheSpeedLimitsAndTheMode) {
  // Entries 1, 5 and 10 MHz; the conventional amplifier reads up to 3 MHz.
  ASSERT_NO_FATAL_FAILURE(UpWith(kMirela, 2, {{10.0f, 5.0f, 1.0f}}, 3.0f));
  ASSERT_EQ(readout.SetHSSpeed(0, 1), STATUS_SUCCESS);  // 5 MHz: above the conventional amplifier's limit
  EXPECT_EQ(readout.IsAmplifierAvailable(1), STATUS_AMPLIFIER_UNAVAILABLE);
  EXPECT_EQ(readout.IsAmplifierAvailable(2), STATUS_AMPLIFIER_UNAVAILABLE);
  EXPECT_EQ(readout.IsAmplifierAvailable(-3), STATUS_AMPLIFIER_UNAVAILABLE);
  ASSERT_EQ(readout.SetHSSpeed(0, 2), STATUS_SUCCESS);  // 1 MHz
  EXPECT_EQ(readout.IsAmplifierAvailable(1), STATUS_SUCCESS);
  for (int mode : {6, 7}) {
    ASSERT_EQ(call.SetAcquisitionMode(mode), STATUS_SUCCESS) << mode;
    EXPECT_EQ(readout.IsAmplifierAvailable(1), STATUS_AMPLIFIER_UNAVAILABLE) << mode;
    EXPECT_EQ(readout.IsAmplifierAvailable(0), STATUS_SUCCESS) << mode;
  }
}

// The EM amplifier is judged by the selected entry's own position in its
// channel's list, also when the channel's run does not end the table.
TEST_F(AmplifierTest, EMAmplifierJudgesTheSelectedSpeedOfItsOwnChannel) {
  // The EM amplifier reads up to 2.5 MHz, so the faster speeds are the
  // conventional amplifier's alone: table 1, 2, 3 MHz of the fourth
  // channel, then 5, 10 MHz of the third (the first two offer none).
  ASSERT_NO_FATAL_FAILURE(Plug(kBrevan));
  ASSERT_TRUE(GiveAmplifiers(2, 100.0f, 2.5f));
  ASSERT_TRUE(GiveChannelSections({{}, {}, {"10-HR", "5-HR"}, {"3-HR", "2", "1"}}));
  ASSERT_NO_FATAL_FAILURE(Initialise());
  struct Case {
    int channel, amplifier, position;  // how SetHSSpeed reaches the entry
    int entry;
    unsigned int code;
  };
  // The third channel is reached through the conventional amplifier: the
  // EM amplifier may use none of its speeds.
  for (const Case& c : {Case{3, 1, 0, 2, STATUS_AMPLIFIER_UNAVAILABLE}, Case{2, 1, 1, 3, STATUS_AMPLIFIER_UNAVAILABLE},
                        Case{3, 0, 0, 1, STATUS_SUCCESS}, Case{3, 0, 1, 0, STATUS_SUCCESS}}) {
    ASSERT_EQ(readout.SetADChannel(c.channel), STATUS_SUCCESS) << "entry " << c.entry;
    ASSERT_EQ(readout.SetHSSpeed(c.amplifier, c.position), STATUS_SUCCESS) << "entry " << c.entry;
    EXPECT_EQ(readout.IsAmplifierAvailable(0), c.code) << "entry " << c.entry;
  }
}

}  // namespace
