// The DDG Lite calls and the DDG Lite delay-generator back end end to end on
// a simulated USB intensified camera of a later head revision, whose engine
// FPGA holds the generator's registers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AcqData.h"
#include "DDGBackEnds.h"
#include "InitialisedSlotFixture.h"
#include "Micro.h"

namespace {

// Exercises the DDG Lite calls on one simulated camera and checks the outcome through the getters,
// the counts held in the slot's settings and the register bytes in the simulated engine. The
// fixture first brings slot 0 up and gives its head a revision text that has the generator; the
// tests then act on the current slot. Times are checked by reading them back, control bytes in the
// registers as well. The last test drives the back end, which takes picoseconds but shares the
// slot's settings with the calls, so either can read what the other set.
constexpr int kUsbIccd = 9;
constexpr unsigned kEngine = 0x70;
// The control bytes of channels A and B lie five registers apart, since a channel's control byte
// is followed by its initial delay, pulse width, inter-pulse delay and pulse count.
constexpr unsigned kChannelAControl = 0xAA, kChannelBControl = 0xAF, kGlobalControl = 0xA9;

class DDGLiteCallsTest : public InitialisedSlotTest {
 protected:
  void SetUp() override {
    InitialisedSlotTest::SetUp();
    camera = &PlugUsb(kUsbIccd);
    ASSERT_TRUE(camera->Ready());
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
    SlotController(0)->SetHeadTexts("", "D1");  // a later revision: the DDG Lite is there
    // The calls take no slot argument and act on the slot this global selects, so it must name the
    // slot just brought up.
    PCICardNum = 0;
  }
  uint8_t Register(unsigned reg) {
    // The preset differs from every value the tests expect, so a read that delivers nothing fails
    // the comparison instead of passing as a zero.
    uint8_t value = 0xEE;
    camera->Sim().get_i2c_register(camera->Device(), 0, kEngine, reg, &value, 1);
    return value;
  }
  float InitialDelay(KT_DDGLiteChannelId channel) {
    float seconds = -1.0f;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function returning float.
    EXPECT_EQ(GetDDGLiteInitialDelay(channel, &seconds), STATUS_SUCCESS);
    return seconds;
  }
  float InterPulseDelay(KT_DDGLiteChannelId channel) {
    float seconds = -1.0f;
    EXPECT_EQ(GetDDGLiteInterPulseDelay(channel, &seconds), STATUS_SUCCESS);
    return seconds;
  }
  simcam::TSimulatedUsbCamera* camera = nullptr;
};

TEST_F(DDGLiteCallsTest, TimesAreQuantisedToTwentyFiveNanoseconds) {
  EXPECT_EQ(SetDDGLiteInitialDelay(DDGLite_ChannelA, 1e-6f), STATUS_SUCCESS);
  // 1 us is 40 steps of 25 ns; the stored count is 3 less, and the getter adds those 3 steps back.
  EXPECT_EQ(Acquisition[0]->mDDGLiteSettings.GetInitialDelayDAC(0), 37u);
  EXPECT_FLOAT_EQ(InitialDelay(DDGLite_ChannelA), 1e-6f);
  EXPECT_EQ(SetDDGLiteInitialDelay(DDGLite_ChannelA, 1.01e-6f), STATUS_SUCCESS);
  // 1.01 us is 40.4 steps and is rounded up to 41, which reads back as 1.025 us.
  EXPECT_FLOAT_EQ(InitialDelay(DDGLite_ChannelA), 1.025e-6f);
  EXPECT_EQ(SetDDGLiteInitialDelay(DDGLite_ChannelB, 0.0f), STATUS_SUCCESS);
  // Zero is accepted but raised to the smallest delay: a count of 1 plus the 3 fixed steps gives 4
  // steps, 100 ns.
  EXPECT_FLOAT_EQ(InitialDelay(DDGLite_ChannelB), 1e-7f);
  EXPECT_EQ(SetDDGLitePulseWidth(DDGLite_ChannelC, 0.0f), STATUS_SUCCESS);
  float width = 0;
  EXPECT_EQ(GetDDGLitePulseWidth(DDGLite_ChannelC, &width), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(width, 2.5e-8f);
  EXPECT_EQ(SetDDGLiteInitialDelay(DDGLite_ChannelA, 100.0f), STATUS_SUCCESS);
  // 100 s, the longest time accepted, is 4,000,000,000 steps less 3, which still fits an unsigned
  // 32-bit count.
  EXPECT_EQ(Acquisition[0]->mDDGLiteSettings.GetInitialDelayDAC(0), 3999999997u);
}

TEST_F(DDGLiteCallsTest, ChannelAKeepsATwentyMicrosecondPeriod) {
  EXPECT_EQ(SetDDGLiteInterPulseDelay(DDGLite_ChannelA, 1e-7f), STATUS_SUCCESS);
  // Pulse width and inter-pulse delay together must fill at least 20 us on channel A. With the
  // initial 25 ns width, the 100 ns asked for becomes 20 us less 25 ns, 19.975 us.
  EXPECT_FLOAT_EQ(InterPulseDelay(DDGLite_ChannelA), 1.9975e-5f);
  EXPECT_EQ(SetDDGLitePulseWidth(DDGLite_ChannelA, 1e-6f), STATUS_SUCCESS);
  // The delay is set again so that its floor is worked out from the new 1 us width: 20 us less 1
  // us leaves 19 us.
  EXPECT_EQ(SetDDGLiteInterPulseDelay(DDGLite_ChannelA, 1e-7f), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(InterPulseDelay(DDGLite_ChannelA), 1.9e-5f);
  EXPECT_EQ(SetDDGLiteInterPulseDelay(DDGLite_ChannelA, 1e-3f), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(InterPulseDelay(DDGLite_ChannelA), 1e-3f);
  // Channel B has no such floor, so the same 100 ns is kept as asked.
  EXPECT_EQ(SetDDGLiteInterPulseDelay(DDGLite_ChannelB, 1e-7f), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(InterPulseDelay(DDGLite_ChannelB), 1e-7f);
}

TEST_F(DDGLiteCallsTest, RefusalsLeaveTheSettings) {
  // One value above the 100 s limit, one below zero, and NaN, which compares false with both
  // limits and so slips past a plain test for being out of range.
  const float bad[] = {100.5f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
  for (float t : bad) {
    EXPECT_EQ(SetDDGLiteInitialDelay(DDGLite_ChannelA, t), STATUS_PARAM2_INVALID) << t;
    EXPECT_EQ(SetDDGLitePulseWidth(DDGLite_ChannelA, t), STATUS_PARAM2_INVALID) << t;
    EXPECT_EQ(SetDDGLiteInterPulseDelay(DDGLite_ChannelA, t), STATUS_PARAM2_INVALID) << t;
  }
  // Still the initial 100 ns, so none of the refused values was stored.
  EXPECT_FLOAT_EQ(InitialDelay(DDGLite_ChannelA), 1e-7f);
  for (unsigned id : {0x40000003u, 0u}) {
    const auto channel = static_cast<KT_DDGLiteChannelId>(id);
    float t = 0;
    unsigned char byte = 0;
    EXPECT_EQ(SetDDGLiteInitialDelay(channel, 1e-6f), STATUS_PARAM1_INVALID);
    EXPECT_EQ(GetDDGLitePulseWidth(channel, &t), STATUS_PARAM1_INVALID);
    EXPECT_EQ(SetDDGLiteControlByte(channel, 1), STATUS_PARAM1_INVALID);
    EXPECT_EQ(GetDDGLiteControlByte(channel, &byte), STATUS_PARAM1_INVALID);
  }
  // The status names the position of the bad argument: the pointer comes first here, but second in
  // the calls that take a channel.
  EXPECT_EQ(GetDDGLiteGlobalControlByte(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetDDGLiteControlByte(DDGLite_ChannelA, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(GetDDGLitePulsesPerExposure(DDGLite_ChannelA, nullptr), STATUS_PARAM2_INVALID);
  // Slot 3 was never brought up, so the call is refused although slot 0 is ready.
  PCICardNum = 3;
  EXPECT_EQ(SetDDGLiteGlobalControlByte(1), STATUS_NOT_INITIALISED);
}

TEST_F(DDGLiteCallsTest, ControlBytesReachTheCameraAtOnceOrNotAtAll) {
  EXPECT_EQ(SetDDGLiteControlByte(DDGLite_ChannelB, 0x11), STATUS_SUCCESS);
  EXPECT_EQ(Register(kChannelBControl), 0x11);
  EXPECT_EQ(SetDDGLiteGlobalControlByte(1), STATUS_SUCCESS);
  EXPECT_EQ(Register(kGlobalControl), 1);
  unsigned char byte = 0;
  EXPECT_EQ(GetDDGLiteGlobalControlByte(&byte), STATUS_SUCCESS);
  EXPECT_EQ(byte, 1);

  // A failing bus: the controller's code, the stored byte unchanged.
  ASSERT_EQ(camera->Sim().refuse_i2c_register(camera->Device(), 0, kEngine, kChannelBControl, 1), 0);
  // The register write comes before the stored byte is updated; a refused write therefore leaves
  // 0x11 in place, as the getter shows once the bus works again.
  EXPECT_EQ(SetDDGLiteControlByte(DDGLite_ChannelB, 0x01), STATUS_USB_ERROR);
  camera->Sim().refuse_i2c_register(camera->Device(), 0, kEngine, kChannelBControl, 0);
  EXPECT_EQ(GetDDGLiteControlByte(DDGLite_ChannelB, &byte), STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x11);

  // An earlier revision has no generator.
  SlotController(0)->SetHeadTexts("", "C1");
  EXPECT_EQ(SetDDGLiteControlByte(DDGLite_ChannelA, 1), STATUS_UNSUPPORTED);
  // Reading still succeeds on a head without the generator, since it answers from the stored
  // settings; the 0 shows that the refused 1 was not kept.
  EXPECT_EQ(GetDDGLiteControlByte(DDGLite_ChannelA, &byte), STATUS_SUCCESS);
  EXPECT_EQ(byte, 0);
}

TEST_F(DDGLiteCallsTest, NewSlotSettings) {
  float t = 0;
  // The 9s differ from the expected zeros, so a getter that writes nothing is caught.
  kelvou32 pulses = 9;
  unsigned char byte = 9;
  EXPECT_EQ(GetDDGLiteGlobalControlByte(&byte), STATUS_SUCCESS);
  EXPECT_EQ(byte, 0);
  EXPECT_FLOAT_EQ(InterPulseDelay(DDGLite_ChannelA), 1.9975e-5f);
  // 75 ns is three steps: the smallest count of 1 plus the 2 fixed steps of an inter-pulse delay.
  EXPECT_FLOAT_EQ(InterPulseDelay(DDGLite_ChannelC), 7.5e-8f);
  EXPECT_EQ(GetDDGLitePulseWidth(DDGLite_ChannelB, &t), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(t, 2.5e-8f);
  EXPECT_EQ(GetDDGLitePulsesPerExposure(DDGLite_ChannelB, &pulses), STATUS_SUCCESS);
  EXPECT_EQ(pulses, 0u);
}

TEST_F(DDGLiteCallsTest, BackEndMapsTheGateOntoChannelAAndTheOutputOntoChannelB) {
  TDDGLiteControlInterface ddg(Critical[0], &gNeedsUpload[0]);
  // Cleared after the bring-up, so that a mark found at the end can only come from the back end's
  // calls below.
  gNeedsUpload[0] = 0;
  EXPECT_EQ(ddg.SetDDGGateTime(1000000, 50000), STATUS_SUCCESS);
  uint64_t delay = 0, width = 0;
  EXPECT_EQ(ddg.GetDDGGateTime(delay, width), STATUS_SUCCESS);
  EXPECT_EQ(delay, 999999u) << "the single-precision 1e-6 s, truncated";
  EXPECT_EQ(width, 50000u);
  // Setting the gate also switches on channel A and the generator as a whole, and asks for one
  // pulse per exposure; the caller needs no separate control call.
  EXPECT_EQ(Register(kChannelAControl) & 0x01, 1);
  EXPECT_EQ(Register(kGlobalControl), 1);
  kelvou32 pulses = 0;
  GetDDGLitePulsesPerExposure(DDGLite_ChannelA, &pulses);
  EXPECT_EQ(pulses, 1u);

  ASSERT_EQ(SetDDGLiteControlByte(DDGLite_ChannelB, 0x01), STATUS_SUCCESS);
  EXPECT_EQ(ddg.SetDDGExternalOutputPolarity(0, TDDGExtOutSetting::Negative), STATUS_SUCCESS);
  // Bit 4 selects negative polarity and bit 0 enables the output. Each setter changes only its own
  // bit: 0x01 becomes 0x11 here, and disabling then leaves 0x10.
  EXPECT_EQ(Register(kChannelBControl), 0x11);
  EXPECT_EQ(ddg.SetDDGExternalOutputEnabled(0, false), STATUS_SUCCESS);
  EXPECT_EQ(Register(kChannelBControl), 0x10);
  TDDGExtOutSetting::TTTLPolarity polarity = TDDGExtOutSetting::Positive;
  EXPECT_EQ(ddg.GetDDGExternalOutputPolarity(0, polarity), STATUS_SUCCESS);
  EXPECT_EQ(polarity, TDDGExtOutSetting::Negative);
  EXPECT_EQ(ddg.SetDDGExternalOutputTime(0, 2000000, 1), STATUS_SUCCESS);
  EXPECT_EQ(ddg.GetDDGExternalOutputTime(0, delay, width), STATUS_SUCCESS);
  EXPECT_EQ(delay, 1999999u) << "2e-6 s in single precision, truncated";
  // Channel B serves as the single external output, so index 0 is the only one accepted.
  EXPECT_EQ(ddg.SetDDGExternalOutputTime(1, 1, 1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ddg.SetExternalTriggerTermination(TICCDConfiguration::HighImpedance), STATUS_UNSUPPORTED);
  EXPECT_EQ(ddg.SetDDGOpticalWidthEnabled(true), STATUS_UNSUPPORTED);
  EXPECT_EQ(gNeedsUpload[0], 0) << "the DDG Lite back end never marks the slot";
}

}  // namespace
