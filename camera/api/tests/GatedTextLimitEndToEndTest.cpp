// The USB gated camera's command text end to end through libkelvo.so: a
// stepped series whose text outgrows the preparation's buffer is refused
// before anything reaches the delay generator.
#include <string>

#include "LoadedGatedFixture.h"

namespace {

constexpr int kUsbGated = 15;
constexpr int kGaterPage = 11;
constexpr int kDDGTypeOffset = 49;
constexpr kelvou32 kOutputs = 3;

#define KELVO_OUTPUT_CALLS(X) X(SetDDGExternalOutputTime) X(SetDDGExternalOutputEnabled) X(SetDDGExternalOutputStepEnabled)

struct TOutputCalls {
  KELVO_OUTPUT_CALLS(KELVO_CALL_MEMBER)
  bool Resolve(void* handle) {
    return handle != nullptr && KELVO_MISSING_CALLS(KELVO_OUTPUT_CALLS, handle).empty();
  }
};

class GatedTextLimitEndToEndTest : public LoadedGatedTest {
 protected:
  static unsigned PacketCount(simcam::TSimulatedUsbCamera& camera) {
    char text[128];
    unsigned count = 0;
    unsigned i = 0;
    while (camera.Sim().mailbox_packet(camera.Device(), i, text, sizeof text, &count) >= 0) ++i;
    return i;
  }
  TOutputCalls outputs;
};

// 8192 kinetics whose gate and three stepped outputs each take 18
// characters a command (times of 13 digits in picoseconds): about 1.2 MB of
// text, more than the 1 MiB the preparation writes it into. The preparation
// answers 20119 and the mailbox sees nothing; a series of 100 kinetics with
// the same settings is sent.
TEST_F(GatedTextLimitEndToEndTest, TextBeyondTheBufferIsRefusedAndNothingIsSent) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kUsbGated);
  ASSERT_TRUE(camera.Ready());
  const uint8_t generator = 1;
  ASSERT_TRUE(camera.PatchEncoderPage(kGaterPage, kDDGTypeOffset, &generator, 1));
  LoadAndInitialize("gated_text_limit");
  ASSERT_TRUE(outputs.Resolve(kelvo.handle));
  SmallImage();
  ASSERT_EQ(call.SetAcquisitionMode(3), 20002u);
  ASSERT_EQ(call.SetTriggerMode(0), 20002u);
  ASSERT_EQ(call.SetGateMode(5), 20002u);
  ASSERT_EQ(call.SetDDGGateTime(4999999990010ull, 4999999990010ull), 20002u);
  for (kelvou32 i = 0; i < kOutputs; ++i) {
    ASSERT_EQ(outputs.SetDDGExternalOutputEnabled(i, 1), 20002u) << i;
    ASSERT_EQ(outputs.SetDDGExternalOutputTime(i, 4999999980010ull + 10 * i, 4999999980010ull), 20002u) << i;
    ASSERT_EQ(outputs.SetDDGExternalOutputStepEnabled(i, 1), 20002u) << i;
  }
  ASSERT_EQ(call.SetDDGStepCoefficients(0, 1.0, 0.0), 20002u);
  ASSERT_EQ(call.SetDDGStepMode(0), 20002u);

  ASSERT_EQ(call.SetNumberKinetics(8192), 20002u);
  const unsigned before = PacketCount(camera);
  const int ended = camera.Sim().mailbox_texts_ended(camera.Device());
  EXPECT_EQ(call.PrepareAcquisition(), 20119u) << Log();
  EXPECT_EQ(PacketCount(camera), before);
  EXPECT_EQ(camera.Sim().mailbox_texts_ended(camera.Device()), ended);

  ASSERT_EQ(call.SetNumberKinetics(100), 20002u);
  EXPECT_EQ(call.PrepareAcquisition(), 20002u) << Log();
  EXPECT_GT(PacketCount(camera), before);
}

}  // namespace
