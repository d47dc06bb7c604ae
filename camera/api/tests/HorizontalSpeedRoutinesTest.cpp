// The speed routines no exported call reaches (the maps between a
// channel's speed positions and the slot's speed table, the speed searches,
// the controller's position of the selected speed) and a readout state no
// simulated head gives (a Falcor Ultra whose allowed lists differ from its
// channel list and whose model name is not known), on simulated cameras
// whose settings carry the channel lists.
#include <cstring>

#include "AmplifierSpeeds.h"
#include "Micro.h"
#include "ReadoutFixture.h"
#include "ReadoutSpeedRoutines.h"

namespace {

class HorizontalSpeedRoutinesTest : public ReadoutTest {
 protected:
  static float Speed(int channel, int amplifier, int index) {
    float speed = -1.0f;
    EXPECT_EQ(GetHSSpeed(channel, amplifier, index, &speed), STATUS_SUCCESS) << channel << amplifier << index;
    return speed;
  }
  static int Count(int channel, int amplifier) {
    int n = -1;
    EXPECT_EQ(GetNumberHSSpeeds(channel, amplifier, &n), STATUS_SUCCESS);
    return n;
  }
};

TEST_F(HorizontalSpeedRoutinesTest, SpeedMapsOfAChannelForAnAmplifier) {
  AcqData& acq = Head();
  // Table 1, 3, 5, 10 MHz of channels 0, 0, 1, 1; amplifier 1 reads up to 5 MHz.
  GiveChannels(acq, {{3.0f, 1.0f}, {10.0f, 5.0f}}, 2, 5.0f);
  acq.mAmplifier = 1;
  for (int entry : {2, 3}) {
    int position = -1;
    EXPECT_EQ(ktsys_MapToChannelSpeedIndex(1, 1, entry, position), STATUS_SUCCESS) << entry;
    EXPECT_EQ(position, 0) << "10 MHz matches no available position";
  }
  int entry = -1;
  EXPECT_EQ(ktsys_MapToAcqDataSpeedIndex(1, 0, 1, entry), STATUS_SUCCESS);
  EXPECT_EQ(entry, 2) << "amplifier 0's second speed of channel 1 is 5 MHz";
}

TEST_F(HorizontalSpeedRoutinesTest, SpeedMapsRefuseInTheirOrder) {
  int entry = 7;
  EXPECT_EQ(ktsys_MapToAcqDataSpeedIndex(0, 0, 0, entry), STATUS_NOT_INITIALISED);
  EXPECT_EQ(entry, 0);
  entry = 7;
  EXPECT_EQ(ktsys_MapToChannelSpeedIndex(0, 0, 0, entry), STATUS_NOT_INITIALISED);
  EXPECT_EQ(entry, 0);

  AcqData& acq = Head();
  GiveChannels(acq, {{3.0f, 1.0f}, {10.0f, 5.0f}});
  struct Case {
    int channel, amplifier, index;
    unsigned int code;
  };
  for (const Case& c : {Case{2, 0, 0, STATUS_PARAM1_INVALID}, Case{-1, 0, 0, STATUS_PARAM1_INVALID},
                        Case{0, 2, 0, STATUS_PARAM2_INVALID}, Case{0, -1, 0, STATUS_PARAM2_INVALID},
                        Case{0, 0, 2, STATUS_PARAM3_INVALID}, Case{0, 0, -1, STATUS_PARAM3_INVALID}}) {
    EXPECT_EQ(ktsys_MapToAcqDataSpeedIndex(c.channel, c.amplifier, c.index, entry), c.code);
  }
  EXPECT_EQ(ktsys_MapToChannelSpeedIndex(0, 0, 4, entry), STATUS_PARAM3_INVALID);
}

TEST_F(HorizontalSpeedRoutinesTest, FalcorUltraReportsTheAllowedListsAndEndsThemAtEight) {
  AcqData& acq = Head(kFalcorUltra);
  // Without the model name the limit alone counts the positions.
  acq.mHeadModel[0] = '\0';
  GiveChannels(acq, {{30.0f, 27.0f, 20.0f, 17.0f, 10.0f, 5.0f, 3.0f, 1.0f, 0.5f, 0.1f}});
  for (int i = 0; i < 8; ++i) acq.mPatternSpeeds[i] = 100.0f + static_cast<float>(i);
  acq.mPatternHRSpeeds[0] = 77.0f;
  ASSERT_EQ(Count(0, 0), 10);
  EXPECT_FLOAT_EQ(Speed(0, 0, 7), 107.0f);
  EXPECT_FLOAT_EQ(Speed(0, 1, 0), 77.0f) << "the conventional amplifier's list";
  float speed = -1.0f;
  EXPECT_EQ(GetHSSpeed(0, 0, 8, &speed), STATUS_PARAM3_INVALID);
  EXPECT_FLOAT_EQ(speed, -1.0f);
}

TEST_F(HorizontalSpeedRoutinesTest, FastestSpeedSearchPrefersTheLowerChannelOnATie) {
  AcqData& acq = Head();
  GiveChannels(acq, {{10.0f, 3.0f}, {10.0f, 1.0f}}, 1);
  int channel = -1, amplifier = -1, index = -1;
  float speed = 0.0f;
  ASSERT_EQ(ktsys_GetFastestHSSpeed(&channel, &amplifier, &index, &speed), STATUS_SUCCESS);
  EXPECT_EQ(channel, 0);
  EXPECT_EQ(amplifier, 0);
  EXPECT_EQ(index, 0);
  EXPECT_FLOAT_EQ(speed, 10.0f);
  EXPECT_EQ(ktsys_GetFastestHSSpeed(nullptr, &amplifier, &index, &speed), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetFastestHSSpeed(&channel, &amplifier, &index, nullptr), STATUS_PARAM4_INVALID);
}

TEST_F(HorizontalSpeedRoutinesTest, AmplifierSpeedListKeepsTheFirstEightSortedWithTheirBitDepths) {
  float speeds[8];
  int bits[8];
  int count = -1;
  EXPECT_EQ(ktsys_GetAllAmplifierHSSpeeds(0, speeds, bits, &count), STATUS_NOT_INITIALISED);
  AcqData& acq = Head();
  // Bit depths 14, 16, 18, 20 by channel.
  GiveChannels(acq, {{3.0f, 2.0f, 1.0f}, {6.0f, 5.0f, 4.0f}, {9.0f, 8.0f, 7.0f}, {12.0f, 11.0f, 10.0f}}, 1);
  ASSERT_EQ(ktsys_GetAllAmplifierHSSpeeds(0, speeds, bits, &count), STATUS_SUCCESS);
  ASSERT_EQ(count, 8) << "channels 0 and 1 whole, two speeds of channel 2";
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(speeds[i], static_cast<float>(i + 1)) << i;
  EXPECT_EQ(std::vector<int>(bits, bits + 8), (std::vector<int>{14, 14, 14, 16, 16, 16, 18, 18}));

  GiveChannels(acq, {{10.0f}, {1.0f}, {5.0f}}, 1);
  ASSERT_EQ(ktsys_GetAllAmplifierHSSpeeds(0, speeds, bits, &count), STATUS_SUCCESS);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::vector<float>(speeds, speeds + 3), (std::vector<float>{1.0f, 5.0f, 10.0f}));
  EXPECT_EQ(std::vector<int>(bits, bits + 3), (std::vector<int>{16, 18, 14}));
  EXPECT_EQ(speeds[3], 0.0f) << "the rest cleared";

  // The controller finds the selected speed's position in that list.
  acq.readout_index = 1;  // 5 MHz
  int position = -1;
  EXPECT_TRUE(SlotController(0)->GetSpeedIndex(acq, position));
  EXPECT_EQ(position, 1);

  EXPECT_EQ(ktsys_GetAllAmplifierHSSpeeds(0, nullptr, bits, &count), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ktsys_GetAllAmplifierHSSpeeds(0, speeds, nullptr, &count), STATUS_PARAM3_INVALID);
  EXPECT_EQ(ktsys_GetAllAmplifierHSSpeeds(0, speeds, bits, nullptr), STATUS_PARAM4_INVALID);
}

}  // namespace
