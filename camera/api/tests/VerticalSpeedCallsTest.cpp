// Vertical shift speeds and clock amplitudes on a simulated USB camera whose
// settings carry the vertical speed list.
#include <cstring>

#include "ReadoutFixture.h"

namespace {

class VerticalSpeedTest : public ReadoutTest {};

TEST_F(VerticalSpeedTest, SelectingAnEntrySetsBothShiftTimesAndMarksOnlyAChange) {
  AcqData& acq = Head();
  GiveVerticalSpeeds(acq, {0.3f, 0.5f, 0.9f, 3.3f});
  ClearMark();
  EXPECT_EQ(SetVSSpeed(0), STATUS_SUCCESS);
  EXPECT_EQ(Mark(), 0) << "the entry already selected";
  EXPECT_EQ(SetVSSpeed(3), STATUS_SUCCESS);
  EXPECT_EQ(acq.v_readout_index, 3);
  EXPECT_FLOAT_EQ(acq.data_v_shift_speed, 3.3e-6f);
  EXPECT_FLOAT_EQ(acq.dummy_v_shift_speed, 3.3e-6f);
  EXPECT_EQ(Mark(), 1);
  ClearMark();
  for (int index : {-1, 4}) {
    EXPECT_EQ(SetVSSpeed(index), STATUS_PARAM1_INVALID) << index;
    EXPECT_EQ(acq.v_readout_index, 3);
  }
  EXPECT_EQ(Mark(), 0);
}

TEST_F(VerticalSpeedTest, SpeedsAreReportedToTwoDecimalsAndTheOlderCallsOfferOnlyTheFirst) {
  AcqData& acq = Head();
  GiveVerticalSpeeds(acq, {0.2999f, 4.95f});
  float speed = 0.0f;
  ASSERT_EQ(GetVSSpeed(0, &speed), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(speed, 0.30f);
  EXPECT_EQ(GetVSSpeed(2, &speed), STATUS_PARAM1_INVALID);
  int number = -1;
  ASSERT_EQ(GetNumberVSSpeeds(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 2);
  ASSERT_EQ(GetNumberVerticalSpeeds(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 1);
  int whole = -1;
  acq.v_readout_speed[0] = 4.95f;
  ASSERT_EQ(GetVerticalSpeed(0, &whole), STATUS_SUCCESS);
  EXPECT_EQ(whole, 5);
  EXPECT_EQ(GetVerticalSpeed(1, &whole), STATUS_PARAM1_INVALID);

  // The older setter moves the data shift time only, and marks a change.
  acq.v_readout_index = 1;
  acq.dummy_v_shift_speed = 1.0f;
  ClearMark();
  ASSERT_EQ(SetVerticalSpeed(0), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(acq.data_v_shift_speed, 4.95e-6f);
  EXPECT_FLOAT_EQ(acq.dummy_v_shift_speed, 1.0f);
  EXPECT_EQ(acq.v_readout_index, 1);
  EXPECT_EQ(Mark(), 1);
  EXPECT_EQ(SetVerticalSpeed(1), STATUS_PARAM1_INVALID);
}

TEST_F(VerticalSpeedTest, RecommendationIsTheFirstEntryNotFasterThanNormal) {
  AcqData& acq = Head();
  struct Case {
    float normal;
    int index;
    float speed;
  };
  for (const Case& c : {Case{0.5f, 1, 0.5f}, Case{0.0f, 0, 0.3f}, Case{0.6f, 2, 0.9f}, Case{2.0f, -7, -7.0f}}) {
    GiveVerticalSpeeds(acq, {0.3f, 0.5f, 0.9f, 1.7f}, c.normal);
    int index = -7;
    float speed = -7.0f;
    EXPECT_EQ(GetFastestRecommendedVSSpeed(&index, &speed), STATUS_SUCCESS) << c.normal;
    EXPECT_EQ(index, c.index) << c.normal;
    EXPECT_FLOAT_EQ(speed, c.speed) << c.normal;
  }
  int index = 0;
  EXPECT_EQ(GetFastestRecommendedVSSpeed(nullptr, nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetFastestRecommendedVSSpeed(&index, nullptr), STATUS_PARAM2_INVALID);
}

TEST_F(VerticalSpeedTest, InGaAsHeadRefusesEveryVerticalSpeedCall) {
  AcqData& acq = Head();
  acq.mbNoHSectionUSB = true;
  RebuildCapabilities();
  int number = 9;
  float speed = 0.0f;
  EXPECT_EQ(GetNumberVSSpeeds(nullptr), STATUS_PARAM1_INVALID) << "its pointer test comes first";
  EXPECT_EQ(GetNumberVSSpeeds(&number), STATUS_UNSUPPORTED);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(GetVSSpeed(0, nullptr), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetFastestRecommendedVSSpeed(nullptr, &speed), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetVSSpeed(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetNumberVerticalSpeeds(nullptr), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetVerticalSpeed(0, nullptr), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetVerticalSpeed(0), STATUS_UNSUPPORTED);
}

TEST_F(VerticalSpeedTest, AmplitudesAreNamedAndLookedUpByName) {
  AcqData& acq = Head();  // a Brevan head offers the clock amplitudes
  acq.miNumberVerticalClockVoltages = 3;
  int number = 0;
  ASSERT_EQ(GetNumberVSAmplitudes(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 3);
  char text[7];
  ASSERT_EQ(GetVSAmplitudeString(0, text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "Normal");
  EXPECT_EQ(GetVSAmplitudeString(3, text), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetVSAmplitudeString(0, nullptr), STATUS_PARAM2_INVALID);
  struct Case {
    const char* text;
    unsigned int code;
    int index;
  };
  for (const Case& c : {Case{"NORMAL", STATUS_SUCCESS, 0}, Case{"+2", STATUS_SUCCESS, 2},
                        Case{"+3", STATUS_PARAM1_INVALID, -1}, Case{"+5", STATUS_PARAM1_INVALID, -1},
                        Case{"Norm", STATUS_PARAM1_INVALID, -1}}) {
    int index = -1;
    EXPECT_EQ(GetVSAmplitudeFromString(const_cast<char*>(c.text), &index), c.code) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
  }
  int index = 0;
  EXPECT_EQ(GetVSAmplitudeFromString(nullptr, &index), STATUS_PARAM1_INVALID);
  int value = -1;
  acq.miNumberVerticalClockVoltages = 5;
  ASSERT_EQ(GetVSAmplitudeValue(3, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 3);

  ClearMark();
  EXPECT_EQ(SetVSAmplitude(0), STATUS_SUCCESS);
  EXPECT_EQ(Mark(), 0) << "already selected";
  EXPECT_EQ(SetVSAmplitude(4), STATUS_SUCCESS);
  EXPECT_EQ(acq.VertClockAmp, 4);
  EXPECT_EQ(Mark(), 1);
  EXPECT_EQ(SetVSAmplitude(5), STATUS_PARAM1_INVALID);
}

TEST_F(VerticalSpeedTest, AmplitudeCallsNeedTheCapabilityAndAnInitialisedSlot) {
  int number = 0;
  char text[7];
  EXPECT_EQ(SetVSSpeed(0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetVSAmplitudeString(0, text), STATUS_NOT_INITIALISED);
  Head(kMirela);  // no clock amplitudes
  EXPECT_EQ(GetNumberVSAmplitudes(&number), STATUS_UNAVAILABLE);
  EXPECT_EQ(SetVSAmplitude(0), STATUS_UNAVAILABLE);
  EXPECT_EQ(GetVSAmplitudeString(0, text), STATUS_UNAVAILABLE) << "the count's code is passed on";
  int value = 0;
  EXPECT_EQ(GetVSAmplitudeValue(0, &value), STATUS_UNAVAILABLE);
}

}  // namespace
