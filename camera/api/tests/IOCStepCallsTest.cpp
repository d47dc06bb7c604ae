// Integrate-on-chip and the gate-step calls on the simulated USB gated
// camera: what they record in the slot's intensifier configuration, their
// refusals, and the per-output step enables through the slot's back end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AcqData.h"
#include "InitialisedSlotFixture.h"
#include "Micro.h"

namespace {

constexpr int kUsbGated = 15;
constexpr int kBrevan = 5;

class IOCStepTest : public InitialisedSlotTest {
 protected:
  void SetUpGated() {
    ASSERT_TRUE(PlugUsb(kUsbGated).Ready());
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
    PCICardNum = 0;
  }
  static TICCDConfiguration& Iccd() { return Acquisition[0]->mICCDConfiguration; }
  static int Mark() { return gNeedsUpload[0]; }
  static void ClearMark() { gNeedsUpload[0] = 0; }
};

TEST_F(IOCStepTest, IntegrateOnChipSettersAndTheirLimits) {
  SetUpGated();
  TIOCSetting& ioc = Iccd().GetIOC();
  ClearMark();
  EXPECT_EQ(SetDDGIOCPeriod(1999999), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Mark(), 0);
  ASSERT_EQ(SetDDGIOCPeriod(2000000), STATUS_SUCCESS);
  EXPECT_EQ(ioc.GetPeriod().GetU64TimePS(), 2000000u);
  EXPECT_EQ(Mark(), 1);

  const double highest = ioc.GetMaxFrequency();
  ASSERT_EQ(SetDDGIOCFrequency(highest), STATUS_SUCCESS);
  const uint64_t period = ioc.GetPeriod().GetU64TimePS();
  EXPECT_EQ(SetDDGIOCFrequency(highest * 1.01), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetDDGIOCFrequency(std::numeric_limits<double>::quiet_NaN()), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ioc.GetPeriod().GetU64TimePS(), period) << "the period stays";

  EXPECT_EQ(SetDDGIOCTrigger(2), STATUS_PARAM1_INVALID);
  ASSERT_EQ(SetDDGIOCTrigger(0), STATUS_SUCCESS);
  EXPECT_EQ(ioc.GetTrigger(), 0u);

  // A count above 32 bits keeps its low 32 bits.
  const unsigned long wide = sizeof(unsigned long) > 4 ? (1UL << 32) + 5 : 5;
  ASSERT_EQ(SetDDGIOCNumber(wide), STATUS_SUCCESS);
  kelvou32 requested = 0;
  ASSERT_EQ(GetDDGIOCNumberRequested(&requested), STATUS_SUCCESS);
  EXPECT_EQ(requested, 5u);
  EXPECT_EQ(GetDDGIOCNumberRequested(nullptr), STATUS_PARAM1_INVALID);

  // The frequency is the actual one while IOC is on, else 0.
  double frequency = -1.0;
  ASSERT_EQ(GetDDGIOCFrequency(&frequency), STATUS_SUCCESS);
  EXPECT_EQ(frequency, 0.0);
  ASSERT_EQ(SetDDGIOC(1), STATUS_SUCCESS);
  ioc.SetActualPeriod(4000000);
  ASSERT_EQ(GetDDGIOCFrequency(&frequency), STATUS_SUCCESS);
  EXPECT_DOUBLE_EQ(frequency, 250000.0);
  int state = -1;
  ASSERT_EQ(GetDDGIOC(&state), STATUS_SUCCESS);
  EXPECT_EQ(state, 1);
  kelvou64 actualPeriod = 0;
  ASSERT_EQ(GetDDGIOCPeriod(&actualPeriod), STATUS_SUCCESS);
  EXPECT_EQ(actualPeriod, 4000000u);
  ioc.SetActualNoOfPulses(7);
  unsigned long actual = 0;
  ASSERT_EQ(GetDDGIOCNumber(&actual), STATUS_SUCCESS);
  EXPECT_EQ(actual, 7u);
}

TEST_F(IOCStepTest, UninitialisedSlotStillHasItsFrequencyCleared) {
  double frequency = -1.0;
  EXPECT_EQ(GetDDGIOCFrequency(&frequency), STATUS_NOT_INITIALISED);
  EXPECT_EQ(frequency, 0.0);
  EXPECT_EQ(SetDDGIOC(1), STATUS_NOT_INITIALISED);
}

TEST_F(IOCStepTest, StepCoefficientsPerModeAndTheShorthands) {
  SetUpGated();
  TDDGStepSetting& delay = Iccd().GetDelayStep();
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
    EXPECT_EQ(SetDDGStepCoefficients(c.mode, c.p1, c.p2), c.status) << c.mode << " " << c.p1 << " " << c.p2;
  double p1 = 0, p2 = 0;
  ASSERT_EQ(GetDDGStepCoefficients(2, &p1, &p2), STATUS_SUCCESS);
  EXPECT_EQ(p1, 1.0);
  EXPECT_EQ(p2, 0.5);
  ASSERT_EQ(GetDDGStepCoefficients(1, &p1, &p2), STATUS_SUCCESS);
  EXPECT_EQ(p1, 0.0) << "a refused pair changed nothing";
  EXPECT_EQ(delay.GetMode(), TDDGStepSetting::NoStep) << "setting a pair leaves the mode";
  EXPECT_EQ(GetDDGStepCoefficients(100, nullptr, nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetDDGStepCoefficients(1, &p1, nullptr), STATUS_PARAM3_INVALID);
  EXPECT_EQ(GetDDGStepCoefficients(7, &p1, &p2), STATUS_PARAM1_INVALID);

  ASSERT_EQ(SetDDGGateStep(1000.0), STATUS_SUCCESS);
  kelvou32 mode = 9;
  ASSERT_EQ(GetDDGStepMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 0u);
  ASSERT_EQ(GetDDGStepCoefficients(0, &p1, &p2), STATUS_SUCCESS);
  EXPECT_EQ(p1, 1000.0);
  EXPECT_EQ(p2, 0.0);

  ASSERT_EQ(SetDDGVariableGateStep(3, 10.0, 5.0), STATUS_SUCCESS);
  EXPECT_EQ(delay.GetMode(), TDDGStepSetting::Linear);
  ASSERT_EQ(GetDDGStepCoefficients(2, &p1, &p2), STATUS_SUCCESS);
  EXPECT_EQ(p2, 0.5) << "the other modes' pairs stay";
  EXPECT_EQ(SetDDGVariableGateStep(100, 0, 0), STATUS_PARAM1_INVALID);
  ASSERT_EQ(SetDDGStepMode(100), STATUS_SUCCESS);
  EXPECT_EQ(SetDDGStepMode(5), STATUS_PARAM1_INVALID);

  ASSERT_EQ(SetDDGWidthStepCoefficients(1, 2.0, 3.0), STATUS_SUCCESS);
  for (int read = 0; read < 2; ++read) {
    ASSERT_EQ(GetDDGWidthStepCoefficients(1, &p1, &p2), STATUS_SUCCESS);
    EXPECT_EQ(p1, 2.0);
    EXPECT_EQ(p2, 3.0);
  }
  ASSERT_EQ(SetDDGWidthStepMode(1), STATUS_SUCCESS);
  ASSERT_EQ(GetDDGWidthStepMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 1u);
}

TEST_F(IOCStepTest, OutputStepEnablesGoThroughTheBackEnd) {
  SetUpGated();
  const bool before = Iccd().GetExternalOutputStepEnable(0);
  EXPECT_EQ(SetDDGExternalOutputStepEnabled(0, 2), STATUS_PARAM2_INVALID);
  EXPECT_EQ(Iccd().GetExternalOutputStepEnable(0), before);
  ASSERT_EQ(SetDDGExternalOutputStepEnabled(1, 0), STATUS_SUCCESS);
  EXPECT_FALSE(Iccd().GetExternalOutputStepEnable(1));
  ASSERT_EQ(SetDDGExternalOutputStepEnabled(1, 1), STATUS_SUCCESS);
  kelvou32 enable = 9;
  ASSERT_EQ(GetDDGExternalOutputStepEnabled(1, &enable), STATUS_SUCCESS);
  EXPECT_EQ(enable, 1u);
  EXPECT_EQ(GetDDGExternalOutputStepEnabled(1, nullptr), STATUS_PARAM2_INVALID);
}

TEST_F(IOCStepTest, CamerasWithoutGatingChangeNothing) {
  ASSERT_TRUE(PlugUsb(kBrevan).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  EXPECT_EQ(SetDDGGateStep(1000.0), STATUS_UNSUPPORTED);
  EXPECT_EQ(Iccd().GetDelayStep().GetMode(), TDDGStepSetting::NoStep);
  EXPECT_EQ(SetDDGIOC(1), STATUS_UNSUPPORTED);
  EXPECT_FALSE(Iccd().GetIOC().GetEnabled());
  kelvou32 enable = 0;
  EXPECT_EQ(GetDDGExternalOutputStepEnabled(0, &enable), STATUS_UNSUPPORTED);
  int pulses = 0;
  EXPECT_EQ(GetDDGIOCPulses(&pulses), STATUS_UNSUPPORTED);
}

TEST_F(IOCStepTest, DDGLiteCameraCountsChannelAPulses) {
  ASSERT_TRUE(PlugUsb(9).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  SlotController(0)->SetHeadTexts("", "D1");  // a later revision: the DDG Lite is there
  PCICardNum = 0;
  Iccd().GetIOC().SetActualNoOfPulses(7);
  ASSERT_EQ(SetDDGLitePulsesPerExposure(DDGLite_ChannelA, 12), STATUS_SUCCESS);
  unsigned long pulses = 0;
  ASSERT_EQ(GetDDGIOCNumber(&pulses), STATUS_SUCCESS);
  EXPECT_EQ(pulses, 12u) << "channel A, not the IOC setting";
  kelvou32 requested = 0;
  ASSERT_EQ(GetDDGIOCNumberRequested(&requested), STATUS_SUCCESS);
  EXPECT_EQ(requested, 12u);
  int perExposure = 0;
  ASSERT_EQ(GetDDGIOCPulses(&perExposure), STATUS_SUCCESS);
  EXPECT_EQ(perExposure, 12);
}

}  // namespace
