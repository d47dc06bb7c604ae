/*
 * Checks how AcqData adjusts gate, external output and pulse train timings that do not fit the
 * exposure or each other. Each test starts from the same gated setup, changes a few settings,
 * calls an AcqData method and reads the result from its output arguments or from the settings it
 * corrected. The fixture's references point into the one AcqData object, so a value set through
 * them is what the method sees. Times are in picoseconds and frequencies in hertz, except the
 * exposure, which is in seconds.
 */
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "AcqData.h"

namespace {

// A gated camera with its external outputs off, a 1 ms exposure in image
// mode under internal trigger.
struct GatedCamera : testing::Test {
  AcqData acq;
  // These references bind to parts of acq, so acq has to be declared before them.
  TICCDConfiguration& iccd = acq.mICCDConfiguration;
  TIOCSetting& ioc = acq.mICCDConfiguration.GetIOC();
  __DDGTimingPair& gate = acq.mICCDConfiguration.GetGater().GetTime();

  void SetUp() override {
    acq.Gatrix = 1;
    acq.exposure_time = 0.001f;
    acq.readout_mode = 4;
    acq.shutter.SetClosingTime(0.0f);
    for (uint32_t i = 0; i < iccd.GetExternal().GetNumberOfExternalOutputs(); ++i)
      iccd.GetExternal().SetEnabled(i, false);
    // The gate closes at 5000 + 100000 = 105000 ps, the figure that the exposure and pulse count
    // expectations below build on.
    gate.width.SetU64TimePS(100000);
    gate.delay.SetU64TimePS(5000);
  }
};

}  // namespace

TEST_F(GatedCamera, SeriesStepsGiveTheirExtremeIncrements) {
  acq.mode = 3;
  acq.number_in_series = 3;
  TDDGStepSetting step;
  step.SetMode(TDDGStepSetting::Constant);
  step.SetCoefficients(TDDGStepSetting::Constant, -100, 0);
  // Both start at 7, a value that is not expected back, so the test also shows that the call
  // writes each of them.
  int64_t maxInc = 7, minInc = 7;
  acq.getMaxMinGateStep(step, maxInc, minInc);
  EXPECT_EQ(maxInc, 0);
  // Three frames at a constant step of -100 are offset by 0, -100 and -200, so the first frame
  // gives the maximum.
  EXPECT_EQ(minInc, -200);
}

TEST_F(GatedCamera, ShortDelaysAreRaisedOnlyForAPulseTrain) {
  ioc.SetEnabled(true);
  ioc.SetActualNoOfPulses(1);
  acq.checkGateTimings(0, 0);
  EXPECT_EQ(gate.delay.GetU64TimePS(), 5000u);
  ioc.SetActualNoOfPulses(2);
  acq.checkGateTimings(0, 0);
  EXPECT_EQ(gate.delay.GetU64TimePS(), 20000u);
  // A negative step may not move the gate before the trigger.
  gate.delay.SetU64TimePS(30000);
  // 30000 - 50000 would put the gate at -20000 ps, so the delay is raised to 50000 and the stepped
  // gate lands on 0.
  acq.checkGateTimings(-50000, 0);
  EXPECT_EQ(gate.delay.GetU64TimePS(), 50000u);
}

TEST_F(GatedCamera, ExternalOutputsGetAMinimumWidthAndNoNegativeDelay) {
  TDDGExtOutSetting& external = iccd.GetExternal();
  external.GetTime(0).width.SetU64TimePS(1000);
  // The negative delay is stored as a huge unsigned number; the expected 0 shows that the check
  // reads it as signed.
  external.GetTime(0).delay.SetU64TimePS(static_cast<uint64_t>(-5000));
  external.GetTime(1).width.SetU64TimePS(3000);
  iccd.SetExternalOutputStepEnable(0, false);
  iccd.SetExternalOutputStepEnable(1, true);
  acq.checkExternalOutputSettings(0, -1500);
  EXPECT_EQ(external.GetTime(0).width.GetU64TimePS(), 2000u);
  EXPECT_EQ(external.GetTime(0).delay.GetU64TimePS(), 0u);
  EXPECT_EQ(external.GetTime(1).width.GetU64TimePS(), 3500u);  // 2000 + 1500 so the stepped width stays 2000
}

TEST_F(GatedCamera, TooShortAnExposureIsLengthenedToTheLastOutput) {
  acq.exposure_time = 50e-9f;  // 50000 ps, less than the 100000 ps gate
  uint64_t left = 0;
  int64_t earliest = 0, minPeriod = 0;
  acq.GetIOCRange(left, earliest, minPeriod);
  EXPECT_EQ(left, 100000u);  // the gate width stands in for the time left
  // The new exposure is the gate delay plus its width, 5000 + 100000 ps.
  EXPECT_NEAR(acq.exposure_time, 105000e-12, 1e-12);
  EXPECT_FLOAT_EQ(acq.mUserTimes.Exposure, acq.exposure_time);
  EXPECT_EQ(minPeriod, 100000 + 80000);
  EXPECT_EQ(earliest, 5000);
}

TEST_F(GatedCamera, PulseTrainPeriodIsOnTheGridAndNeverAboveTheLimit) {
  ioc.SetEnabled(true);
  ioc.SetNoOfPulses(0);
  struct Case {
    double requested, limit;
  } const cases[] = {{1e9, 1e9}, {1e9, 3e6}, {2.4999e6, 1e9}, {1e3, 1e9}, {0, 1e9}, {5e6, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requested << " Hz under " << c.limit);
    unsigned pulses = 0;
    double frequency = c.requested;
    acq.TestIOC(c.limit, pulses, frequency);
    const double period = 1e12 / frequency;
    EXPECT_NEAR(std::fmod(std::round(period), 20000.0), 0.0, 1e-6);
    EXPECT_GE(std::round(period), 180000.0);  // the minimum period of the gate
    if (c.limit > 0) {
      EXPECT_LE(frequency, std::max(c.limit, 1.0 / acq.exposure_time) * (1 + 1e-12));
    }
    EXPECT_GE(pulses, 1u);
  }
  unsigned pulses = 0;
  double frequency = 1e9;
  acq.TestIOC(1e9, pulses, frequency);
  EXPECT_DOUBLE_EQ(frequency, 1e12 / 180000);
  // (1 ms - 105000 ps) / 180000 ps + 1
  EXPECT_EQ(pulses, (1000000000u - 105000u) / 180000u + 1u);
}

TEST_F(GatedCamera, SetupStoresTheUsedPulseTrainOnlyWhenEnabled) {
  ioc.SetNoOfPulses(3);
  ioc.SetActualNoOfPulses(9);
  ioc.SetActualFrequency(1000);
  acq.SetupIOC(1e9);
  // While the pulse train is disabled the count still comes from the configured 3, not the old 9,
  // but the frequency stays as it was.
  EXPECT_EQ(ioc.GetActualNoOfPulses(), 3u);
  EXPECT_NEAR(ioc.GetActualFrequency(), 1000, 1e-6);

  ioc.SetEnabled(true);
  ioc.SetNoOfPulses(0);  // as many as fit at the configured frequency
  ioc.SetFrequency(400000);
  acq.SetupIOC(1e9);
  // 400000 Hz is a period of 2500000 ps, so 399 whole periods fit after the first pulse, giving
  // 400.
  EXPECT_EQ(ioc.GetActualNoOfPulses(), (1000000000u - 105000u) / 2500000u + 1u);
  EXPECT_NEAR(ioc.GetActualFrequency(), 400000, 1e-6);
  ioc.SetNoOfPulses(10000);  // more than fit
  acq.SetupIOC(1e9);
  EXPECT_EQ(ioc.GetActualNoOfPulses(), (1000000000u - 105000u) / 2500000u + 1u);
}

TEST_F(GatedCamera, IOCTriggerNeedsExternalTriggerOutsideFastKinetics) {
  ioc.SetEnabled(true);
  ioc.SetTrigger(1);
  acq.trigger_source = 1;
  acq.setIOCTrigger();
  EXPECT_EQ(ioc.GetActualTrigger(), 1u);
  acq.mode = 4;
  acq.setIOCTrigger();
  EXPECT_EQ(ioc.GetActualTrigger(), 0u);
}
