/*
 * Checks how the filters made by TNoiseFilter::CreateInstance correct thresholds, limit modes by
 * id and sensor name, and turn their settings into bus messages. The first two tests run without a
 * bus; the others hand in a TRecordingI2C and compare its log after WriteToFPGA. The recorder is
 * declared before the filter, so it is destroyed after it. In the bus tests 20002 is the result
 * when the writes succeed and 20089 when they fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "NoiseFilter.h"
#include "RecordingI2C.h"

// A false result does not mean the threshold was dropped: the corrected value is stored. In mode
// 2, 55 becomes 50 and 15 becomes 20. Not-a-number ends at the lower limit, 2 in mode 1 and 0 in
// mode 0.
TEST(NoiseFilter, ThresholdIsCorrectedToTheModeRange) {
  struct Case {
    uint32_t mode;
    float threshold;
    float stored;
    bool valid;
  } cases[] = {
      {2, 55.0f, 50.0f, false}, {2, 15.0f, 20.0f, false}, {2, 30.0f, 30.0f, true},
      {1, 15.0f, 10.0f, false}, {3, 1.0f, 2.0f, false},   {0, 1000.0f, 1000.0f, true},
      {0, 1.5f, 0.0f, false},   {1, std::nanf(""), 2.0f, false}, {0, std::nanf(""), 0.0f, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TNoiseFilter> f(TNoiseFilter::CreateInstance(17, "CCD"));
    // The mode comes first because the allowed range depends on it.
    ASSERT_TRUE(f->SetChosenFilter(c.mode));
    EXPECT_EQ(f->SetNoiseThreshold(c.threshold), c.valid) << c.mode << " " << c.threshold;
    float stored = -1;
    ASSERT_TRUE(f->GetNoiseThreshold(&stored));
    EXPECT_EQ(stored, c.stored) << c.mode << " " << c.threshold;
  }
  // Starts at 7 so that the 0 must come from the call, which clears the output even for a mode it
  // refuses.
  float out = 7;
  EXPECT_FALSE(TNoiseFilter::GetValidThresholdSetting(5, 3.0f, out));
  EXPECT_EQ(out, 0.0f);
}

// Availability depends on both arguments: id 5 offers modes 0 to 2 with one sensor name and none,
// not even mode 0, with a name holding 6143.
TEST(NoiseFilter, RealTimeModesByVariantAndSensor) {
  std::unique_ptr<TNoiseFilter> falcor(TNoiseFilter::CreateInstance(18, "CCD_1"));
  std::unique_ptr<TNoiseFilter> generic(TNoiseFilter::CreateInstance(5, "CCD_1"));
  std::unique_ptr<TNoiseFilter> sensor6143(TNoiseFilter::CreateInstance(5, "DD_6143_x"));
  const bool falcorModes[] = {true, true, true, true, false, false};
  const bool genericModes[] = {true, true, true, false, false, false};
  for (uint32_t m = 0; m < 6; ++m) {
    EXPECT_EQ(falcor->IsRealTimeModeAvailable(m), falcorModes[m]) << m;
    EXPECT_EQ(generic->IsRealTimeModeAvailable(m), genericModes[m]) << m;
    EXPECT_FALSE(sensor6143->IsRealTimeModeAvailable(m)) << m;
  }
  EXPECT_FALSE(sensor6143->SetChosenFilter(0));
  EXPECT_FALSE(generic->SetChosenFilter(3));
  // Starts at 9, so reading 0 shows that the refused mode 3 left the earlier choice in place.
  uint32_t mode = 9;
  EXPECT_TRUE(generic->GetChosenFilter(&mode));
  EXPECT_EQ(mode, 0u);
  EXPECT_FALSE(generic->GetChosenFilter(nullptr));
  EXPECT_EQ(generic->GetMaxNumFilters(), 5u);
  EXPECT_STREQ(generic->GetModeNameStr(3), "Interquartile Range");
  EXPECT_STREQ(generic->GetModeNameStr(7), "");
  EXPECT_EQ(generic->WriteToFPGA(), 0u);
}

TEST(FalcorUltraFilter, WritesModeAndThresholdOnlyWhenChanged) {
  TRecordingI2C i2c;
  std::unique_ptr<TNoiseFilter> f(TNoiseFilter::CreateInstance(17, "CCD", &i2c));
  // The first write always sends the mode; mode 0 sends no threshold.
  EXPECT_EQ(f->WriteToFPGA(), 20002u);
  // The first byte of each message is the register. Mode 0 goes with 2 in 0xBB; modes 1 to 3 below
  // go with 1.
  EXPECT_EQ(i2c.writes, (std::vector<TRecordingI2C::Bytes>{{0xBB, 2}, {0xF0, 0}}));

  i2c.writes.clear();
  EXPECT_EQ(f->WriteToFPGA(), 20002u);
  EXPECT_TRUE(i2c.writes.empty());

  f->SetChosenFilter(1);
  f->SetNoiseThreshold(5.7f);
  EXPECT_EQ(f->WriteToFPGA(), 20002u);
  // The threshold travels as one byte without its fraction, 5.7 as 5, and its register follows the
  // mode: 0x70 here, 0x6F for mode 2.
  EXPECT_EQ(i2c.writes, (std::vector<TRecordingI2C::Bytes>{{0xBB, 1}, {0xF0, 1}, {0x70, 5}}));

  i2c.writes.clear();
  f->SetChosenFilter(3);
  EXPECT_EQ(f->WriteToFPGA(), 20002u);
  // Only the mode differs from the last upload, so no threshold message follows.
  EXPECT_EQ(i2c.writes, (std::vector<TRecordingI2C::Bytes>{{0xBB, 1}, {0xF0, 3}}));

  i2c.writes.clear();
  f->SetChosenFilter(2);
  f->SetNoiseThreshold(45.0f);
  EXPECT_EQ(f->WriteToFPGA(), 20002u);
  EXPECT_EQ(i2c.writes, (std::vector<TRecordingI2C::Bytes>{{0xBB, 1}, {0xF0, 2}, {0x6F, 45}}));
}

TEST(FalcorUltraFilter, FailedModeWriteStillTriesThresholdAndRestoresBus) {
  TRecordingI2C i2c;
  i2c.external = true;
  i2c.failWrites = true;
  std::unique_ptr<TNoiseFilter> f(TNoiseFilter::CreateInstance(17, "CCD", &i2c));
  f->SetChosenFilter(3);
  f->SetNoiseThreshold(4.0f);
  EXPECT_EQ(f->WriteToFPGA(), 20089u);
  // The failed 0xBB write suppresses the 0xF0 message, but the threshold is still attempted.
  EXPECT_EQ(i2c.writes, (std::vector<TRecordingI2C::Bytes>{{0xBB, 1}, {0x74, 4}}));
  // The external bus was on, so it is switched off for the transfer and on again even after a
  // failure.
  EXPECT_EQ(i2c.busChanges, (std::vector<bool>{false, true}));
  i2c.failWrites = false;
  i2c.writes.clear();
  EXPECT_EQ(f->WriteToFPGA(), 20002u);
  // Failed settings stay pending, so all three messages go out now.
  EXPECT_EQ(i2c.writes.size(), 3u);
}

// Mode 0 accepts 1e30, and the switch to mode 1 still sends it, limited to the largest byte, 0xFF.
TEST(FalcorUltraFilter, LargeModeZeroThresholdCarriedIntoAModeIsSentSaturated) {
  TRecordingI2C i2c;
  std::unique_ptr<TNoiseFilter> f(TNoiseFilter::CreateInstance(17, "CCD", &i2c));
  f->SetNoiseThreshold(1e30f);
  f->SetChosenFilter(1);
  EXPECT_EQ(f->WriteToFPGA(), 20002u);
  ASSERT_EQ(i2c.writes.size(), 3u);
  EXPECT_EQ(i2c.writes[2], (TRecordingI2C::Bytes{0x70, 0xFF}));
}
