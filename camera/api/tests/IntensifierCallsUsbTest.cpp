// MCP gating and the external delay generator's location through
// libkelvo.so on the simulated USB gated camera brought up with Initialize:
// both change settings the next preparation uploads, which the classic PCI
// card's preparation would send unchanged.
#include "LoadedIntensifierFixture.h"

namespace {

#define UPLOAD_MARK_CALLS(X) X(SetMCPGating) X(SetDelayGenerator)

class IntensifierUploadTest : public LoadedIntensifierTest {
 protected:
  UPLOAD_MARK_CALLS(KELVO_CALL_MEMBER)

  void SetUp() override {
    LoadedIntensifierTest::SetUp();
    Plug(kUsbGated);
    ASSERT_NO_FATAL_FAILURE(LoadAndUp());
    ASSERT_EQ(KELVO_MISSING_CALLS(UPLOAD_MARK_CALLS, kelvo.handle), "");
    SmallImage();
    Uploads();
  }
};

TEST_F(IntensifierUploadTest, MCPGatingMarksTheSettingsForUpload) {
  EXPECT_EQ(SetMCPGating(255), STATUS_SUCCESS);
  EXPECT_TRUE(Uploads());
}

TEST_F(IntensifierUploadTest, DelayGeneratorLocationMarksTheSettingsForUpload) {
  EXPECT_EQ(SetDelayGenerator(1, 17, 3), STATUS_SUCCESS);
  EXPECT_TRUE(Uploads());
  // No range is tested.
  EXPECT_EQ(SetDelayGenerator(-7, -1, 99), STATUS_SUCCESS);
}

}  // namespace
