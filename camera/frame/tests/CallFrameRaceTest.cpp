// Calls written like exported calls race a slot that another thread shuts
// down and brings up again: every answer is one the call gives in a state
// the slot passes through, and no call touches a deleted controller,
// capability object or settings record (the sanitizer builds prove that).
// The slot's controller is the real one of a PCI slot whose card is never
// opened: it answers from its own state, which is what the calls race.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "SlotControllers.h"
#include "UploadMark.h"

namespace {

constexpr int kSlot = 1;
// What the controller of a PCI slot answers as its product: no USB product.
constexpr int kPciProduct = -1;

// A getter that asks the controller (a virtual call: a freed controller
// would be read through its table).
unsigned int GetProductForTest(int* id) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: id[%p ]\n", static_cast<void*>(id));
  call.NotInitialised().Failed().Param(1, id != nullptr).ActOnController([&](Micro& micro) {
    micro.GetProductID(id);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  id[ %d ]\n", call.Code(), Out(id));
}

// A setter with the tolerant acquiring rule (which asks the controller and
// the capability object), a capability check, a record in the settings and
// the upload mark.
unsigned int SetModeForTest(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  call.NotInitialised()
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Capability([](const TCameraCapabilities& caps) { return caps.GetCameraType() >= 0 ? STATUS_SUCCESS : STATUS_UNSUPPORTED; },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController([&](Micro& micro) {
        Acquisition[call.Slot()]->mode = mode;
        MarkForUpload(call, micro, TPrepared::kClear);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// A getter that reads the capability object in its action.
unsigned int GetCameraTypeForTest(int* type) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: type[%p ]\n", static_cast<void*>(type));
  call.NotInitialised().Param(1, type != nullptr).ActOnCapabilities([&](TCameraCapabilities& caps) {
    *type = caps.GetCameraType();
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  type[ %d ]\n", call.Code(), Out(type));
}

class CallFrameRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCameraSlotsForTest();
    PCICardNum = kSlot;
    BringUp(kSlotIdle);
  }
  void TearDown() override {
    ShutDown();
    ResetCameraSlotsForTest();
  }

  // As the library's bring-up does: the state passes through 2 while the
  // slot's objects are made, all under globalMutex.
  static void BringUp(int state) {
    TControllerLock lock;
    mMicroStatus[kSlot] = kSlotInitialisingOrFailed;
    Acquisition[kSlot] = new AcqData();
    MakeSlotController(kSlot, "");
    gblpCameraCaps[kSlot] = new TCameraCapabilities(microProcessor[kSlot], Acquisition[kSlot]);
    mMicroStatus[kSlot] = state;
  }
  // As the library's shut-down does, under globalMutex: the objects are
  // deleted and the slot left in state 0.
  static void ShutDown() {
    TControllerLock lock;
    delete gblpCameraCaps[kSlot];
    gblpCameraCaps[kSlot] = nullptr;
    DeleteSlotController(kSlot);
    delete Acquisition[kSlot];
    Acquisition[kSlot] = nullptr;
    mMicroStatus[kSlot] = kSlotNotInitialised;
  }
};

TEST_F(CallFrameRaceTest, CallsRacingShutDownAndBringUpAnswerAsSomeStateOfTheSlot) {
  constexpr int kCycles = 200;
  constexpr int kCallers = 3;
  // A bound on the wait for the callers to move on between two changes of
  // the slot; past it the cycle goes on anyway.
  constexpr int kYieldsPerWait = 100000;

  std::atomic<bool> done{false};
  std::atomic<long> calls{0};
  struct Seen {
    std::set<unsigned int> product, mode, type;
    std::vector<std::string> wrong;
  };
  std::vector<Seen> seen(kCallers);

  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      Seen& mine = seen[c];
      for (int i = 0; !done.load(); ++i) {
        int id = -1, type = -1;
        const unsigned int product = GetProductForTest(&id);
        const unsigned int mode = SetModeForTest(i % 8);
        const unsigned int kind = GetCameraTypeForTest(&type);
        mine.product.insert(product);
        mine.mode.insert(mode);
        mine.type.insert(kind);
        if (product == STATUS_SUCCESS && id != kPciProduct) mine.wrong.push_back("product " + std::to_string(id));
        if (kind == STATUS_SUCCESS && type < 0) mine.wrong.push_back("camera type " + std::to_string(type));
        calls.fetch_add(1);
      }
    });
  }

  auto letCallersMoveOn = [&] {
    const long before = calls.load();
    for (int y = 0; y < kYieldsPerWait && calls.load() < before + kCallers; ++y) std::this_thread::yield();
  };
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    letCallersMoveOn();
    ShutDown();
    letCallersMoveOn();
    // Every other cycle the slot comes back acquiring.
    BringUp(cycle % 2 == 0 ? kSlotIdle : kSlotAcquiring);
  }
  done = true;
  for (std::thread& t : callers) t.join();

  // The states the slot passed through: up (idle or acquiring), shut down,
  // and initialising while it was brought up.
  const std::set<unsigned int> product = {STATUS_SUCCESS, STATUS_NOT_INITIALISED, STATUS_CAMERA_NOT_RESPONDING};
  const std::set<unsigned int> mode = {STATUS_SUCCESS, STATUS_NOT_INITIALISED, STATUS_ACQUIRING};
  const std::set<unsigned int> type = {STATUS_SUCCESS, STATUS_NOT_INITIALISED};
  for (const Seen& s : seen) {
    for (unsigned int code : s.product) EXPECT_TRUE(product.count(code)) << "product call: " << code;
    for (unsigned int code : s.mode) EXPECT_TRUE(mode.count(code)) << "mode call: " << code;
    for (unsigned int code : s.type) EXPECT_TRUE(type.count(code)) << "type call: " << code;
    EXPECT_TRUE(s.wrong.empty()) << s.wrong.front();
  }
  RecordProperty("calls", std::to_string(calls.load()));

  // Settled, each call answers as its state says.
  {
    TControllerLock lock;
    mMicroStatus[kSlot] = kSlotIdle;
  }
  int id = -1, kind = -1;
  EXPECT_EQ(GetProductForTest(&id), STATUS_SUCCESS);
  EXPECT_EQ(SetModeForTest(5), STATUS_SUCCESS);
  EXPECT_EQ(Acquisition[kSlot]->mode, 5);
  EXPECT_EQ(gNeedsUpload[kSlot], 1);
  EXPECT_EQ(GetCameraTypeForTest(&kind), STATUS_SUCCESS);
  ShutDown();
  EXPECT_EQ(GetProductForTest(&id), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetModeForTest(5), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetCameraTypeForTest(&kind), STATUS_NOT_INITIALISED);
}

// Another thread selects the current camera while calls run: each call reads
// the current slot once and answers as the slot it read (slot 0 is never
// brought up here).
TEST_F(CallFrameRaceTest, CallsRacingASelectionAnswerAsTheSlotTheyRead) {
  constexpr int kSelections = 2000;
  constexpr int kHandles[2] = {100, 101};
  gblhCameraHandle[0] = kHandles[0];
  gblhCameraHandle[kSlot] = kHandles[1];
  std::atomic<bool> done{false};
  std::set<unsigned int> answers;
  std::thread caller([&] {
    while (!done.load()) {
      int id = -1;
      answers.insert(GetProductForTest(&id));
    }
  });
  for (int i = 0; i < kSelections; ++i) EXPECT_EQ(SelectCameraByHandle(kHandles[i % 2]), STATUS_SUCCESS);
  done = true;
  caller.join();
  for (unsigned int code : answers)
    EXPECT_TRUE(code == STATUS_SUCCESS || code == STATUS_NOT_INITIALISED) << code;
  PCICardNum = kSlot;
}

}  // namespace
