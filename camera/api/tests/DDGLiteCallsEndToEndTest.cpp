// The DDG Lite calls and the gate calls that drive the DDG Lite generator
// through libkelvo.so on the simulated USB intensified camera of a later head
// revision, whose engine FPGA holds the generator's registers: the 25 ns
// steps, channel A's period, the refusals, the control bytes written at once
// and the times written with the next preparation's upload.
#include <cmath>
#include <limits>
#include <string>

#include "LoadedIntensifierFixture.h"

namespace {

// Drives the DDG Lite generator through the loaded library and checks it from two sides: what the
// getters report and what arrives in the engine's registers. Control bytes are read back straight
// after the call, while a time reaches its register when PrepareAcquisition uploads. The time
// setters do not mark the slot for upload, so a test that needs a second upload has to cause one
// by another setting. The fixture's camera, library handle and slot are shared by all helpers, and
// SetUp must have run through before any of them is used.
#define KELVO_DDG_LITE_CALLS(X)                                                                                   \
  X(SetDDGLiteGlobalControlByte) X(SetDDGLiteControlByte) X(GetDDGLiteGlobalControlByte) X(GetDDGLiteControlByte) \
  X(SetDDGLiteInitialDelay) X(SetDDGLitePulseWidth) X(SetDDGLiteInterPulseDelay) X(GetDDGLiteInterPulseDelay)

// Holds one member for each name in the list above, so a call added there is both declared and
// resolved. Resolve needs the handle of the library already loaded.
struct TDDGLiteCalls {
  KELVO_DDG_LITE_CALLS(KELVO_CALL_MEMBER)
  std::string Resolve(void* handle) { return KELVO_MISSING_CALLS(KELVO_DDG_LITE_CALLS, handle); }
};

class DDGLiteCallsEndToEndTest : public LoadedIntensifierTest {
 protected:
  // Register addresses in the engine, used to look past the getters at what was really written.
  static constexpr uint8_t kChannelAControl = 0xAA, kChannelBControl = 0xAF, kGlobalControl = 0xA9;
  // Channel A's initial delay in the generator's 25 ns steps, after its
  // control byte.
  static constexpr uint8_t kChannelAInitialDelay = kChannelAControl + 1;
  static constexpr kelvou32 kNegative = 1;

  void SetUp() override {
    LoadedIntensifierTest::SetUp();
    // The board revision has to be set before the library comes up; with "C1" in its place the
    // control byte setter answers unsupported.
    PlugIntensified("D1");
    ASSERT_NO_FATAL_FAILURE(LoadAndUp());
    ASSERT_EQ(lite.Resolve(kelvo.handle), "");
  }
  float InitialDelay(KT_DDGLiteChannelId channel) {
    // No accepted time is negative, so a getter that leaves its output alone cannot pass for a
    // valid answer.
    float seconds = -1.0f;
    EXPECT_EQ(gate.GetDDGLiteInitialDelay(channel, &seconds), STATUS_SUCCESS);
    return seconds;
  }
  float InterPulseDelay(KT_DDGLiteChannelId channel) {
    float seconds = -1.0f;
    EXPECT_EQ(lite.GetDDGLiteInterPulseDelay(channel, &seconds), STATUS_SUCCESS);
    return seconds;
  }
  // Channel A's initial delay count as the next preparation's upload writes
  // it into the engine.
  uint32_t UploadedInitialDelay() {
    // The preparation writes the register if the slot is marked for upload; otherwise the bytes
    // read below would be those of an earlier upload.
    EXPECT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
    uint8_t bytes[4] = {};
    camera->Sim().get_i2c_register(camera->Device(), 0, kEngine, kChannelAInitialDelay, bytes, 4);
    // The count is stored lowest byte first. Each byte is widened before its shift because the
    // largest delay sets the top bit: 3999999997 is 0xEE6B27FD, and 0xEE shifted by 24 does not
    // fit a signed int.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }

  TDDGLiteCalls lite;
};

TEST_F(DDGLiteCallsEndToEndTest, TimesAreQuantisedToTwentyFiveNanoseconds) {
  EXPECT_EQ(lite.SetDDGLiteInitialDelay(DDGLite_ChannelA, 1e-6f), STATUS_SUCCESS);
  EXPECT_EQ(UploadedInitialDelay(), 37u) << "40 steps less the generator's 3";
  EXPECT_FLOAT_EQ(InitialDelay(DDGLite_ChannelA), 1e-6f);
  // 1.01 us is 40.4 steps and is rounded up to 41, which is 1.025 us.
  EXPECT_EQ(lite.SetDDGLiteInitialDelay(DDGLite_ChannelA, 1.01e-6f), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(InitialDelay(DDGLite_ChannelA), 1.025e-6f);
  // Zero is raised to the shortest delay, 4 steps or 100 ns, which keeps the count positive once 3
  // is taken off; a pulse width goes down to a single step.
  EXPECT_EQ(lite.SetDDGLiteInitialDelay(DDGLite_ChannelB, 0.0f), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(InitialDelay(DDGLite_ChannelB), 1e-7f);
  EXPECT_EQ(lite.SetDDGLitePulseWidth(DDGLite_ChannelC, 0.0f), STATUS_SUCCESS);
  float width = 0;
  EXPECT_EQ(gate.GetDDGLitePulseWidth(DDGLite_ChannelC, &width), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(width, 2.5e-8f);
  // The longest time accepted: 100 s is 4000000000 steps, less 3, which fits 32 bits unsigned but
  // not signed.
  EXPECT_EQ(lite.SetDDGLiteInitialDelay(DDGLite_ChannelA, 100.0f), STATUS_SUCCESS);
  // A new acquisition mode makes the next preparation upload again.
  ASSERT_EQ(call.SetAcquisitionMode(3), STATUS_SUCCESS);
  EXPECT_EQ(UploadedInitialDelay(), 3999999997u);
}

TEST_F(DDGLiteCallsEndToEndTest, ChannelAKeepsATwentyMicrosecondPeriod) {
  // Pulse width and inter-pulse delay together make the period. With the new slot's 25 ns width,
  // the delay is raised to 20 us - 25 ns = 19.975 us.
  EXPECT_EQ(lite.SetDDGLiteInterPulseDelay(DDGLite_ChannelA, 1e-7f), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(InterPulseDelay(DDGLite_ChannelA), 1.9975e-5f);
  EXPECT_EQ(lite.SetDDGLitePulseWidth(DDGLite_ChannelA, 1e-6f), STATUS_SUCCESS);
  // The delay is set again after the width because its minimum is worked out from the width then
  // in force: 20 us - 1 us = 19 us.
  EXPECT_EQ(lite.SetDDGLiteInterPulseDelay(DDGLite_ChannelA, 1e-7f), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(InterPulseDelay(DDGLite_ChannelA), 1.9e-5f);
  EXPECT_EQ(lite.SetDDGLiteInterPulseDelay(DDGLite_ChannelA, 1e-3f), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(InterPulseDelay(DDGLite_ChannelA), 1e-3f);
  // Channel B has no such minimum, so the same 100 ns stays as asked.
  EXPECT_EQ(lite.SetDDGLiteInterPulseDelay(DDGLite_ChannelB, 1e-7f), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(InterPulseDelay(DDGLite_ChannelB), 1e-7f);
}

TEST_F(DDGLiteCallsEndToEndTest, RefusalsLeaveTheSettings) {
  // One value above the 100 s limit, one below zero, and NaN, which fails every ordered comparison
  // and would slip past a test for too small or too large.
  const float bad[] = {100.5f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
  for (float t : bad) {
    EXPECT_EQ(lite.SetDDGLiteInitialDelay(DDGLite_ChannelA, t), STATUS_PARAM2_INVALID) << t;
    EXPECT_EQ(lite.SetDDGLitePulseWidth(DDGLite_ChannelA, t), STATUS_PARAM2_INVALID) << t;
    EXPECT_EQ(lite.SetDDGLiteInterPulseDelay(DDGLite_ChannelA, t), STATUS_PARAM2_INVALID) << t;
  }
  // Still the new slot's delay of 4 steps, so none of the refused calls stored anything.
  EXPECT_FLOAT_EQ(InitialDelay(DDGLite_ChannelA), 1e-7f);
  // Neither number is a channel, and the channel is refused by setters and getters alike.
  for (unsigned id : {0x40000003u, 0u}) {
    const auto channel = static_cast<KT_DDGLiteChannelId>(id);
    float t = 0;
    unsigned char byte = 0;
    EXPECT_EQ(lite.SetDDGLiteInitialDelay(channel, 1e-6f), STATUS_PARAM1_INVALID);
    EXPECT_EQ(gate.GetDDGLitePulseWidth(channel, &t), STATUS_PARAM1_INVALID);
    EXPECT_EQ(lite.SetDDGLiteControlByte(channel, 1), STATUS_PARAM1_INVALID);
    EXPECT_EQ(lite.GetDDGLiteControlByte(channel, &byte), STATUS_PARAM1_INVALID);
  }
  EXPECT_EQ(lite.GetDDGLiteGlobalControlByte(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(lite.GetDDGLiteControlByte(DDGLite_ChannelA, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(gate.GetDDGLitePulsesPerExposure(DDGLite_ChannelA, nullptr), STATUS_PARAM2_INVALID);
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  // Keeps the fixture's flag in step with the shutdown made here.
  up = false;
  EXPECT_EQ(lite.SetDDGLiteGlobalControlByte(1), STATUS_NOT_INITIALISED);
}

TEST_F(DDGLiteCallsEndToEndTest, ControlBytesReachTheCameraAtOnceOrNotAtAll) {
  EXPECT_EQ(lite.SetDDGLiteControlByte(DDGLite_ChannelB, 0x11), STATUS_SUCCESS);
  EXPECT_EQ(EngineRegister(kChannelBControl), 0x11);
  EXPECT_EQ(lite.SetDDGLiteGlobalControlByte(1), STATUS_SUCCESS);
  EXPECT_EQ(EngineRegister(kGlobalControl), 1);
  unsigned char byte = 0;
  EXPECT_EQ(lite.GetDDGLiteGlobalControlByte(&byte), STATUS_SUCCESS);
  EXPECT_EQ(byte, 1);

  // A failing bus: the controller's code, the stored byte unchanged.
  ASSERT_EQ(camera->Sim().refuse_i2c_register(camera->Device(), 0, kEngine, kChannelBControl, 1), 0);
  // The byte is stored after the camera has taken it, so a refused write leaves the getter
  // answering the earlier 0x11.
  EXPECT_EQ(lite.SetDDGLiteControlByte(DDGLite_ChannelB, 0x01), STATUS_USB_ERROR);
  camera->Sim().refuse_i2c_register(camera->Device(), 0, kEngine, kChannelBControl, 0);
  EXPECT_EQ(lite.GetDDGLiteControlByte(DDGLite_ChannelB, &byte), STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x11);

  // An earlier revision has no generator.
  ASSERT_TRUE(SetHeadBoard(*camera, "C1"));
  ASSERT_NO_FATAL_FAILURE(BringUpAgain());
  // Without the generator the setter refuses, but the getter still succeeds and gives the new
  // slot's 0.
  EXPECT_EQ(lite.SetDDGLiteControlByte(DDGLite_ChannelA, 1), STATUS_UNSUPPORTED);
  EXPECT_EQ(lite.GetDDGLiteControlByte(DDGLite_ChannelA, &byte), STATUS_SUCCESS);
  EXPECT_EQ(byte, 0);
}

TEST_F(DDGLiteCallsEndToEndTest, NewSlotSettings) {
  float t = 0;
  // The outputs start at 9 so that the zeros expected below must have been written by the calls.
  kelvou32 pulses = 9;
  unsigned char byte = 9;
  EXPECT_EQ(lite.GetDDGLiteGlobalControlByte(&byte), STATUS_SUCCESS);
  EXPECT_EQ(byte, 0);
  EXPECT_FLOAT_EQ(InterPulseDelay(DDGLite_ChannelA), 1.9975e-5f);
  EXPECT_FLOAT_EQ(InterPulseDelay(DDGLite_ChannelC), 7.5e-8f);
  EXPECT_EQ(gate.GetDDGLitePulseWidth(DDGLite_ChannelB, &t), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(t, 2.5e-8f);
  EXPECT_EQ(gate.GetDDGLitePulsesPerExposure(DDGLite_ChannelB, &pulses), STATUS_SUCCESS);
  EXPECT_EQ(pulses, 0u);
}

// The gate calls on this camera drive channel A, the external output calls
// channel B.
TEST_F(DDGLiteCallsEndToEndTest, GateCallsMapOntoChannelAAndOutputCallsOntoChannelB) {
  // The preparation takes away the mark bring-up left.
  Uploads();
  // Times here are in picoseconds, a delay of 1 us and a width of 50 ns, while the generator's own
  // calls take seconds in single precision.
  EXPECT_EQ(call.SetDDGGateTime(1000000, 50000), STATUS_SUCCESS);
  kelvou64 delay = 0, width = 0;
  EXPECT_EQ(call.GetDDGGateTime(&delay, &width), STATUS_SUCCESS);
  EXPECT_EQ(delay, 999999u) << "the single-precision 1e-6 s, truncated";
  // Truncation does no harm here: the nearest single-precision value to 50 ns lies slightly above
  // it, whereas the one for 1 us lies slightly below.
  EXPECT_EQ(width, 50000u);
  // Setting the gate also leaves channel A switched on, the global byte at 1 and one pulse per
  // exposure, with no control byte call made by the test.
  EXPECT_EQ(EngineRegister(kChannelAControl) & 0x01, 1);
  EXPECT_EQ(EngineRegister(kGlobalControl), 1);
  kelvou32 pulses = 0;
  gate.GetDDGLitePulsesPerExposure(DDGLite_ChannelA, &pulses);
  EXPECT_EQ(pulses, 1u);

  // Starts from a known byte so the next two calls show one bit each: polarity adds 0x10 and keeps
  // the enable bit, giving 0x11, then disabling clears 0x01 and keeps the polarity, giving 0x10.
  ASSERT_EQ(lite.SetDDGLiteControlByte(DDGLite_ChannelB, 0x01), STATUS_SUCCESS);
  EXPECT_EQ(gate.SetDDGExternalOutputPolarity(0, kNegative), STATUS_SUCCESS);
  EXPECT_EQ(EngineRegister(kChannelBControl), 0x11);
  EXPECT_EQ(gate.SetDDGExternalOutputEnabled(0, 0), STATUS_SUCCESS);
  EXPECT_EQ(EngineRegister(kChannelBControl), 0x10);
  kelvou32 polarity = 0;
  EXPECT_EQ(gate.GetDDGExternalOutputPolarity(0, &polarity), STATUS_SUCCESS);
  EXPECT_EQ(polarity, kNegative);
  // The generator has no width for the output: the narrowest the call
  // takes stands for any.
  EXPECT_EQ(gate.SetDDGExternalOutputTime(0, 2000000, 2000), STATUS_SUCCESS);
  EXPECT_EQ(gate.GetDDGExternalOutputTime(0, &delay, &width), STATUS_SUCCESS);
  EXPECT_EQ(delay, 1999999u) << "2e-6 s in single precision, truncated";
  // Output 0 is the one that maps onto channel B; output 1 is refused by its index.
  EXPECT_EQ(gate.SetDDGExternalOutputTime(1, 2000, 2000), STATUS_PARAM1_INVALID);
  EXPECT_EQ(gate.SetExternalTriggerTermination(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(call.SetDDGOpticalWidthEnabled(1), STATUS_UNSUPPORTED);
  EXPECT_FALSE(Uploads()) << "the DDG Lite calls never mark the slot";
}

}  // namespace
