// The gate and delay-generator timing calls through the slot's back end on
// the simulated USB gated camera, whose delay generator behind the mailbox
// reads the text UpdateDDGTimings sends; the classic timing fields and the
// refusals of cameras without a delay generator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "AcqData.h"
#include "DDGBackEnds.h"
#include "I2cAddress.h"
#include "InitialisedSlotFixture.h"
#include "Micro.h"

namespace {

constexpr int kUsbGated = 15;
constexpr int kBrevan = 5;
constexpr kelvou64 kTooLong = 10000000000001ULL;

class DDGTimingTest : public InitialisedSlotTest {
 protected:
  void SetUpGated() {
    camera = &PlugUsb(kUsbGated);
    ASSERT_TRUE(camera->Ready());
    // The delay generator reports each packet done at the first look. The
    // mailbox's time-out runs on the tests' fast library clock, and a loaded
    // machine can hold the sending thread past it between the transfer's
    // start and a first look that finds the packet still busy.
    ASSERT_EQ(camera->Sim().mailbox_script(camera->Device(), 0, -1, 0, 0, 0, nullptr, 0), 0);
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
    PCICardNum = 0;
    THighlandT564CommandGenerator::ResetFirstRunForTest();
    ASSERT_NE(gDDGControlInterface[0], nullptr);
  }
  std::string Setting(const char* name) {
    char out[64] = {};
    return camera->Sim().mailbox_setting(camera->Device(), name, out, sizeof out) < 0 ? "<unset>" : out;
  }
  // An externally triggered kinetic series of 5 whose gate delay steps.
  static void SteppedSeries(AcqData& acq) {
    acq.trigger_source = 1;
    acq.DumpMode = 0;
    acq.mode = 3;
    acq.number_in_series = 5;
    acq.mICCDConfiguration.GetDelayStep().SetMode(TDDGStepSetting::Constant);
  }
  simcam::TSimulatedUsbCamera* camera = nullptr;
};

TEST_F(DDGTimingTest, GateAndOutputsOfTheUsbGatedCamera) {
  SetUpGated();
  EXPECT_EQ(SetDDGGateTime(kTooLong, 1000), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetDDGGateTime(0, kTooLong), STATUS_PARAM2_INVALID);
  ASSERT_EQ(SetDDGGateTime(12345, 2000), STATUS_SUCCESS);
  kelvou64 delay = 0, width = 0;
  ASSERT_EQ(GetDDGGateTime(&delay, &width), STATUS_SUCCESS);
  EXPECT_EQ(delay, 12340u) << "floored to 10 ps";
  EXPECT_EQ(width, 2000u);
  EXPECT_EQ(GetDDGGateTime(nullptr, &width), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetDDGGateTime(&delay, nullptr), STATUS_PARAM2_INVALID);

  EXPECT_EQ(SetDDGExternalOutputTime(0, 0, 1999), STATUS_PARAM3_INVALID);
  EXPECT_EQ(SetDDGExternalOutputTime(0, kTooLong, 2000), STATUS_PARAM2_INVALID);
  EXPECT_EQ(SetDDGExternalOutputTime(5, 0, 2000), STATUS_PARAM1_INVALID) << "the back end's index check";
  ASSERT_EQ(SetDDGExternalOutputTime(1, 3000, 4000), STATUS_SUCCESS);
  ASSERT_EQ(GetDDGExternalOutputTime(1, &delay, &width), STATUS_SUCCESS);
  EXPECT_EQ(delay, 3000u);
  EXPECT_EQ(width, 4000u);
  EXPECT_EQ(GetDDGExternalOutputTime(1, &delay, nullptr), STATUS_PARAM3_INVALID);

  EXPECT_EQ(SetDDGExternalOutputEnabled(0, 2), STATUS_PARAM2_INVALID);
  ASSERT_EQ(SetDDGExternalOutputEnabled(1, 1), STATUS_SUCCESS);
  kelvou32 value = 9;
  ASSERT_EQ(GetDDGExternalOutputEnabled(1, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(SetDDGExternalOutputPolarity(0, 2), STATUS_PARAM2_INVALID);
  ASSERT_EQ(SetDDGExternalOutputPolarity(1, 1), STATUS_SUCCESS);
  ASSERT_EQ(GetDDGExternalOutputPolarity(1, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(SetExternalTriggerTermination(2), STATUS_PARAM1_INVALID);
  ASSERT_EQ(SetExternalTriggerTermination(1), STATUS_SUCCESS);
  ASSERT_EQ(GetExternalTriggerTermination(&value), STATUS_SUCCESS);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(GetNumberDDGExternalOutputs(&value), STATUS_SUCCESS);
  EXPECT_GE(value, 2u);
  EXPECT_EQ(SetDDGOpticalWidthEnabled(2), STATUS_PARAM1_INVALID);
  ASSERT_EQ(SetDDGOpticalWidthEnabled(1), STATUS_SUCCESS);
  ASSERT_EQ(GetDDGOpticalWidthEnabled(&value), STATUS_SUCCESS);
  EXPECT_EQ(value, 1u);

  EXPECT_EQ(GetDDGTTLGateWidth(5000, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(SetGate(10, 20, 5), STATUS_UNSUPPORTED) << "the gate fields are another camera's";
}

TEST_F(DDGTimingTest, UpdateDDGTimingsSendsTheGateToTheDelayGenerator) {
  SetUpGated();
  AcqData& acq = *Acquisition[0];
  ASSERT_EQ(SetDDGGateTime(100000, 50000), STATUS_SUCCESS);
  EXPECT_EQ(UpdateDDGTimings(), STATUS_UNAVAILABLE) << "internal trigger";
  SteppedSeries(acq);
  acq.trigger_source = 0;
  EXPECT_EQ(UpdateDDGTimings(), STATUS_UNAVAILABLE);
  SteppedSeries(acq);
  acq.mICCDConfiguration.GetDelayStep().SetMode(TDDGStepSetting::NoStep);
  EXPECT_EQ(UpdateDDGTimings(), STATUS_UNAVAILABLE) << "nothing steps";
  SteppedSeries(acq);
  ASSERT_EQ(UpdateDDGTimings(), STATUS_SUCCESS);
  EXPECT_EQ(Setting("AD"), "100n");
  EXPECT_EQ(Setting("AW"), "50n");

  // A mailbox that takes no write: the transfer's failure is the answer.
  ASSERT_EQ(SetDDGGateTime(200000, 50000), STATUS_SUCCESS);
  camera->Sim().set_i2c_nak(camera->Device(), 0, Ti2cAddress::EngineFPGA, -1);
  EXPECT_EQ(UpdateDDGTimings(), STATUS_DDG_COMMAND_FAILED);
  camera->Sim().set_i2c_nak(camera->Device(), 0, Ti2cAddress::EngineFPGA, 0);
}

TEST_F(DDGTimingTest, ClassicTimingFieldsAndTheirRanges) {
  SetUpGated();
  AcqData& acq = *Acquisition[0];
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double t0, t1, t2;
    unsigned int status;
  } const cases[] = {
      {1e10, 0, 0, STATUS_SUCCESS},         {-1, 0, 0, STATUS_PARAM1_INVALID},
      {1e10 + 1, 0, 0, STATUS_PARAM1_INVALID}, {0, 1e13 + 1, 0, STATUS_PARAM2_INVALID},
      {0, 0, 1e13 + 1, STATUS_PARAM3_INVALID}, {nan, 0, 0, STATUS_PARAM1_INVALID},
      {0, nan, 0, STATUS_PARAM2_INVALID},   {0, 0, nan, STATUS_PARAM3_INVALID},
  };
  for (const Case& c : cases) {
    acq.T0 = acq.T1 = acq.T2 = -5;
    EXPECT_EQ(SetDDGTimes(c.t0, c.t1, c.t2), c.status) << c.t0 << " " << c.t1 << " " << c.t2;
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(acq.T0, c.t0);
      EXPECT_EQ(acq.T2, c.t2);
    } else {
      EXPECT_EQ(acq.T0, -5) << "nothing changed";
    }
  }
}

TEST_F(DDGTimingTest, CamerasWithoutADelayGeneratorAreRefused) {
  ASSERT_TRUE(PlugUsb(kBrevan).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  kelvou64 delay = 0, width = 0;
  kelvou32 value = 0;
  EXPECT_EQ(SetDDGGateTime(0, 1000), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetDDGGateTime(&delay, &width), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetDDGOpticalWidthEnabled(&value), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetExternalTriggerTermination(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetDDGTTLGateWidth(5000, &delay), STATUS_UNSUPPORTED);
  EXPECT_EQ(UpdateDDGTimings(), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetGate(10, 20, 5), STATUS_UNSUPPORTED);
}

TEST_F(DDGTimingTest, UninitialisedSlotComesFirst) {
  kelvou64 delay = 0;
  EXPECT_EQ(SetDDGGateTime(kTooLong, kTooLong), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetDDGTTLGateWidth(0, &delay), STATUS_NOT_INITIALISED);
  EXPECT_EQ(UpdateDDGTimings(), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetDDGTimes(0, 0, 0), STATUS_NOT_INITIALISED);
}

// The timings re-sent while another thread changes the gate: the slot's
// controller lock and the generator's configuration lock keep each text
// whole, so the delay generator ends with one of the gates set.
TEST_F(DDGTimingTest, UpdateDDGTimingsAlongsideGateChanges) {
  SetUpGated();
  SteppedSeries(*Acquisition[0]);
  ASSERT_EQ(SetDDGGateTime(100000, 50000), STATUS_SUCCESS);
  const int before = camera->Sim().mailbox_texts_ended(camera->Device());
  constexpr int kRounds = 20;
  std::thread updater([] {
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(UpdateDDGTimings(), STATUS_SUCCESS);
  });
  for (int i = 0; i < kRounds; ++i)
    EXPECT_EQ(SetDDGGateTime(i % 2 == 0 ? 200000 : 300000, 50000), STATUS_SUCCESS);
  updater.join();
  EXPECT_EQ(camera->Sim().mailbox_texts_ended(camera->Device()), before + kRounds);
  ASSERT_EQ(UpdateDDGTimings(), STATUS_SUCCESS);
  EXPECT_EQ(Setting("AD"), "300n");
  EXPECT_EQ(Setting("AW"), "50n");
}

// A USB intensified camera of a later revision, with the DDG Lite generator
// in its engine FPGA.
class DDGLiteTimingTest : public InitialisedSlotTest {
 protected:
  static constexpr unsigned kEngine = 0x70;
  static constexpr unsigned kChannelAControl = 0xAA, kChannelBControl = 0xAF, kGlobalControl = 0xA9;
  void SetUp() override {
    InitialisedSlotTest::SetUp();
    camera = &PlugUsb(9);
    ASSERT_TRUE(camera->Ready());
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
    SlotController(0)->SetHeadTexts("", "D1");
    PCICardNum = 0;
  }
  uint8_t Register(unsigned reg) {
    uint8_t value = 0xEE;
    camera->Sim().get_i2c_register(camera->Device(), 0, kEngine, reg, &value, 1);
    return value;
  }
  simcam::TSimulatedUsbCamera* camera = nullptr;
};

TEST_F(DDGLiteTimingTest, SetDDGTimesProgramsTheChannels) {
  ASSERT_EQ(SetDDGTimes(100, 1e6, 5e4), STATUS_SUCCESS);
  float t = 0;
  ASSERT_EQ(GetDDGLiteInitialDelay(DDGLite_ChannelB, &t), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(t, 1e-7f);
  ASSERT_EQ(GetDDGLiteInitialDelay(DDGLite_ChannelA, &t), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(t, 1e-6f);
  ASSERT_EQ(GetDDGLitePulseWidth(DDGLite_ChannelA, &t), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(t, 5e-8f);
  kelvou32 pulses = 0;
  ASSERT_EQ(GetDDGLitePulsesPerExposure(DDGLite_ChannelB, &pulses), STATUS_SUCCESS);
  EXPECT_EQ(pulses, 1u) << "a channel pulses at least once";
  // The control bytes reach the camera at once.
  EXPECT_EQ(Register(kChannelAControl) & 0x01, 1);
  EXPECT_EQ(Register(kChannelBControl) & 0x01, 1);
  EXPECT_EQ(Register(kGlobalControl), 1);
  EXPECT_EQ(Acquisition[0]->T1, 0.0) << "the classic fields are another camera's";

  kelvou64 width = 0;
  EXPECT_EQ(SetExternalTriggerTermination(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetDDGTTLGateWidth(5000, &width), STATUS_UNSUPPORTED);
  EXPECT_EQ(UpdateDDGTimings(), STATUS_UNSUPPORTED);
}

}  // namespace
