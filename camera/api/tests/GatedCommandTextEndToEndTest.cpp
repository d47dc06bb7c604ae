// The USB gated camera's delay-generator configuration through libkelvo.so:
// the gate, an external output, the trigger's termination and level and
// integrate-on-chip set through the exported calls reach the simulated delay
// generator behind the engine's mailbox with the preparation's command text.
#include <string>

#include "LoadedIntensifierFixture.h"

namespace {

#define KELVO_COMMAND_TEXT_CALLS(X) X(SetTriggerLevel)

struct TCommandTextCalls {
  KELVO_COMMAND_TEXT_CALLS(KELVO_CALL_MEMBER)
  std::string Resolve(void* handle) { return KELVO_MISSING_CALLS(KELVO_COMMAND_TEXT_CALLS, handle); }
};

class GatedCommandTextEndToEndTest : public LoadedIntensifierTest {
 protected:
  static constexpr kelvou32 kNegative = 1, kHighImpedance = 1;
  void SetUp() override {
    LoadedIntensifierTest::SetUp();
    Plug(kUsbGated);
    ASSERT_NO_FATAL_FAILURE(LoadAndUp());
    ASSERT_EQ(text.Resolve(kelvo.handle), "");
  }
  TCommandTextCalls text;
};

TEST_F(GatedCommandTextEndToEndTest, TheDelayGeneratorHoldsTheConfiguration) {
  ASSERT_EQ(call.SetDDGGateTime(100000, 50000), STATUS_SUCCESS);
  ASSERT_EQ(gate.SetDDGExternalOutputEnabled(1, 1), STATUS_SUCCESS);
  // With integrate-on-chip the preparation holds every delay at 20 ns or
  // more.
  ASSERT_EQ(gate.SetDDGExternalOutputTime(1, 30000, 10000), STATUS_SUCCESS);
  ASSERT_EQ(gate.SetDDGExternalOutputPolarity(1, kNegative), STATUS_SUCCESS);
  ASSERT_EQ(gate.SetExternalTriggerTermination(kHighImpedance), STATUS_SUCCESS);
  ASSERT_EQ(call.SetDDGIOC(1), STATUS_SUCCESS);
  // Two pulses 4 us apart, which the gated head's exposure has room for.
  ASSERT_EQ(call.SetDDGIOCNumber(2), STATUS_SUCCESS);
  ASSERT_EQ(gate.SetDDGIOCPeriod(4000000), STATUS_SUCCESS);
  ASSERT_EQ(text.SetTriggerLevel(1.5f), STATUS_SUCCESS);
  const int ended = camera->Sim().mailbox_texts_ended(camera->Device());
  EXPECT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
  EXPECT_EQ(Setting("AD"), "100n");
  EXPECT_EQ(Setting("AW"), "50n");
  EXPECT_EQ(Setting("CS"), "ON");
  EXPECT_EQ(Setting("CS.polarity"), "NE");
  EXPECT_EQ(Setting("CD"), "30n");
  EXPECT_EQ(Setting("CW"), "10n");
  EXPECT_EQ(Setting("BS"), "OF");
  EXPECT_EQ(Setting("TC"), "1") << "the pulses after the first";
  EXPECT_EQ(Setting("TS"), "200") << "the period in the generator's 20 ns steps";
  EXPECT_EQ(Setting("TL"), "1.500");
  EXPECT_EQ(Setting("TR.termination"), "HI");
  EXPECT_GT(camera->Sim().mailbox_texts_ended(camera->Device()), ended);
  char packet[300];
  unsigned count = 0;
  ASSERT_GT(camera->Sim().mailbox_packet(camera->Device(), 0, packet, sizeof packet, &count), 0);
  EXPECT_STREQ(packet, "AS ON;AS PO;TD 0;TR SY;AU 0;IN ;SH 0;");
  EXPECT_EQ(count, 8u);
}

// A delay generator that stays busy or raises no alarm fails the
// preparation that sends it the text.
TEST_F(GatedCommandTextEndToEndTest, AStuckOrSilentDelayGeneratorFails) {
  ASSERT_EQ(camera->Sim().mailbox_script(camera->Device(), 0, -1, 0, 0, 1, nullptr, 0), 0);
  EXPECT_EQ(call.PrepareAcquisition(), STATUS_DDG_COMMAND_FAILED);
  ASSERT_EQ(camera->Sim().mailbox_script(camera->Device(), 0, -1, 0, 1, 0, nullptr, 0), 0);
  ASSERT_EQ(call.SetDDGGateTime(200000, 50000), STATUS_SUCCESS);
  EXPECT_EQ(call.PrepareAcquisition(), STATUS_DDG_COMMAND_FAILED) << "busy past 10 s of library time";
}

}  // namespace
