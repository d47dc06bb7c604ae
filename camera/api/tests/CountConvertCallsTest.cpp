// Count conversion set-up on slots brought up over the simulated cameras,
// with the settings record and the count-convert object set directly: a slot
// without capabilities, and the sensitivity the saved files' header asks of
// a table the internal routine fills.
#include <algorithm>
#include <climits>

#include "ProcessingRoutines.h"
#include "ProcessingSlotFixture.h"
#include "ReadoutSpeedRoutines.h"

namespace {

// Checks which table entry GetSensitivity answers for a speed position, and that calls refuse once
// a slot has no capabilities. The two sensitivity tests fill the table through
// ktsys_SetSensitivities, then compare the call's answer with what the count-convert object holds
// for the entry the position should select. Both sides read the same slot, so the slot has to be
// up before Acq or Converter is used, and the table filled before it is asked.
class CountConvertCallsTest : public ProcessingSlotTest {};

// Without capabilities, which no camera is, every call refuses.
TEST_F(CountConvertCallsTest, WithoutCapabilitiesEveryCallRefuses) {
  ASSERT_TRUE(Slot(kFalcorUltra));
  RemoveCapabilities();
  EXPECT_EQ(IsCountConvertModeAvailable(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetCountConvertMode(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetCountConvertWavelength(400.0f), STATUS_UNSUPPORTED);
  float low = -1.0f;
  // The null second pointer does not change the answer: the missing capabilities decide first, and
  // low keeps its -1.
  EXPECT_EQ(GetCountConvertWavelengthRange(&low, nullptr), STATUS_UNSUPPORTED);
  EXPECT_EQ(low, -1.0f);
}

TEST_F(CountConvertCallsTest, SensitivityCountsSpeedPositionsFromTheChannelsLastEntry) {
  ASSERT_TRUE(Slot(kBrevan));
  AcqData& acq = Acq();
  TCountConvert& convert = Converter();
  // Each value spells out its own indices, so a swapped index shows: speed 2, pre-amp 1, output 1
  // holds 1 + 200 + 10 + 1 = 212.
  for (unsigned s = 0; s < 4; ++s)
    for (unsigned p = 0; p < 3; ++p)
      for (unsigned o = 0; o < 2; ++o)
        ASSERT_EQ(ktsys_SetSensitivities(1.0f + s * 100.0f + p * 10.0f + o, s, p, o), STATUS_SUCCESS);
  for (int amplifier = 0; amplifier < acq.mNumAmplifiers; ++amplifier) {
    int speeds = 0;
    ASSERT_EQ(GetNumberHSSpeeds(0, amplifier, &speeds), STATUS_SUCCESS);
    const int first = readout::FirstEntryOf(acq, 0);
    for (int position = -1; position <= speeds; ++position) {
      SCOPED_TRACE(testing::Message() << "amplifier " << amplifier << " position " << position);
      // Positions run backwards through the channel. With first 0 and 4 speeds, position 0 is
      // entry 3, position 3 is entry 0, and position 4 gives -1, hence 0. Position -1 lands one
      // past the channel and still yields a value if that entry is below 4, because the table is
      // the limit, not the channel.
      const long long entry = static_cast<long long>(first) + speeds - position - 1;
      const float expected = entry >= 0 && entry < 4 ? convert.GetSensitivities(static_cast<int>(entry), 1, amplifier) : 0.0f;
      float sensitivity = -1.0f;
      EXPECT_EQ(GetSensitivity(0, position, amplifier, 1, &sensitivity), STATUS_SUCCESS);
      EXPECT_EQ(sensitivity, expected);
    }
  }
  // Indices outside the table are answered with success and 0, not with an error; the extreme
  // positions would overflow an entry worked out in int.
  const struct {
    int horzShift, amplifier, preAmp;
  } outside[] = {{INT_MIN, 0, 0}, {INT_MAX, 0, 0}, {0, 0, 3}, {0, 2, 0}, {0, 0, -1}};
  for (const auto& c : outside) {
    SCOPED_TRACE(testing::Message() << c.horzShift << " " << c.amplifier << " " << c.preAmp);
    float sensitivity = -1.0f;
    EXPECT_EQ(GetSensitivity(0, c.horzShift, c.amplifier, c.preAmp, &sensitivity), STATUS_SUCCESS);
    EXPECT_EQ(sensitivity, 0.0f);
  }
  EXPECT_EQ(GetSensitivity(0, 0, 0, 0, nullptr), STATUS_PARAM5_INVALID);
}

TEST_F(CountConvertCallsTest, AFalcorUltraTakesTheSpeedTableEntryOfThePosition) {
  ASSERT_TRUE(Slot(kFalcorUltra));
  // Two channels; the allowed lists of both amplifier types hold channel 0's
  // speeds but its slowest.
  GiveChannels(Acq(), {{10.0f, 5.0f, 3.0f, 1.0f}, {2.0f, 0.5f}});
  const float allowed[3] = {10.0f, 5.0f, 3.0f};
  std::copy(allowed, allowed + 3, Acq().mPatternSpeeds);
  std::copy(allowed, allowed + 3, Acq().mPatternHRSpeeds);
  // Eight speeds cover the six entries of both channels. Output 0 holds 1 to 8 and output 1 holds
  // 11 to 18, so no two entries share a value.
  for (unsigned s = 0; s < 8; ++s)
    for (unsigned o = 0; o < 2; ++o) ASSERT_EQ(ktsys_SetSensitivities(1.0f + s + o * 10.0f, s, 1, o), STATUS_SUCCESS);
  int offered = 0;
  for (int amplifier = 0; amplifier < Acq().mNumAmplifiers; ++amplifier) {
    int speeds = 0;
    ASSERT_EQ(GetNumberHSSpeeds(0, amplifier, &speeds), STATUS_SUCCESS);
    offered += speeds;
    for (int position = 0; position < speeds; ++position) {
      SCOPED_TRACE(testing::Message() << "amplifier " << amplifier << " position " << position);
      int entry = -1;
      ASSERT_EQ(ktsys_MapToAcqDataSpeedIndex(0, amplifier, position, entry), STATUS_SUCCESS);
      float sensitivity = -1.0f;
      EXPECT_EQ(GetSensitivity(0, position, amplifier, 1, &sensitivity), STATUS_SUCCESS);
      EXPECT_EQ(sensitivity, Converter().GetSensitivities(entry, 1, amplifier));
    }
    float sensitivity = -1.0f;
    EXPECT_EQ(GetSensitivity(0, speeds, amplifier, 1, &sensitivity), STATUS_SUCCESS);
    EXPECT_EQ(sensitivity, 0.0f) << "a position the camera does not offer";
  }
  // Without this check, a camera offering no speeds would pass with the inner loop never run.
  EXPECT_GT(offered, 0);
}

}  // namespace
