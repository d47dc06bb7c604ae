// Vertical shift speeds and clock amplitudes through libkelvo.so on
// simulated USB cameras whose head EEPROM gives them their vertical speed
// list: the crystal period and the vertical shift limits.
#include <cstring>

#include "LoadedReadoutFixture.h"

namespace {

// The tests select vertical speeds and clock amplitudes on a simulated camera and check the
// reported lists, the saved settings and the upload mark. The fixture adds nothing to ReadoutTest
// but its own suite name. A test plugs the camera in, writes values into the head and then
// initialises; values changed later take effect through UpAgain, so that order has to be kept.
// What the head allows decides which entries exist, and with that which indexes are refused.
class VerticalSpeedTest : public ReadoutTest {};

// A 25 ns crystal shifts the eight lines in 0.2, 0.4, 0.6, 1.0, 1.8, 3.4 us;
// the head allows 0.3 to 2 us.
constexpr float kTick = 25.0f, kFastest = 0.3f, kSlowest = 2.0f;

// The limits of 0.3 and 2 us leave 0.4, 0.6, 1.0 and 1.8 us as entries 0 to 3, so index 4 is the
// first one refused.
TEST_F(VerticalSpeedTest, SelectingAnEntrySetsBothShiftTimesAndMarksOnlyAChange) {
  ASSERT_NO_FATAL_FAILURE(Plug(kFalcorUltra));
  ASSERT_TRUE(GiveVerticalSpeeds(kTick, kFastest, kSlowest));
  ASSERT_NO_FATAL_FAILURE(Initialise());
  // Entry 0 is selected before the mark is cleared, so that the repeat below is a true repeat
  // whatever was selected at start-up.
  ASSERT_EQ(readout.SetVSSpeed(0), STATUS_SUCCESS);
  ClearMark();
  EXPECT_EQ(readout.SetVSSpeed(0), STATUS_SUCCESS);
  EXPECT_TRUE(Unmarked()) << "the entry already selected";
  EXPECT_EQ(readout.SetVSSpeed(3), STATUS_SUCCESS);
  EXPECT_TRUE(MarkedKeepingPrepared());
  // The saved value is in seconds, so entry 3 with its 1.8 us appears as 1.8e-6.
  EXPECT_FLOAT_EQ(SavedFloat("VerticalShiftSpeed"), 1.8e-6f);
  EXPECT_EQ(readout.SetVSSpeed(3), STATUS_SUCCESS);
  EXPECT_TRUE(Unmarked()) << "entry 3 selected";
  for (int index : {-1, 4}) {
    EXPECT_EQ(readout.SetVSSpeed(index), STATUS_PARAM1_INVALID) << index;
    // Selecting entry 3 again after each refusal sets no mark, which shows that the refused index
    // did not displace it.
    EXPECT_EQ(readout.SetVSSpeed(3), STATUS_SUCCESS);
  }
  EXPECT_TRUE(Unmarked());
  EXPECT_FLOAT_EQ(SavedFloat("VerticalShiftSpeed"), 1.8e-6f);
}

TEST_F(VerticalSpeedTest, SpeedsAreReportedToTwoDecimalsAndTheOlderCallsOfferOnlyTheFirst) {
  ASSERT_NO_FATAL_FAILURE(Plug(kFalcorUltra));
  // A 37.4875 ns crystal: 0.2999 and 0.5998 us within the limits.
  ASSERT_TRUE(GiveVerticalSpeeds(37.4875f, 0.25f, 0.7f));
  ASSERT_NO_FATAL_FAILURE(Initialise());
  float speed = 0.0f;
  ASSERT_EQ(readout.GetVSSpeed(0, &speed), STATUS_SUCCESS);
  // 0.2999 us is rounded to 0.30; cutting it off after two decimals would give 0.29.
  EXPECT_FLOAT_EQ(speed, 0.30f);
  EXPECT_EQ(readout.GetVSSpeed(2, &speed), STATUS_PARAM1_INVALID);
  int number = -1;
  ASSERT_EQ(readout.GetNumberVSSpeeds(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 2);
  // The older count answers 1 for the same list in which the newer call found 2 entries.
  ASSERT_EQ(readout.GetNumberVerticalSpeeds(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 1);

  // A 68.75 ns crystal from 4 us on: 4.95 and 9.35 us.
  ASSERT_TRUE(GiveVerticalSpeeds(68.75f, 4.0f, 10.0f));
  ASSERT_NO_FATAL_FAILURE(UpAgain());
  int whole = -1;
  ASSERT_EQ(readout.GetVerticalSpeed(0, &whole), STATUS_SUCCESS);
  // The older call answers in whole microseconds, and 4.95 rounds to 5.
  EXPECT_EQ(whole, 5);
  EXPECT_EQ(readout.GetVerticalSpeed(1, &whole), STATUS_PARAM1_INVALID);

  // The older setter moves the data shift time only, and marks a change;
  // the entry stays selected.
  ASSERT_EQ(readout.SetVSSpeed(1), STATUS_SUCCESS);
  ClearMark();
  ASSERT_EQ(readout.SetVerticalSpeed(0), STATUS_SUCCESS);
  EXPECT_TRUE(MarkedKeepingPrepared());
  EXPECT_FLOAT_EQ(SavedFloat("VerticalShiftSpeed"), 4.95e-6f);
  // The setter compares the entry and not the shift time. Entry 1 is still the selected one, so
  // nothing is done and the saved time stays at 4.95 us instead of returning to 9.35 us.
  EXPECT_EQ(readout.SetVSSpeed(1), STATUS_SUCCESS);
  EXPECT_TRUE(Unmarked()) << "entry 1 still selected";
  EXPECT_FLOAT_EQ(SavedFloat("VerticalShiftSpeed"), 4.95e-6f);
  EXPECT_EQ(readout.SetVerticalSpeed(1), STATUS_PARAM1_INVALID);
}

TEST_F(VerticalSpeedTest, RecommendationIsTheFirstEntryNotFasterThanNormal) {
  ASSERT_NO_FATAL_FAILURE(Plug(kFalcorUltra));
  struct Case {
    float normal;
    int index;
    float speed;
  };
  // Entries 0.4, 0.6, 1.0 and 1.8 us.
  bool first = true;
  // For a normal speed of 0.5 us entry 0 with 0.4 us is too fast, so entry 1 with 0.6 us is the
  // answer. No entry is as slow as 2.0 us: the call still succeeds, and both outputs keep the -7
  // they were given.
  for (const Case& c : {Case{0.5f, 1, 0.6f}, Case{0.0f, 0, 0.4f}, Case{0.7f, 2, 1.0f}, Case{2.0f, -7, -7.0f}}) {
    ASSERT_TRUE(GiveVerticalSpeeds(kTick, kFastest, kSlowest, c.normal));
    // The first pass initialises the camera; later ones must bring it up again to take in the new
    // head values.
    if (first) {
      ASSERT_NO_FATAL_FAILURE(Initialise());
    } else {
      ASSERT_NO_FATAL_FAILURE(UpAgain());
    }
    first = false;
    int index = -7;
    float speed = -7.0f;
    EXPECT_EQ(readout.GetFastestRecommendedVSSpeed(&index, &speed), STATUS_SUCCESS) << c.normal;
    EXPECT_EQ(index, c.index) << c.normal;
    EXPECT_FLOAT_EQ(speed, c.speed) << c.normal;
  }
  int index = 0;
  // With both pointers null the index is the one reported, so it is tested before the speed.
  EXPECT_EQ(readout.GetFastestRecommendedVSSpeed(nullptr, nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(readout.GetFastestRecommendedVSSpeed(&index, nullptr), STATUS_PARAM2_INVALID);
}

TEST_F(VerticalSpeedTest, InGaAsHeadRefusesEveryVerticalSpeedCall) {
  ASSERT_NO_FATAL_FAILURE(Plug(kFalcorUltra));
  ASSERT_TRUE(MakeInGaAs());
  ASSERT_NO_FATAL_FAILURE(Initialise());
  int number = 9;
  float speed = 0.0f;
  EXPECT_EQ(readout.GetNumberVSSpeeds(nullptr), STATUS_PARAM1_INVALID) << "its pointer test comes first";
  EXPECT_EQ(readout.GetNumberVSSpeeds(&number), STATUS_UNSUPPORTED);
  // The count is set to 0 even though the call is refused; it started at 9.
  EXPECT_EQ(number, 0);
  // Null pointers are passed here and below on purpose: the unsupported code shows that the head
  // is tested before the pointers.
  EXPECT_EQ(readout.GetVSSpeed(0, nullptr), STATUS_UNSUPPORTED);
  EXPECT_EQ(readout.GetFastestRecommendedVSSpeed(nullptr, &speed), STATUS_UNSUPPORTED);
  EXPECT_EQ(readout.SetVSSpeed(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(readout.GetNumberVerticalSpeeds(nullptr), STATUS_UNSUPPORTED);
  EXPECT_EQ(readout.GetVerticalSpeed(0, nullptr), STATUS_UNSUPPORTED);
  EXPECT_EQ(readout.SetVerticalSpeed(0), STATUS_UNSUPPORTED);
}

TEST_F(VerticalSpeedTest, AmplitudesAreNamedAndLookedUpByName) {
  // A Brevan head counts its amplitudes from its reference voltage: 25 mV
  // a step above the normal one, five at most.
  ASSERT_NO_FATAL_FAILURE(Plug(kBrevan));
  ASSERT_TRUE(GiveClockReference(50));
  ASSERT_NO_FATAL_FAILURE(Initialise());
  int number = 0;
  // A reference of 50 allows two steps of 25 above the normal amplitude, so the list is Normal, +1
  // and +2.
  ASSERT_EQ(readout.GetNumberVSAmplitudes(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 3);
  // Seven characters are just enough for Normal and its terminating zero.
  char text[7];
  ASSERT_EQ(readout.GetVSAmplitudeString(0, text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "Normal");
  EXPECT_EQ(readout.GetVSAmplitudeString(3, text), STATUS_PARAM1_INVALID);
  EXPECT_EQ(readout.GetVSAmplitudeString(0, nullptr), STATUS_PARAM2_INVALID);
  struct Case {
    const char* text;
    unsigned int code;
    int index;
  };
  // Letter case does not matter, but a part of a name is no match. The names +3 and +5 are refused
  // because this head stops at +2, and the index then keeps its -1.
  for (const Case& c : {Case{"NORMAL", STATUS_SUCCESS, 0}, Case{"+2", STATUS_SUCCESS, 2},
                        Case{"+3", STATUS_PARAM1_INVALID, -1}, Case{"+5", STATUS_PARAM1_INVALID, -1},
                        Case{"Norm", STATUS_PARAM1_INVALID, -1}}) {
    int index = -1;
    EXPECT_EQ(readout.GetVSAmplitudeFromString(const_cast<char*>(c.text), &index), c.code) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
  }
  int index = 0;
  EXPECT_EQ(readout.GetVSAmplitudeFromString(nullptr, &index), STATUS_PARAM1_INVALID);
  int value = -1;
  // A reference of 100 allows four steps, five amplitudes in all, so index 3 now exists.
  ASSERT_TRUE(GiveClockReference(100));
  ASSERT_NO_FATAL_FAILURE(UpAgain());
  ASSERT_EQ(readout.GetVSAmplitudeValue(3, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 3);
}

TEST_F(VerticalSpeedTest, SelectingAnAmplitudeMarksOnlyAChange) {
  // A Falcor Ultra head offers all five amplitudes.
  ASSERT_NO_FATAL_FAILURE(Up(kFalcorUltra));
  ClearMark();
  EXPECT_EQ(readout.SetVSAmplitude(0), STATUS_SUCCESS);
  EXPECT_TRUE(Unmarked()) << "already selected";
  EXPECT_EQ(readout.SetVSAmplitude(4), STATUS_SUCCESS);
  EXPECT_TRUE(MarkedKeepingPrepared());
  EXPECT_EQ(SavedInt("VerticalClockAmp"), 4);
  // Five amplitudes have the indexes 0 to 4, so 5 is the first one out of range.
  EXPECT_EQ(readout.SetVSAmplitude(5), STATUS_PARAM1_INVALID);
}

TEST_F(VerticalSpeedTest, AmplitudeCallsNeedTheCapabilityAndAnInitialisedSlot) {
  ASSERT_NO_FATAL_FAILURE(Plug(kMirela));  // no clock amplitudes
  int number = 0;
  char text[7];
  // The camera is plugged in but not initialised, and that is reported ahead of the missing
  // capability, which shows up once Initialise has run.
  EXPECT_EQ(readout.SetVSSpeed(0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(readout.GetVSAmplitudeString(0, text), STATUS_NOT_INITIALISED);
  ASSERT_NO_FATAL_FAILURE(Initialise());
  EXPECT_EQ(readout.GetNumberVSAmplitudes(&number), STATUS_UNAVAILABLE);
  EXPECT_EQ(readout.SetVSAmplitude(0), STATUS_UNAVAILABLE);
  EXPECT_EQ(readout.GetVSAmplitudeString(0, text), STATUS_UNAVAILABLE) << "the count's code is passed on";
  int value = 0;
  EXPECT_EQ(readout.GetVSAmplitudeValue(0, &value), STATUS_UNAVAILABLE);
}

}  // namespace
