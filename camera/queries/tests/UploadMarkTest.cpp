// The upload mark of the exported setters, through setters written here in
// the frame's controller step, on the real controllers of two PCI slots
// (their cards are never opened: the mark is the controller's own state).
#include <gtest/gtest.h>

#include <memory>

#include "CallFrame.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "SlotControllers.h"
#include "UploadMark.h"

namespace {

// A setter on the current slot, and one on a named slot.
unsigned int SetterForTest(TPrepared prepared) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().ActOnController([&](Micro& micro) {
    MarkForUpload(call, micro, prepared);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SlotSetterForTest(int slot, TPrepared prepared) {
  KELVO_SLOT_CALL_FRAME(call, slot);
  call.NotInitialised().ActOnController([&](Micro& micro) {
    MarkForUpload(call, micro, prepared);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

class UploadMarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCameraSlotsForTest();
    for (int s = 0; s < kMaxCameraSlots; ++s) gNeedsUpload[s] = 0;
    for (int s : {3, 6}) {
      // A case table sets up afresh: each slot keeps its controller.
      std::unique_ptr<Micro>& controller = micro[s == 3 ? 0 : 1];
      if (controller == nullptr) controller.reset(MakeSlotController(s, ""));
      microProcessor[s] = controller.get();
      microProcessor[s]->SetAcquisitionPrepared(true);
      mMicroStatus[s] = kSlotIdle;
    }
    PCICardNum = 3;
  }
  void TearDown() override { ResetCameraSlotsForTest(); }
  // The slots whose mark is set.
  static std::vector<int> Marked() {
    std::vector<int> marked;
    for (int s = 0; s < kMaxCameraSlots; ++s)
      if (gNeedsUpload[s] != 0) marked.push_back(s);
    return marked;
  }

  std::unique_ptr<Micro> micro[2];
};

TEST_F(UploadMarkTest, MarksTheFramesSlotAndClearsThePreparedFlagOnlyWhenAsked) {
  struct Case {
    const char* name;
    unsigned int (*call)(TPrepared);
    TPrepared prepared;
    int slot;
    bool stillPrepared;
  };
  const Case cases[] = {
      {"current slot, flag kept", SetterForTest, TPrepared::kKeep, 3, true},
      {"current slot, flag cleared", SetterForTest, TPrepared::kClear, 3, false},
      {"named slot, flag kept", [](TPrepared p) { return SlotSetterForTest(6, p); }, TPrepared::kKeep, 6, true},
      {"named slot, flag cleared", [](TPrepared p) { return SlotSetterForTest(6, p); }, TPrepared::kClear, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(c.call(c.prepared), STATUS_SUCCESS);
    EXPECT_EQ(Marked(), std::vector<int>{c.slot});
    EXPECT_EQ(microProcessor[c.slot]->IsAcquisitionPrepared(), c.stillPrepared);
    // The other slot's controller is left alone.
    const int other = c.slot == 3 ? 6 : 3;
    EXPECT_TRUE(microProcessor[other]->IsAcquisitionPrepared());
  }
}

TEST_F(UploadMarkTest, ASlotThatIsNotUpIsNotMarked) {
  mMicroStatus[3] = kSlotNotInitialised;
  EXPECT_EQ(SetterForTest(TPrepared::kClear), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SlotSetterForTest(8, TPrepared::kClear), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SlotSetterForTest(-1, TPrepared::kClear), STATUS_NOT_INITIALISED);
  EXPECT_TRUE(Marked().empty());
  EXPECT_TRUE(micro[0]->IsAcquisitionPrepared());
}

}  // namespace
