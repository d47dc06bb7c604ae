// The gate and delay-generator timing calls through libkelvo.so on the
// simulated USB gated camera brought up with Initialize, whose delay
// generator behind the mailbox reads the text UpdateDDGTimings sends; the
// classic timing fields, the refusals of cameras without a delay generator,
// and the DDG Lite camera's channels.
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "LoadedIntensifierFixture.h"

namespace {

// Gate times are in picoseconds (100000 reaches the delay generator as 100n), so this is 10 s plus
// 1 ps.
constexpr kelvou64 kTooLong = 10000000000001ULL;

// Each test picks its own camera. SetUpGated() or Plug() has to come before any timing call,
// because the capability of the camera and the state of the slot are judged before the values
// passed.
class DDGTimingTest : public LoadedIntensifierTest {
 protected:
  // A fatal assertion returns only from the function it stands in, so callers wrap this in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well. Asking for the number of outputs shows early
  // that the delay generator answers, before a test blames its own timing call.
  void SetUpGated() {
    Plug(kUsbGated);
    ASSERT_NO_FATAL_FAILURE(LoadAndUp());
    kelvou32 outputs = 0;
    ASSERT_EQ(gate.GetNumberDDGExternalOutputs(&outputs), STATUS_SUCCESS) << "the delay generator's back end";
  }
  // An externally triggered kinetic series of 5 whose gate delay steps.
  void SteppedSeries() {
    // UpdateDDGTimings needs the external trigger and a stepping gate delay together. Calling this
    // again restores all four settings, so a test can undo one of them and know that it alone
    // causes the refusal.
    ASSERT_EQ(call.SetAcquisitionMode(3), STATUS_SUCCESS);
    ASSERT_EQ(call.SetNumberKinetics(5), STATUS_SUCCESS);
    ASSERT_EQ(call.SetTriggerMode(1), STATUS_SUCCESS);
    ASSERT_EQ(call.SetDDGStepMode(kConstantStep), STATUS_SUCCESS);
  }
  static constexpr kelvou32 kConstantStep = 0, kNoStep = 100;
};

TEST_F(DDGTimingTest, GateAndOutputsOfTheUsbGatedCamera) {
  ASSERT_NO_FATAL_FAILURE(SetUpGated());
  EXPECT_EQ(call.SetDDGGateTime(kTooLong, 1000), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.SetDDGGateTime(0, kTooLong), STATUS_PARAM2_INVALID);
  // 12345 is floored to a multiple of 10, giving 12340, where rounding to nearest could give
  // 12350. The width of 2000 is already a multiple and comes back unchanged.
  ASSERT_EQ(call.SetDDGGateTime(12345, 2000), STATUS_SUCCESS);
  kelvou64 delay = 0, width = 0;
  ASSERT_EQ(call.GetDDGGateTime(&delay, &width), STATUS_SUCCESS);
  EXPECT_EQ(delay, 12340u) << "floored to 10 ps";
  EXPECT_EQ(width, 2000u);
  EXPECT_EQ(call.GetDDGGateTime(nullptr, &width), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.GetDDGGateTime(&delay, nullptr), STATUS_PARAM2_INVALID);

  // A width of 1999 is refused. The next two calls pass 2000, so their statuses point to the delay
  // and then to the output's index.
  EXPECT_EQ(gate.SetDDGExternalOutputTime(0, 0, 1999), STATUS_PARAM3_INVALID);
  EXPECT_EQ(gate.SetDDGExternalOutputTime(0, kTooLong, 2000), STATUS_PARAM2_INVALID);
  EXPECT_EQ(gate.SetDDGExternalOutputTime(5, 0, 2000), STATUS_PARAM1_INVALID) << "the back end's index check";
  ASSERT_EQ(gate.SetDDGExternalOutputTime(1, 3000, 4000), STATUS_SUCCESS);
  // delay and width still hold the gate's 12340 and 2000 here, so reading 3000 and 4000 shows that
  // the output's own times were stored and returned.
  ASSERT_EQ(gate.GetDDGExternalOutputTime(1, &delay, &width), STATUS_SUCCESS);
  EXPECT_EQ(delay, 3000u);
  EXPECT_EQ(width, 4000u);
  EXPECT_EQ(gate.GetDDGExternalOutputTime(1, &delay, nullptr), STATUS_PARAM3_INVALID);

  EXPECT_EQ(gate.SetDDGExternalOutputEnabled(0, 2), STATUS_PARAM2_INVALID);
  ASSERT_EQ(gate.SetDDGExternalOutputEnabled(1, 1), STATUS_SUCCESS);
  // 9 is no flag value, so a getter that reported success without storing anything would fail the
  // comparison.
  kelvou32 value = 9;
  ASSERT_EQ(gate.GetDDGExternalOutputEnabled(1, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(gate.SetDDGExternalOutputPolarity(0, 2), STATUS_PARAM2_INVALID);
  ASSERT_EQ(gate.SetDDGExternalOutputPolarity(1, 1), STATUS_SUCCESS);
  ASSERT_EQ(gate.GetDDGExternalOutputPolarity(1, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(gate.SetExternalTriggerTermination(2), STATUS_PARAM1_INVALID);
  ASSERT_EQ(gate.SetExternalTriggerTermination(1), STATUS_SUCCESS);
  ASSERT_EQ(gate.GetExternalTriggerTermination(&value), STATUS_SUCCESS);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(gate.GetNumberDDGExternalOutputs(&value), STATUS_SUCCESS);
  EXPECT_GE(value, 2u);
  EXPECT_EQ(call.SetDDGOpticalWidthEnabled(2), STATUS_PARAM1_INVALID);
  ASSERT_EQ(call.SetDDGOpticalWidthEnabled(1), STATUS_SUCCESS);
  ASSERT_EQ(gate.GetDDGOpticalWidthEnabled(&value), STATUS_SUCCESS);
  EXPECT_EQ(value, 1u);

  EXPECT_EQ(gate.GetDDGTTLGateWidth(5000, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(gate.SetGate(10, 20, 5), STATUS_UNSUPPORTED) << "the gate fields are another camera's";
}

TEST_F(DDGTimingTest, UpdateDDGTimingsSendsTheGateToTheDelayGenerator) {
  ASSERT_NO_FATAL_FAILURE(SetUpGated());
  ASSERT_EQ(call.SetDDGGateTime(100000, 50000), STATUS_SUCCESS);
  EXPECT_EQ(call.UpdateDDGTimings(), STATUS_UNAVAILABLE) << "internal trigger";
  // Everything is set for a stepped series and then the trigger alone goes back to internal, which
  // shows that stepping is not enough by itself.
  ASSERT_NO_FATAL_FAILURE(SteppedSeries());
  ASSERT_EQ(call.SetTriggerMode(0), STATUS_SUCCESS);
  EXPECT_EQ(call.UpdateDDGTimings(), STATUS_UNAVAILABLE);
  ASSERT_NO_FATAL_FAILURE(SteppedSeries());
  ASSERT_EQ(call.SetDDGStepMode(kNoStep), STATUS_SUCCESS);
  EXPECT_EQ(call.UpdateDDGTimings(), STATUS_UNAVAILABLE) << "nothing steps";
  ASSERT_NO_FATAL_FAILURE(SteppedSeries());
  ASSERT_EQ(call.UpdateDDGTimings(), STATUS_SUCCESS) << Log();
  // 100000 ps is 100 ns and 50000 ps is 50 ns. Setting() gives the values as the simulated
  // generator took them from the text, not as the library stored them.
  EXPECT_EQ(Setting("AD"), "100n");
  EXPECT_EQ(Setting("AW"), "50n");

  // A mailbox that takes no write: the transfer's failure is the answer.
  ASSERT_EQ(call.SetDDGGateTime(200000, 50000), STATUS_SUCCESS);
  // All conditions for an update still hold, so the only thing left to fail is the transfer
  // through the engine's device. The refusal is lifted again after the call.
  camera->Sim().set_i2c_nak(camera->Device(), 0, kEngine, -1);
  EXPECT_EQ(call.UpdateDDGTimings(), STATUS_DDG_COMMAND_FAILED);
  camera->Sim().set_i2c_nak(camera->Device(), 0, kEngine, 0);
}

// The USB gated camera keeps the classic fields for the next upload; a
// refused set records nothing.
TEST_F(DDGTimingTest, ClassicTimingFieldsAndTheirRanges) {
  ASSERT_NO_FATAL_FAILURE(SetUpGated());
  SmallImage();
  // NaN compares false with any bound, so a check that only looks for values below or above the
  // limits would accept it. Each of the three positions therefore has its own NaN row.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first time may reach 1e10 and is refused at 1e10 + 1; the other two are refused at 1e13 +
  // 1. A double holds these whole numbers exactly, so adding 1 really does step past the limit.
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
    // The answer is dropped on purpose: this takes whatever upload is still pending from the
    // bring-up or the previous case, so the check after SetDDGTimes sees only what that call
    // caused.
    Uploads();
    EXPECT_EQ(gate.SetDDGTimes(c.t0, c.t1, c.t2), c.status) << c.t0 << " " << c.t1 << " " << c.t2;
    if (c.status == STATUS_SUCCESS) {
      EXPECT_TRUE(Uploads()) << "recorded for the upload";
    } else {
      EXPECT_FALSE(Uploads()) << "nothing changed";
    }
  }
}

TEST_F(DDGTimingTest, CamerasWithoutADelayGeneratorAreRefused) {
  Plug(kBrevan);
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  kelvou64 delay = 0, width = 0;
  kelvou32 value = 0;
  // The calls in this test avoid overlong times and null outputs, so the status can only come from
  // the camera's missing capability.
  EXPECT_EQ(call.SetDDGGateTime(0, 1000), STATUS_UNSUPPORTED);
  EXPECT_EQ(call.GetDDGGateTime(&delay, &width), STATUS_UNSUPPORTED);
  EXPECT_EQ(gate.GetDDGOpticalWidthEnabled(&value), STATUS_UNSUPPORTED);
  EXPECT_EQ(gate.SetExternalTriggerTermination(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(gate.GetDDGTTLGateWidth(5000, &delay), STATUS_UNSUPPORTED);
  EXPECT_EQ(call.UpdateDDGTimings(), STATUS_UNSUPPORTED);
  EXPECT_EQ(gate.SetGate(10, 20, 5), STATUS_UNSUPPORTED);
}

TEST_F(DDGTimingTest, UninitialisedSlotComesFirst) {
  ASSERT_NO_FATAL_FAILURE(Load());
  kelvou64 delay = 0;
  // Both times are out of range and would give STATUS_PARAM1_INVALID on a camera that is up, so
  // this status proves that the slot is checked before the values.
  EXPECT_EQ(call.SetDDGGateTime(kTooLong, kTooLong), STATUS_NOT_INITIALISED);
  EXPECT_EQ(gate.GetDDGTTLGateWidth(0, &delay), STATUS_NOT_INITIALISED);
  EXPECT_EQ(call.UpdateDDGTimings(), STATUS_NOT_INITIALISED);
  EXPECT_EQ(gate.SetDDGTimes(0, 0, 0), STATUS_NOT_INITIALISED);
}

// The timings re-sent while another thread changes the gate: the slot's
// controller lock and the generator's configuration lock keep each text
// whole, so the delay generator ends with one of the gates set.
TEST_F(DDGTimingTest, UpdateDDGTimingsAlongsideGateChanges) {
  ASSERT_NO_FATAL_FAILURE(SetUpGated());
  ASSERT_NO_FATAL_FAILURE(SteppedSeries());
  ASSERT_EQ(call.SetDDGGateTime(100000, 50000), STATUS_SUCCESS);
  // Texts are counted as a difference, since earlier ones may already have ended. Only
  // UpdateDDGTimings may add to the count: a gate change that sent a text itself would break the
  // exact sum of kRounds.
  const int before = camera->Sim().mailbox_texts_ended(camera->Device());
  constexpr int kRounds = 20;
  // A copy of the function pointer lets the thread work without capturing the fixture.
  const auto update = call.UpdateDDGTimings;
  std::thread updater([update] {
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(update(), STATUS_SUCCESS);
  });
  // The last round has i = 19, which is odd, so the gate is left at 300000 however the two threads
  // interleave.
  for (int i = 0; i < kRounds; ++i)
    EXPECT_EQ(call.SetDDGGateTime(i % 2 == 0 ? 200000 : 300000, 50000), STATUS_SUCCESS);
  updater.join();
  EXPECT_EQ(camera->Sim().mailbox_texts_ended(camera->Device()), before + kRounds);
  // The updater may have finished before the last gate change, so the generator may still hold an
  // older delay. One more update after the join makes 300n certain.
  ASSERT_EQ(call.UpdateDDGTimings(), STATUS_SUCCESS);
  EXPECT_EQ(Setting("AD"), "300n");
  EXPECT_EQ(Setting("AW"), "50n");
}

// A USB intensified camera of a later revision, with the DDG Lite generator
// in its engine FPGA.
class DDGLiteTimingTest : public LoadedIntensifierTest {
 protected:
  static constexpr uint8_t kChannelAControl = 0xAA, kChannelBControl = 0xAF, kGlobalControl = 0xA9;
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on a
  // camera that is up.
  void SetUp() override {
    LoadedIntensifierTest::SetUp();
    PlugIntensified("D1");
    ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  }
};

TEST_F(DDGLiteTimingTest, SetDDGTimesProgramsTheChannels) {
  // The first time is in nanoseconds and the other two in picoseconds: 100 becomes channel B's
  // delay of 1e-7 s, 1e6 becomes channel A's delay of 1e-6 s, and 5e4 becomes channel A's pulse
  // width of 5e-8 s.
  ASSERT_EQ(gate.SetDDGTimes(100, 1e6, 5e4), STATUS_SUCCESS);
  float t = 0;
  ASSERT_EQ(gate.GetDDGLiteInitialDelay(DDGLite_ChannelB, &t), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(t, 1e-7f);
  ASSERT_EQ(gate.GetDDGLiteInitialDelay(DDGLite_ChannelA, &t), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(t, 1e-6f);
  ASSERT_EQ(gate.GetDDGLitePulseWidth(DDGLite_ChannelA, &t), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(t, 5e-8f);
  kelvou32 pulses = 0;
  ASSERT_EQ(gate.GetDDGLitePulsesPerExposure(DDGLite_ChannelB, &pulses), STATUS_SUCCESS);
  EXPECT_EQ(pulses, 1u) << "a channel pulses at least once";
  // The control bytes reach the camera at once.
  EXPECT_EQ(EngineRegister(kChannelAControl) & 0x01, 1);
  // Only the lowest bit of a channel's control byte is compared, so its other bits may change
  // without failing the test. The global control byte must match as a whole.
  EXPECT_EQ(EngineRegister(kChannelBControl) & 0x01, 1);
  EXPECT_EQ(EngineRegister(kGlobalControl), 1);
  // The classic fields are another camera's: the gate read back is channel
  // A's, to the precision of its float seconds.
  kelvou64 delay = 0, gateWidth = 0;
  ASSERT_EQ(call.GetDDGGateTime(&delay, &gateWidth), STATUS_SUCCESS);
  // Near 1e-6 s neighbouring floats lie about 0.11 ps apart, so converting back to whole
  // picoseconds can miss 1000000 by one.
  EXPECT_NEAR(static_cast<double>(delay), 1e6, 1.0);

  kelvou64 width = 0;
  // Having a DDG Lite generator does not bring the gated camera's calls: these stay refused
  // although SetDDGTimes and GetDDGGateTime work here.
  EXPECT_EQ(gate.SetExternalTriggerTermination(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(gate.GetDDGTTLGateWidth(5000, &width), STATUS_UNSUPPORTED);
  EXPECT_EQ(call.UpdateDDGTimings(), STATUS_UNSUPPORTED);
}

}  // namespace
