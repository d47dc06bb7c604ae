#include <unistd.h>

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "AcqData.h"
#include "AcqTimings.h"
#include "FakePatternGenerator.h"

namespace {

// A 512 x 100 sensor with millisecond-scale shift times and one full-width
// image; slot 0.
struct Timing : testing::Test {
  AcqData acq;

  void SetUp() override {
    fakepattern::Clear();
    AcqTimings::SetGatrixIOCResetCompensation(5.0f);
    acq.no_horizontal_pixels = 512;
    acq.no_vertical_pixels = 100;
    acq.readout_mode = 4;
    acq.mode = 1;
    acq.exposure_time = 0.01f;
    acq.no_subimages = 1;
    acq.sub_images = new TSubImage[1]{{1, 100, 512, 1, 1, 1}};
    acq.dummy_h_shift_speed = acq.data_h_shift_speed = 1e-6f;
    acq.dummy_v_shift_speed = acq.data_v_shift_speed = 1e-5f;
    acq.vertical_horizontal_time = 1e-5f;
    acq.shutter.SetOpeningTime(0.0f);
    acq.shutter.SetClosingTime(0.0f);
  }

  // The answer record of a fresh model over the current settings.
  AcqTimes Times(int slot = 0) {
    AcqTimings timings(acq, slot);
    AcqTimes t;
    timings.GetTimings(&t);
    return t;
  }

  void Model(const char* headModel) { std::snprintf(acq.mHeadModel, sizeof acq.mHeadModel, "%s", headModel); }
};

}  // namespace

TEST_F(Timing, TickRateFollowsTheFirstMatchingRule) {
  struct Case {
    const char* what;
    int systemOperation;
    int height;
    const char* model;
    bool falcor;
    int multiTrackMode;
    double rate;
  } const cases[] = {
      {"system operation 2 before the head model", 2, 100, "Falcor Ultra", true, 1, 10000},
      {"single-row sensor", 4, 1, "", false, 1, 10000000},
      {"Mirela head", 4, 100, "Mirela 1", true, 1, 1000000},
      {"Ultra head", 4, 100, "Ultra 897", false, 1, 1000000},
      {"EMCCD family", 4, 100, "", true, 1, 100000},
      {"otherwise milliseconds", 4, 100, "", false, 1, 1000},
      {"the fixed region always", 2, 100, "", false, 255, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    acq.SystemOperation = c.systemOperation;
    acq.no_vertical_pixels = c.height;
    Model(c.model);
    acq.bFalcor = c.falcor;
    acq.MultiTrackMode = static_cast<uint8_t>(c.multiTrackMode);
    AcqTimings timings(acq, 0);
    EXPECT_EQ(AcqTimings::GetTickRate(), c.rate);
  }
}

TEST_F(Timing, TicksRoundUpAndNeverBelowOne) {
  AcqTimings::SetTickRate(1000);
  EXPECT_FLOAT_EQ(AcqTimings::RoundToMillisecond(0.0102f), 0.011f);
  EXPECT_FLOAT_EQ(AcqTimings::RoundToMillisecond(0.0001f), 0.001f);
  EXPECT_FLOAT_EQ(AcqTimings::RoundToMillisecond(0.0f), 0.001f);
  EXPECT_EQ(AcqTimings::ToMillisecond(0.010000001f), 10);
  EXPECT_EQ(AcqTimings::ToMillisecond(0.0101f), 11);
}

TEST_F(Timing, ReadTimeIsTheSumOfRowsAndDumps) {
  AcqTimings timings(acq, 0);
  ASSERT_TRUE(timings.IsReadPatternValid());
  // 100 rows: row shift + row-to-register, the 8 left dummy columns skipped
  // (one shift each), 512 data pixels, the 8 right dummy columns.
  const float row = 1e-5f + 1e-5f + 8e-6f + 512 * 1e-6f + 8e-6f;
  EXPECT_NEAR(timings.GetReadTime(), 100 * row, 1e-6);
  EXPECT_EQ(timings.GetFirstDumpTime(), 0.0f);
}

TEST_F(Timing, NoSubImagesTimeAsNothingNotAsTheLastPattern) {
  { AcqTimings earlier(acq, 0); }
  acq.no_subimages = 0;
  AcqTimings timings(acq, 0);
  EXPECT_EQ(timings.GetReadTime(), 0.0f);
  int words = -1;
  AcqTimings::GetReadPattern(&words);
  EXPECT_EQ(words, 0);
}

TEST_F(Timing, SlowVerticalFactorStretchesRowsAndZeroCountsAsOne) {
  AcqTimings plain(acq, 0);
  const float dump = plain.GetVerticalDumpTime();
  acq.FakeSlowVerticalSpeedFactor = 2;
  AcqTimings slow(acq, 0);
  EXPECT_FLOAT_EQ(slow.GetVerticalDumpTime(), 2 * dump);
  EXPECT_EQ(acq.sub_images[0].top, 100);  // the settings are left as they were
  acq.FakeSlowVerticalSpeedFactor = 0;
  AcqTimings zero(acq, 0);
  EXPECT_FLOAT_EQ(zero.GetVerticalDumpTime(), dump);
}

TEST_F(Timing, PatternTooLargeForTheBufferIsReported) {
  acq.no_vertical_pixels = 20000;
  delete[] acq.sub_images;
  acq.sub_images = new TSubImage[10000];
  for (int i = 0; i < 10000; ++i) acq.sub_images[i] = {1, 2 * i + 1, 512, 2 * i + 1, 1, 1};
  acq.no_subimages = 10000;
  acq.readout_mode = 2;
  AcqTimings timings(acq, 0);
  EXPECT_FALSE(timings.IsReadPatternValid());
  EXPECT_EQ(timings.GetReadTime(), 0.0f);
}

// Every shift time 0: the keep-clean rounds to no tick at all. The stepping
// of the cycles must still end (the alarm fails the test on a hang).
TEST_F(Timing, KeepCleanOfNoTicksStillAdvancesTheCycles) {
  acq.dummy_h_shift_speed = acq.data_h_shift_speed = 0;
  acq.dummy_v_shift_speed = acq.data_v_shift_speed = 0;
  acq.vertical_horizontal_time = 0;
  acq.Gatrix = 1;
  acq.delay = 1.0f;
  alarm(20);
  AcqTimings timings(acq, 0);
  EXPECT_EQ(AcqTimings::ToMillisecond(timings.GetKeepCleanTime()), 0);
  AcqTimes t;
  timings.GetTimings(&t);
  alarm(0);
  // The 10 ms exposure (nothing to read) plus the 5 ms reset compensation.
  EXPECT_GE(t[AcqTimes::AccumulateCycle], 0.015f - 1e-6f);
  EXPECT_NEAR(t[AcqTimes::DelayCycle], 1.0f, 1e-6);
}

TEST_F(Timing, ResetCompensationStepsIntensifiedCyclesOnly) {
  const AcqTimes plain = Times();
  acq.Gatrix = 1;
  AcqTimings::SetGatrixIOCResetCompensation(0.0f);
  EXPECT_FLOAT_EQ(Times()[AcqTimes::AccumulateCycle], plain[AcqTimes::AccumulateCycle]);
  AcqTimings::SetGatrixIOCResetCompensation(5.0f);
  const AcqTimes compensated = Times();
  EXPECT_GE(compensated[AcqTimes::AccumulateCycle], plain[AcqTimes::AccumulateCycle] + 0.005f - 1e-6f);
}

TEST_F(Timing, ExternalTriggerTakesTheLargerOfRequestAndMinimum) {
  acq.trigger_source = 1;
  acq.accumulate_cycle_time = 5.0f;
  acq.no_of_accumulations = 3;
  const AcqTimes t = Times();
  EXPECT_NEAR(t[AcqTimes::AccumulateCycle], 5.0f, 1e-6);
  EXPECT_NEAR(t[AcqTimes::KineticCycle], 15.0f, 1e-5);
  acq.accumulate_cycle_time = 0.0f;
  AcqTimings shortRequest(acq, 0);
  AcqTimes s;
  shortRequest.GetTimings(&s);
  EXPECT_NEAR(s[AcqTimes::AccumulateCycle], AcqTimings::RoundToMillisecond(shortRequest.GetMinimumCycleTime(true)),
              1e-6);
}

TEST_F(Timing, FastKineticsUnderExternalTriggerHasAFiveMicrosecondFloor) {
  acq.mode = 4;
  acq.trigger_source = 1;
  acq.FKExposureTime = 0.000001f;
  const AcqTimes t = Times();
  EXPECT_NEAR(t[AcqTimes::FastKineticsExposure], 0.000005f, 1e-9);
  EXPECT_EQ(t[AcqTimes::Exposure], 0.0f);
}

TEST_F(Timing, EMCCDFiguresComeFromTheSlotsPatternGenerator) {
  acq.bFalcor = true;
  acq.no_of_accumulations = 2;
  fakepattern::Figures& f = fakepattern::Of(3);
  f.exposure = 0.02f;
  f.accumulate = 0.05f;
  f.kinetic = 0.1f;
  f.secondExposure = 0.003f;
  f.randomTrack = 0.001f;
  AcqTimings timings(acq, 3);
  AcqTimes t;
  timings.GetTimings(&t);
  EXPECT_NEAR(t[AcqTimes::Exposure], 0.02f, 1e-6);
  EXPECT_NEAR(t[AcqTimes::SecondExposure], 0.003f, 1e-6);
  EXPECT_NEAR(t[AcqTimes::AccumulateCycle], 0.051f, 1e-6);
  EXPECT_NEAR(t[AcqTimes::DelayCycle], 0.051f, 1e-6);
  EXPECT_NEAR(t[AcqTimes::KineticCycle], 2 * 0.101f, 1e-5);
  EXPECT_EQ(timings.GetDelayKeepCleans(), 1u);

  // Fast kinetics is timed at 1e8 ticks per second and the rate restored.
  acq.mode = 4;
  f.exposure = 0.0000000123f;
  AcqTimings fk(acq, 3);
  const double rate = AcqTimings::GetTickRate();
  AcqTimes k;
  fk.GetTimings(&k);
  EXPECT_NEAR(k[AcqTimes::FastKineticsExposure], 0.00000002f, 1e-12);
  EXPECT_EQ(AcqTimings::GetTickRate(), rate);
  // No generator answers a keep-clean: a whole second stands in.
  EXPECT_EQ(fk.GetKeepCleanTime(), 1.0f);
}

TEST_F(Timing, KeepCleansFillTheRequestedDelay) {
  acq.delay = 1.0f;
  AcqTimings timings(acq, 0);
  const float k = timings.GetKeepCleanTime();
  AcqTimes t;
  timings.GetTimings(&t);
  const float gap = t[AcqTimes::DelayCycle] - timings.GetMinimumCycleTime(false);
  EXPECT_EQ(timings.GetDelayKeepCleans(), static_cast<unsigned>(gap / k + 1));
  EXPECT_GE(t[AcqTimes::DelayCycle], 1.0f - 1e-6f);
}

TEST_F(Timing, AccumulateOverridesAnswerWhetherTheCycleIsLongEnough) {
  AcqTimings timings(acq, 0);
  const float minimum = timings.GetMinimumCycleTime(true);
  EXPECT_EQ(timings.SetAccumulateCycleTime(minimum / 2), 0u);
  EXPECT_EQ(timings.SetAccumulateCycleTime(minimum * 2), 1u);
  EXPECT_EQ(timings.SetNumberAccumulates(0), 1u);  // counted as one
  AcqTimes t;
  timings.GetTimings(&t);
  EXPECT_GE(t[AcqTimes::AccumulateCycle], minimum * 2 - 1e-6f);
  // One accumulation: the kinetic cycle is the minimum cycle, no accumulate in it.
  EXPECT_NEAR(t[AcqTimes::KineticCycle], AcqTimings::RoundToMillisecond(minimum), 1e-6);
}

TEST_F(Timing, FrameTransferTickCountsFollowTheExposure) {
  acq.mode = 6;
  acq.exposure_time = 0.05f;
  AcqTimings timings(acq, 0);
  AcqTimes t;
  timings.GetTimings(&t);
  const float read = timings.GetReadTime();
  EXPECT_EQ(timings.GetFTExtraTime(),
            AcqTimings::ToMillisecond(t[AcqTimes::Exposure]) -
                AcqTimings::ToMillisecond(read - timings.GetFirstDumpTime()));
  EXPECT_EQ(timings.FTExposureTime(), AcqTimings::ToMillisecond(t[AcqTimes::Exposure] - timings.GetFirstRowTime() +
                                                                timings.GetFirstDumpTime()));
  EXPECT_GT(timings.FTExposureTime(), 0);
}
