// Output amplifiers on simulated cameras whose settings carry the channel
// lists and amplifier limits.
#include <cstring>

#include "ReadoutFixture.h"

namespace {

class AmplifierTest : public ReadoutTest {};

TEST_F(AmplifierTest, DescriptionsByFamilyCutToTheBuffer) {
  AcqData& mirela = Head(kMirela);
  mirela.mNumAmplifiers = 2;
  char name[8];
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(GetAmpDesc(1, name, 5), STATUS_SUCCESS);
  EXPECT_STREQ(name, "Exte");
  EXPECT_EQ(name[5], 'x') << "nothing past the length";
  ASSERT_EQ(GetAmpDesc(0, name, 8), STATUS_SUCCESS);
  EXPECT_STREQ(name, "Normal");
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(GetAmpDesc(2, name, 8), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetAmpDesc(0, name, 0), STATUS_PARAM3_INVALID);
  EXPECT_EQ(name[0], 'x') << "untouched when refused";
  EXPECT_EQ(GetAmpDesc(0, nullptr, 8), STATUS_PARAM2_INVALID);
  ShutDownSlots();
  usb.clear();

  AcqData& conventional = Head();
  conventional.mNumAmplifiers = 1;
  conventional.mbEMRegisterPresent = false;
  RebuildCapabilities();
  char text[32];
  EXPECT_EQ(GetAmpDesc(1, text, sizeof text), STATUS_PARAM1_INVALID);
  EXPECT_STREQ(text, "Conventional") << "written though refused";
  conventional.mbEMRegisterPresent = true;
  RebuildCapabilities();
  ASSERT_EQ(GetAmpDesc(0, text, sizeof text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "Electron Multiplying");
  conventional.mbNoHSectionUSB = true;  // an InGaAs sensor
  RebuildCapabilities();
  ASSERT_EQ(GetAmpDesc(1, text, sizeof text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "High Dynamic Range");
  int flipped = 0;
  ASSERT_EQ(IsReadoutFlippedByAmplifier(0, &flipped), STATUS_SUCCESS);
  EXPECT_EQ(flipped, 1);
  flipped = 7;
  EXPECT_EQ(IsReadoutFlippedByAmplifier(1, &flipped), STATUS_AMPLIFIER_UNAVAILABLE) << "one amplifier";
  EXPECT_EQ(flipped, 0);
  EXPECT_EQ(IsReadoutFlippedByAmplifier(0, nullptr), STATUS_PARAM2_INVALID);
}

TEST_F(AmplifierTest, SelectingAnAmplifierFallsBackToItsFastestSpeed) {
  AcqData& acq = Head();
  GiveChannels(acq, {{10.0f, 5.0f, 1.0f}}, 2, 1.0f);
  ASSERT_EQ(acq.readout_index, 2);  // 10 MHz
  ClearMark();
  EXPECT_EQ(SetOutputAmplifier(0), STATUS_SUCCESS);
  EXPECT_EQ(Mark(), 0) << "already selected";
  ASSERT_EQ(SetOutputAmplifier(1), STATUS_SUCCESS);
  EXPECT_EQ(acq.mAmplifier, 1);
  EXPECT_EQ(acq.readout_index, 0) << "the 1 MHz entry, the only one amplifier 1 may use";
  EXPECT_FLOAT_EQ(acq.data_h_shift_speed, 1e-6f);
  EXPECT_FLOAT_EQ(acq.dummy_h_shift_speed, 1e-6f);
  EXPECT_EQ(Mark(), 1);
  EXPECT_EQ(SetOutputAmplifier(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetOutputAmplifier(-1), STATUS_PARAM1_INVALID);

  // An amplifier that may use no speed of the channel keeps the selection
  // inside the table.
  acq.mMaxHRSpeed = 0.5f;
  acq.mAmplifier = 0;
  acq.readout_index = 2;
  ASSERT_EQ(SetOutputAmplifier(1), STATUS_SUCCESS);
  EXPECT_EQ(acq.readout_index, 0);

  ClearMark();
  EXPECT_EQ(SetHighCapacity(2), STATUS_PARAM1_INVALID);
  ASSERT_EQ(SetHighCapacity(1), STATUS_SUCCESS);
  EXPECT_EQ(acq.mHighCapacity, 1);
  EXPECT_EQ(Mark(), 1);
}

TEST_F(AmplifierTest, FastestSpeedOfAnAmplifierOverAllChannels) {
  AcqData& acq = Head();
  GiveChannels(acq, {{3.0f, 1.0f}, {10.0f, 5.0f}}, 2, 5.0f);
  float speed = -1.0f;
  ASSERT_EQ(GetAmpMaxSpeed(0, &speed), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(speed, 10.0f);
  ASSERT_EQ(GetAmpMaxSpeed(1, &speed), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(speed, 5.0f);
  speed = -1.0f;
  EXPECT_EQ(GetAmpMaxSpeed(2, &speed), STATUS_PARAM1_INVALID);
  EXPECT_FLOAT_EQ(speed, 0.0f) << "preset before the index check";
  EXPECT_EQ(GetAmpMaxSpeed(0, nullptr), STATUS_PARAM2_INVALID);
  int n = -1;
  ASSERT_EQ(GetNumberAmp(&n), STATUS_SUCCESS);
  EXPECT_EQ(n, 2);
}

TEST_F(AmplifierTest, AvailabilityFollowsTheSpeedLimitsAndTheMode) {
  AcqData& acq = Head(kMirela);
  GiveChannels(acq, {{10.0f, 5.0f, 1.0f}}, 2, 3.0f);
  acq.readout_index = 1;  // 5 MHz: above the conventional amplifier's limit
  EXPECT_EQ(IsAmplifierAvailable(1), STATUS_AMPLIFIER_UNAVAILABLE);
  EXPECT_EQ(IsAmplifierAvailable(2), STATUS_AMPLIFIER_UNAVAILABLE);
  EXPECT_EQ(IsAmplifierAvailable(-3), STATUS_AMPLIFIER_UNAVAILABLE);
  acq.readout_index = 0;
  EXPECT_EQ(IsAmplifierAvailable(1), STATUS_SUCCESS);
  for (uint8_t mode : {6, 7}) {
    acq.mode = mode;
    EXPECT_EQ(IsAmplifierAvailable(1), STATUS_AMPLIFIER_UNAVAILABLE) << int{mode};
    EXPECT_EQ(IsAmplifierAvailable(0), STATUS_SUCCESS) << int{mode};
  }

  acq.bFalcor = false;  // a classic head takes any amplifier
  EXPECT_EQ(IsAmplifierAvailable(-3), STATUS_SUCCESS);
}

// The EM amplifier is judged by the selected entry's own position in its
// channel's list, also when the channel's run does not end the table.
TEST_F(AmplifierTest, EMAmplifierJudgesTheSelectedSpeedOfItsOwnChannel) {
  AcqData& acq = Head();
  // Table 1, 2, 3 MHz of channel 1, then 5, 10 MHz of channel 0; the EM
  // amplifier reads up to 2.5 MHz.
  GiveChannels(acq, {{10.0f, 5.0f}, {3.0f, 2.0f, 1.0f}});
  acq.mMaxLSSpeed = 2.5f;
  struct Case {
    int entry;
    unsigned int code;
  };
  for (const Case& c : {Case{2, STATUS_AMPLIFIER_UNAVAILABLE}, Case{1, STATUS_SUCCESS}, Case{0, STATUS_SUCCESS},
                        Case{3, STATUS_AMPLIFIER_UNAVAILABLE}}) {
    acq.readout_index = c.entry;
    EXPECT_EQ(IsAmplifierAvailable(0), c.code) << "entry " << c.entry;
  }
}

}  // namespace
