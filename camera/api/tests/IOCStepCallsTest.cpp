// Integrate-on-chip and the gate-step calls through libkelvo.so on the
// simulated USB gated camera brought up with Initialize: what they record
// (read back through the getters and the next preparation's upload), their
// refusals, and the per-output step enables through the delay generator's
// back end.
#include <cmath>
#include <limits>

#include "LoadedIntensifierFixture.h"

namespace {

// The step modes as the calls number them.
constexpr kelvou32 kConstantStep = 0, kLinearStep = 3, kNoStep = 100;
// The shortest integrate-on-chip period of the USB gated camera (ps), and so
// its highest frequency (Hz).
constexpr kelvou64 kShortestPeriod = 2000000;
constexpr double kHighestFrequency = 1e12 / static_cast<double>(kShortestPeriod);

class IOCStepTest : public LoadedIntensifierTest {
 protected:
  void SetUpGated() {
    Plug(kUsbGated);
    ASSERT_NO_FATAL_FAILURE(LoadAndUp());
    SmallImage();
    // The bring-up's settings are uploaded: a later upload is a setter's.
    Uploads();
  }
  kelvou32 DelayStepMode() {
    kelvou32 mode = 9;
    EXPECT_EQ(gate.GetDDGStepMode(&mode), STATUS_SUCCESS);
    return mode;
  }
  // The period the camera was prepared with.
  kelvou64 PreparedPeriod() {
    EXPECT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
    kelvou64 period = 0;
    EXPECT_EQ(gate.GetDDGIOCPeriod(&period), STATUS_SUCCESS);
    return period;
  }
};

TEST_F(IOCStepTest, IntegrateOnChipSettersAndTheirLimits) {
  ASSERT_NO_FATAL_FAILURE(SetUpGated());
  // The frequency is the actual one while IOC is on, else 0.
  double frequency = -1.0;
  ASSERT_EQ(gate.GetDDGIOCFrequency(&frequency), STATUS_SUCCESS);
  EXPECT_EQ(frequency, 0.0);
  // The period a preparation uses is seen while IOC is on.
  ASSERT_EQ(call.SetDDGIOC(1), STATUS_SUCCESS);
  Uploads();

  EXPECT_EQ(gate.SetDDGIOCPeriod(kShortestPeriod - 1), STATUS_PARAM1_INVALID);
  EXPECT_FALSE(Uploads());
  ASSERT_EQ(gate.SetDDGIOCPeriod(kShortestPeriod), STATUS_SUCCESS);
  EXPECT_TRUE(Uploads());
  EXPECT_EQ(PreparedPeriod(), kShortestPeriod);

  ASSERT_EQ(call.SetDDGIOCFrequency(kHighestFrequency), STATUS_SUCCESS);
  const kelvou64 period = PreparedPeriod();
  EXPECT_EQ(call.SetDDGIOCFrequency(kHighestFrequency * 1.01), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.SetDDGIOCFrequency(std::numeric_limits<double>::quiet_NaN()), STATUS_PARAM1_INVALID);
  EXPECT_EQ(PreparedPeriod(), period) << "the period stays";

  // Externally triggered, the preparation uses the trigger asked for (1
  // until set).
  ASSERT_EQ(call.SetTriggerMode(1), STATUS_SUCCESS);
  EXPECT_EQ(call.SetDDGIOCTrigger(2), STATUS_PARAM1_INVALID);
  ASSERT_EQ(call.SetDDGIOCTrigger(0), STATUS_SUCCESS);
  ASSERT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
  kelvou32 trigger = 9;
  ASSERT_EQ(gate.GetDDGIOCTrigger(&trigger), STATUS_SUCCESS);
  EXPECT_EQ(trigger, 0u) << "the trigger the preparation used";

  // A count above 32 bits keeps its low 32 bits.
  const unsigned long wide = sizeof(unsigned long) > 4 ? (1UL << 32) + 5 : 5;
  ASSERT_EQ(call.SetDDGIOCNumber(wide), STATUS_SUCCESS);
  kelvou32 requested = 0;
  ASSERT_EQ(gate.GetDDGIOCNumberRequested(&requested), STATUS_SUCCESS);
  EXPECT_EQ(requested, 5u);
  EXPECT_EQ(gate.GetDDGIOCNumberRequested(nullptr), STATUS_PARAM1_INVALID);

  // What a preparation made of the settings: 250 kHz, 2 pulses (as many as
  // the gated head's exposure has room for is 3).
  ASSERT_EQ(gate.SetDDGIOCPeriod(2 * kShortestPeriod), STATUS_SUCCESS);
  ASSERT_EQ(call.SetDDGIOCNumber(2), STATUS_SUCCESS);
  ASSERT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
  ASSERT_EQ(gate.GetDDGIOCFrequency(&frequency), STATUS_SUCCESS);
  EXPECT_DOUBLE_EQ(frequency, 250000.0);
  int state = -1;
  ASSERT_EQ(call.GetDDGIOC(&state), STATUS_SUCCESS);
  EXPECT_EQ(state, 1);
  kelvou64 actualPeriod = 0;
  ASSERT_EQ(gate.GetDDGIOCPeriod(&actualPeriod), STATUS_SUCCESS);
  EXPECT_EQ(actualPeriod, 2 * kShortestPeriod);
  unsigned long actual = 0;
  ASSERT_EQ(gate.GetDDGIOCNumber(&actual), STATUS_SUCCESS);
  EXPECT_EQ(actual, 2u);
}

TEST_F(IOCStepTest, UninitialisedSlotStillHasItsFrequencyCleared) {
  ASSERT_NO_FATAL_FAILURE(Load());
  double frequency = -1.0;
  EXPECT_EQ(gate.GetDDGIOCFrequency(&frequency), STATUS_NOT_INITIALISED);
  EXPECT_EQ(frequency, 0.0);
  EXPECT_EQ(call.SetDDGIOC(1), STATUS_NOT_INITIALISED);
}

TEST_F(IOCStepTest, StepCoefficientsPerModeAndTheShorthands) {
  ASSERT_NO_FATAL_FAILURE(SetUpGated());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    kelvou32 mode;
    double p1, p2;
    unsigned int status;
  } const cases[] = {
      {2, 1.0, 0.0, STATUS_PARAM3_INVALID}, {2, 1.0, 0.5, STATUS_SUCCESS},       {4, 1.0, 1.0, STATUS_PARAM1_INVALID},
      {100, 1.0, 1.0, STATUS_PARAM1_INVALID}, {1, nan, 1.0, STATUS_PARAM2_INVALID}, {1, 1.0, inf, STATUS_PARAM3_INVALID},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call.SetDDGStepCoefficients(c.mode, c.p1, c.p2), c.status) << c.mode << " " << c.p1 << " " << c.p2;
  double p1 = 0, p2 = 0;
  ASSERT_EQ(call.GetDDGStepCoefficients(2, &p1, &p2), STATUS_SUCCESS);
  EXPECT_EQ(p1, 1.0);
  EXPECT_EQ(p2, 0.5);
  ASSERT_EQ(call.GetDDGStepCoefficients(1, &p1, &p2), STATUS_SUCCESS);
  EXPECT_EQ(p1, 0.0) << "a refused pair changed nothing";
  EXPECT_EQ(DelayStepMode(), kNoStep) << "setting a pair leaves the mode";
  EXPECT_EQ(call.GetDDGStepCoefficients(100, nullptr, nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.GetDDGStepCoefficients(1, &p1, nullptr), STATUS_PARAM3_INVALID);
  EXPECT_EQ(call.GetDDGStepCoefficients(7, &p1, &p2), STATUS_PARAM1_INVALID);

  ASSERT_EQ(call.SetDDGGateStep(1000.0), STATUS_SUCCESS);
  kelvou32 mode = 9;
  ASSERT_EQ(gate.GetDDGStepMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, kConstantStep);
  ASSERT_EQ(call.GetDDGStepCoefficients(0, &p1, &p2), STATUS_SUCCESS);
  EXPECT_EQ(p1, 1000.0);
  EXPECT_EQ(p2, 0.0);

  ASSERT_EQ(gate.SetDDGVariableGateStep(3, 10.0, 5.0), STATUS_SUCCESS);
  EXPECT_EQ(DelayStepMode(), kLinearStep);
  ASSERT_EQ(call.GetDDGStepCoefficients(2, &p1, &p2), STATUS_SUCCESS);
  EXPECT_EQ(p2, 0.5) << "the other modes' pairs stay";
  EXPECT_EQ(gate.SetDDGVariableGateStep(100, 0, 0), STATUS_PARAM1_INVALID);
  ASSERT_EQ(call.SetDDGStepMode(100), STATUS_SUCCESS);
  EXPECT_EQ(call.SetDDGStepMode(5), STATUS_PARAM1_INVALID);

  ASSERT_EQ(call.SetDDGWidthStepCoefficients(1, 2.0, 3.0), STATUS_SUCCESS);
  for (int read = 0; read < 2; ++read) {
    ASSERT_EQ(gate.GetDDGWidthStepCoefficients(1, &p1, &p2), STATUS_SUCCESS);
    EXPECT_EQ(p1, 2.0);
    EXPECT_EQ(p2, 3.0);
  }
  ASSERT_EQ(call.SetDDGWidthStepMode(1), STATUS_SUCCESS);
  ASSERT_EQ(gate.GetDDGWidthStepMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 1u);
}

TEST_F(IOCStepTest, OutputStepEnablesGoThroughTheBackEnd) {
  ASSERT_NO_FATAL_FAILURE(SetUpGated());
  const auto enabled = [&](kelvou32 index) {
    kelvou32 enable = 9;
    EXPECT_EQ(gate.GetDDGExternalOutputStepEnabled(index, &enable), STATUS_SUCCESS);
    return enable;
  };
  const kelvou32 before = enabled(0);
  EXPECT_EQ(gate.SetDDGExternalOutputStepEnabled(0, 2), STATUS_PARAM2_INVALID);
  EXPECT_EQ(enabled(0), before);
  ASSERT_EQ(gate.SetDDGExternalOutputStepEnabled(1, 0), STATUS_SUCCESS);
  EXPECT_EQ(enabled(1), 0u);
  ASSERT_EQ(gate.SetDDGExternalOutputStepEnabled(1, 1), STATUS_SUCCESS);
  kelvou32 enable = 9;
  ASSERT_EQ(gate.GetDDGExternalOutputStepEnabled(1, &enable), STATUS_SUCCESS);
  EXPECT_EQ(enable, 1u);
  EXPECT_EQ(gate.GetDDGExternalOutputStepEnabled(1, nullptr), STATUS_PARAM2_INVALID);
}

// The refused setters record nothing: the next preparation uploads nothing.
TEST_F(IOCStepTest, CamerasWithoutGatingChangeNothing) {
  Plug(kBrevan);
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  SmallImage();
  Uploads();
  EXPECT_EQ(call.SetDDGGateStep(1000.0), STATUS_UNSUPPORTED);
  EXPECT_FALSE(Uploads()) << "no step recorded";
  EXPECT_EQ(call.SetDDGIOC(1), STATUS_UNSUPPORTED);
  EXPECT_FALSE(Uploads()) << "integrate-on-chip not recorded";
  kelvou32 enable = 0;
  EXPECT_EQ(gate.GetDDGExternalOutputStepEnabled(0, &enable), STATUS_UNSUPPORTED);
  int pulses = 0;
  EXPECT_EQ(gate.GetDDGIOCPulses(&pulses), STATUS_UNSUPPORTED);
}

TEST_F(IOCStepTest, DDGLiteCameraCountsChannelAPulses) {
  PlugIntensified("D1");  // a later revision: the DDG Lite is there
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  ASSERT_EQ(gate.SetDDGLitePulsesPerExposure(DDGLite_ChannelA, 12), STATUS_SUCCESS);
  unsigned long pulses = 0;
  ASSERT_EQ(gate.GetDDGIOCNumber(&pulses), STATUS_SUCCESS);
  EXPECT_EQ(pulses, 12u) << "channel A, not the IOC setting";
  kelvou32 requested = 0;
  ASSERT_EQ(gate.GetDDGIOCNumberRequested(&requested), STATUS_SUCCESS);
  EXPECT_EQ(requested, 12u);
  int perExposure = 0;
  ASSERT_EQ(gate.GetDDGIOCPulses(&perExposure), STATUS_SUCCESS);
  EXPECT_EQ(perExposure, 12);
}

}  // namespace
