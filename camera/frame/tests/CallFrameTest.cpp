// The exported-call frame, through calls defined here with the orders of
// checks that the exported calls use, on the real controllers of a simulated
// PCI card and simulated USB cameras.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "ConfigDirectory.h"
#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "PCIDeviceDriver.h"
#include "SimPciDriver.h"
#include "SimulatedCameras.h"
#include "SlotControllerForTest.h"
#include "UsbCamSimApi.h"

namespace {

// What the calls below did when they acted.
struct Acted {
  int fanMode = -1;
  std::string directory;
  int actions = 0;
} acted;

bool throwInCapability = false;

// The cameras of slot 2: a PCI card (internal camera type 6), whose
// controller cannot talk to it while it acquires, and simulated USB cameras
// of a product whose controller can (5) and of one of another type (7).
constexpr int kPciCard = -1;
constexpr int kBrevan = 5;
constexpr int kOstrel = 7;

// The facility the calls below check exists on internal camera types 6 and
// 5 only.
bool HasFacility(const TCameraCapabilities& caps) { return caps.GetCameraType() == 6 || caps.GetCameraType() == 5; }

// A capability predicate.
unsigned int FanModeCapability(const TCameraCapabilities& caps) {
  if (throwInCapability) throw std::runtime_error("capability object in a bad state");
  return HasFacility(caps) ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
}

// Order: not initialised, failed, tolerant acquiring test, capability
// (skipped without a capability object), parameters.
unsigned int SetFanModeForTest(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  call.NotInitialised()
      .Failed()
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Capability(FanModeCapability, TCallFrame::kSkipWithoutCapabilities)
      .Param(1, mode >= 0 && mode <= 2)
      .Act([&] {
        TControllerLock lock;
        acted.fanMode = mode;
        ++acted.actions;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Order: not initialised, strict acquiring test, failed, parameters, then
// capability (unsupported without a capability object). Outputs are traced.
unsigned int GetRangeForTest(int* mintemp, int* maxtemp) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pi_mintemp[%p ] pi_maxtemp[%p ]\n", static_cast<void*>(mintemp), static_cast<void*>(maxtemp));
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Failed()
      .Param(1, mintemp != nullptr)
      .Param(2, maxtemp != nullptr)
      .Capability(
          [](const TCameraCapabilities& caps) { return HasFacility(caps) ? STATUS_SUCCESS : STATUS_UNAVAILABLE; },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .Act([&] {
        *mintemp = -100;
        *maxtemp = 20;
        ++acted.actions;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  min[ %d ]  max[ %d ]\n", call.Code(), Out(mintemp), Out(maxtemp));
}

// Order: parameters first, then not initialised. A text parameter, and a
// range test that reads through a pointer an earlier check guards.
unsigned int SetDirectoryForTest(const char* directory, const int* depth) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: dir[ %s ]  depth[%p ]\n", OutText(directory), static_cast<const void*>(depth));
  call.Param(1, directory != nullptr)
      .Param(2, depth != nullptr)
      .Param(2, [&] { return *depth > 0; })
      .NotInitialised()
      .Act([&] {
        acted.directory = directory;
        ++acted.actions;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// An action that throws: a standard exception, or something else.
unsigned int ThrowingCallForTest(int kind) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: kind[ %d ]\n", kind);
  call.NotInitialised().Act([&]() -> unsigned int {
    TControllerLock lock;  // released on the way out
    ++acted.actions;
    if (kind == 1) throw std::runtime_error("controller reply out of range");
    if (kind == 2) throw 42;
    std::vector<int> v;
    return static_cast<unsigned int>(v.at(3));
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// A call whose own contract answers exceptions with its parameter code.
unsigned int RecordSetterForTest(int value) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: value[ %d ]\n", value);
  call.NotInitialised().Act(
      [&]() -> unsigned int {
        if (value > 3) throw std::invalid_argument("record refuses the value");
        return STATUS_SUCCESS;
      },
      STATUS_PARAM1_INVALID);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// An exported call that another one makes while holding the controller lock.
unsigned int OuterCallForTest() {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Act([] {
    TControllerLock lock;
    return SetFanModeForTest(1);
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// What happens in the slot between a call's steps (another thread's
// shut-down or bring-up), and what the steps handed over.
std::function<void()> beforeCheck;
std::function<void()> beforeAction;
struct Handed {
  const Micro* checked = nullptr;
  const Micro* controller = nullptr;
  const TCameraCapabilities* caps = nullptr;
} handed;

unsigned int RunHook(const std::function<void()>& hook) {
  if (hook) hook();
  return STATUS_SUCCESS;
}

// A call that asks the controller in a check and acts with it.
unsigned int ControllerCallForTest() {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .Check([] { return RunHook(beforeCheck); })
      .CheckController([](Micro& micro) {
        handed.checked = &micro;
        return STATUS_SUCCESS;
      })
      .Check([] { return RunHook(beforeAction); })
      .ActOnController([](Micro& micro) {
        handed.controller = &micro;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// A call that checks a capability and acts with the capability object.
unsigned int CapabilitiesCallForTest() {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .Check([] { return RunHook(beforeCheck); })
      .Capability([](const TCameraCapabilities&) { return STATUS_SUCCESS; }, TCallFrame::kSkipWithoutCapabilities)
      .Check([] { return RunHook(beforeAction); })
      .ActOnCapabilities([](TCameraCapabilities& caps) {
        handed.caps = &caps;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// An acquiring test of a named slot's own: still acquiring when asked.
int acquiringAsked = 0;
bool StillAcquiringForTest(int) {
  ++acquiringAsked;
  return true;
}

// The slot checks, the strict acquiring rule and a capability check on a
// named slot.
unsigned int SlotCallForTest(int slot) {
  KELVO_SLOT_CALL_FRAME(call, slot);
  call.NotInitialised().Failed().Acquiring(StillAcquiringForTest).Capability(
      [](const TCameraCapabilities&) { return STATUS_UNAVAILABLE; }, TCallFrame::kUnsupportedWithoutCapabilities);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Slot 2's controller is the real one of its camera; slot 5's the real one
// of a PCI slot whose card is never opened.
class CallFrameTest : public ::testing::Test {
 protected:
  static constexpr unsigned kVendor = 0x136E;
  ~CallFrameTest() override {
    micro.reset();
    other.reset();
    if (sim.library != nullptr) sim.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(sim.Load()) << "libusb-0.1.so.4 on the library path is not the simulator";
    if (micro == nullptr) {
      sim.reset();
      // USB cameras take the first slots: with none plugged, slot 2 is the
      // card of node 2.
      card = &cards.Add(2);
      MakeController(kPciCard);
      other = simcam::NewSlotController(5);
    }
    ResetCameraSlotsForTest();
    acted = Acted{};
    throwInCapability = false;
    beforeCheck = nullptr;
    beforeAction = nullptr;
    handed = Handed{};
    acquiringAsked = 0;
    iniPath = KelvoTest::UniquePath(std::string("frame_") + Name() + ".ini");
    std::ofstream(iniPath) << "[System]\nDebug=0\n";
    std::strcpy(DetectorINI, iniPath.c_str());
    logPath = KelvoTest::UniquePath(std::string("frame_") + Name() + ".log");
    KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::LibraryLog, logPath);
    OpenLog(KelvoLog::info);
    PCICardNum = 2;
    Acquisition[2] = &acq;
    microProcessor[2] = micro.get();
    mMicroStatus[2] = kSlotIdle;
    CameraAcquiring(true);
  }
  void TearDown() override {
    KelvoLog::Close();
    for (TCameraCapabilities*& c : gblpCameraCaps) {
      delete c;
      c = nullptr;
    }
    ResetCameraSlotsForTest();
    KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::LibraryLog, "");
    std::remove(iniPath.c_str());
    std::remove(logPath.c_str());
    DetectorINI[0] = '\0';
  }
  static const char* Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  // The library log at its path, empty, with the given maximum severity.
  void OpenLog(KelvoLog::Severity severity) {
    std::remove(logPath.c_str());
    KelvoLog::Initialise(KelvoUtility::GetKelvoPath(KelvoUtility::KelvoPath::LibraryLog), severity);
  }
  std::string LogText() {
    KelvoLog::Flush();
    return KelvoTest::ReadFile(logPath);
  }
  // Slot 2's controller over the card, or over the third of three USB
  // cameras, of the product; the one it has for the same camera.
  void MakeController(int product) {
    if (micro != nullptr && product == currentProduct) return;
    micro.reset();
    sim.reset();
    if (product != kPciCard)
      for (int slot = 0; slot < 3; ++slot) sim.add_device(1, kVendor, slot == 2 ? product : kOstrel, 0x0100);
    micro = simcam::NewSlotController(2);
    if (product == kPciCard) micro->OpenPCIDriver();
    currentProduct = product;
    microProcessor[2] = micro.get();
  }
  void MakeCaps(int product) {
    MakeController(product);
    delete gblpCameraCaps[2];
    gblpCameraCaps[2] = new TCameraCapabilities(micro.get(), &acq);
  }
  // The scan state the card answers: a series running, or none.
  void CameraAcquiring(bool running) { card->scanState = running ? 3 : 0; }
  // The times the card was asked for its scan state.
  int StatusPolls() { return card->Requests(PCIRequest::ScanStatus); }

  // A fresh fixture within a case table.
  void Restart() {
    TearDown();
    SetUp();
  }
  // Another thread's shut-down of slot 2, under globalMutex.
  static void ShutDownSlot() {
    TControllerLock lock;
    delete gblpCameraCaps[2];
    gblpCameraCaps[2] = nullptr;
    microProcessor[2] = nullptr;
    mMicroStatus[2] = kSlotNotInitialised;
  }
  // Another thread's bring-up of slot 2 with the controller given.
  void BringUpSlot(Micro* controller) {
    TControllerLock lock;
    mMicroStatus[2] = kSlotInitialisingOrFailed;
    microProcessor[2] = controller;
    gblpCameraCaps[2] = new TCameraCapabilities(controller, &acq);
    mMicroStatus[2] = kSlotIdle;
  }

  std::string iniPath;
  std::string logPath;
  AcqData acq;
  UsbCamSimApi sim;
  simcam::TSimulatedPciCards cards;
  pcisim::SimCard* card = nullptr;
  int currentProduct = 0;
  simcam::TSlotController micro;
  simcam::TSlotController other;
};

TEST_F(CallFrameTest, SlotStatesRefuseBeforeAnythingIsTouched) {
  struct Case {
    const char* name;
    int state;
    unsigned int fanMode;  // SetFanModeForTest(1)
    unsigned int range;    // GetRangeForTest
  };
  const Case cases[] = {
      {"not initialised", kSlotNotInitialised, STATUS_NOT_INITIALISED, STATUS_NOT_INITIALISED},
      {"initialising or failed", kSlotInitialisingOrFailed, STATUS_CAMERA_NOT_RESPONDING,
       STATUS_CAMERA_NOT_RESPONDING},
  };
  MakeCaps(kPciCard);
  OpenLog(KelvoLog::debug);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mMicroStatus[2] = c.state;
    int low = 7, high = 8;
    EXPECT_EQ(SetFanModeForTest(1), c.fanMode);
    EXPECT_EQ(GetRangeForTest(&low, &high), c.range);
    EXPECT_EQ(acted.actions, 0);
    EXPECT_EQ(acted.fanMode, -1);
    EXPECT_EQ(low, 7);
    EXPECT_EQ(high, 8);
    EXPECT_EQ(StatusPolls(), 0) << "the camera is not asked";
    // Both lines are traced, the result line with the refusal's code.
    std::string log = LogText();
    EXPECT_NE(log.find("Params: mode[ 1 ]"), std::string::npos);
    EXPECT_NE(log.find("Result: ui ret[ " + std::to_string(c.range) + " ]  min[ 7 ]  max[ 8 ]"), std::string::npos)
        << log;
    OpenLog(KelvoLog::debug);
  }
  // An idle, initialised slot goes through to the action.
  mMicroStatus[2] = kSlotIdle;
  int low = 0, high = 0;
  EXPECT_EQ(SetFanModeForTest(2), STATUS_SUCCESS);
  EXPECT_EQ(acted.fanMode, 2);
  EXPECT_EQ(GetRangeForTest(&low, &high), STATUS_SUCCESS);
  EXPECT_EQ(low, -100);
  EXPECT_EQ(high, 20);
}

TEST_F(CallFrameTest, StrictAcquiringRuleAsksTheCameraFirst) {
  MakeCaps(kPciCard);
  mMicroStatus[2] = kSlotAcquiring;
  int low = 0, high = 0;
  EXPECT_EQ(GetRangeForTest(&low, &high), STATUS_ACQUIRING);
  EXPECT_EQ(StatusPolls(), 1);
  EXPECT_EQ(acted.actions, 0);
  // The acquisition has ended but nobody asked yet: the rule refreshes the
  // state and the call goes on.
  CameraAcquiring(false);
  EXPECT_EQ(GetRangeForTest(&low, &high), STATUS_SUCCESS);
  EXPECT_EQ(mMicroStatus[2], kSlotIdle);
  EXPECT_EQ(low, -100);
}

TEST_F(CallFrameTest, TolerantAcquiringRuleLetsTalkingControllersGoOn) {
  MakeCaps(kPciCard);  // has the facility; its controller cannot talk while it acquires
  mMicroStatus[2] = kSlotAcquiring;
  EXPECT_EQ(SetFanModeForTest(1), STATUS_ACQUIRING);
  EXPECT_EQ(acted.actions, 0);
  // A camera with the facility too, whose controller can talk while it
  // acquires; asked, it would answer that no series runs.
  MakeCaps(kBrevan);
  ASSERT_TRUE(micro->CanTalkWhilstAcquiring());
  EXPECT_EQ(SetFanModeForTest(1), STATUS_SUCCESS);
  EXPECT_EQ(acted.fanMode, 1);
  EXPECT_EQ(mMicroStatus[2], kSlotAcquiring) << "the tolerant rule does not refresh the state";
  EXPECT_EQ(StatusPolls(), 0);
}

TEST_F(CallFrameTest, CapabilityRefusalsAndAbsentCapabilityObject) {
  // No capability object: one call skips the check, the other is refused.
  int low = 0, high = 0;
  EXPECT_EQ(SetFanModeForTest(1), STATUS_SUCCESS);
  EXPECT_EQ(GetRangeForTest(&low, &high), STATUS_UNSUPPORTED);
  EXPECT_EQ(acted.actions, 1);

  // A camera without the facility: each call answers its predicate's code.
  MakeCaps(kOstrel);
  ASSERT_FALSE(HasFacility(*gblpCameraCaps[2]));
  acted = Acted{};
  EXPECT_EQ(SetFanModeForTest(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetRangeForTest(&low, &high), STATUS_UNAVAILABLE);
  EXPECT_EQ(acted.actions, 0);
}

TEST_F(CallFrameTest, TheCallsOwnOrderDecidesBetweenRefusals) {
  MakeCaps(kOstrel);  // lacks the facility
  struct Case {
    const char* name;
    int state;
    std::function<unsigned int()> call;
    unsigned int expected;
  };
  int value = 1;
  const std::vector<Case> cases = {
      {"capability before the parameter", kSlotIdle, [] { return SetFanModeForTest(9); }, STATUS_UNSUPPORTED},
      {"parameter before the capability", kSlotIdle, [&] { return GetRangeForTest(&value, nullptr); },
       STATUS_PARAM2_INVALID},
      {"two null outputs: the first decides", kSlotIdle, [] { return GetRangeForTest(nullptr, nullptr); },
       STATUS_PARAM1_INVALID},
      {"slot state before the parameter", kSlotNotInitialised, [] { return SetFanModeForTest(9); },
       STATUS_NOT_INITIALISED},
      {"parameters before the slot state", kSlotNotInitialised, [] { return SetDirectoryForTest(nullptr, nullptr); },
       STATUS_PARAM1_INVALID},
      {"a pointer's target is read only once it passed", kSlotIdle, [] { return SetDirectoryForTest("/d", nullptr); },
       STATUS_PARAM2_INVALID},
      {"the target's range", kSlotIdle,
       [] {
         int depth = 0;
         return SetDirectoryForTest("/d", &depth);
       },
       STATUS_PARAM2_INVALID},
      {"slot state after the parameters", kSlotNotInitialised,
       [] {
         int depth = 1;
         return SetDirectoryForTest("/d", &depth);
       },
       STATUS_NOT_INITIALISED},
  };
  for (const Case& c : cases) {
    mMicroStatus[2] = c.state;
    EXPECT_EQ(c.call(), c.expected) << c.name;
  }
  EXPECT_EQ(acted.actions, 0) << "a refused call acts on nothing";
  EXPECT_EQ(value, 1);
}

TEST_F(CallFrameTest, ExceptionsAreAnsweredWithACodeAndLogged) {
  struct Case {
    const char* name;
    std::function<unsigned int()> call;
    unsigned int expected;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"standard exception in the action", [] { return ThrowingCallForTest(1); }, STATUS_GENERAL_ERROR,
       "controller reply out of range"},
      {"exception of another type", [] { return ThrowingCallForTest(2); }, STATUS_GENERAL_ERROR, "unknown type"},
      {"library exception from a container", [] { return ThrowingCallForTest(3); }, STATUS_GENERAL_ERROR,
       "Exception caught: vector"},
      {"the call's own code for exceptions", [] { return RecordSetterForTest(5); }, STATUS_PARAM1_INVALID,
       "record refuses the value"},
      {"exception in a check",
       [] {
         throwInCapability = true;
         return SetFanModeForTest(1);
       },
       STATUS_GENERAL_ERROR, "capability object in a bad state"},
  };
  MakeCaps(kPciCard);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenLog(KelvoLog::info);  // the default severity takes errors
    EXPECT_EQ(c.call(), c.expected);
    std::string log = LogText();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_NE(log.find("error"), std::string::npos) << log;
    EXPECT_NE(log.find("answered with status " + std::to_string(c.expected)), std::string::npos) << log;
  }
  EXPECT_EQ(acted.fanMode, -1) << "the check that threw let nothing act";
  EXPECT_EQ(RecordSetterForTest(2), STATUS_SUCCESS);

  // The controller lock was released on the way out: another thread takes it.
  bool taken = false;
  std::thread other([&] {
    TControllerLock lock;
    taken = true;
  });
  other.join();
  EXPECT_TRUE(taken);
}

TEST_F(CallFrameTest, ControllerLockMayBeTakenAgainByANestedCall) {
  MakeCaps(kPciCard);
  EXPECT_EQ(OuterCallForTest(), STATUS_SUCCESS);
  EXPECT_EQ(acted.fanMode, 1);
}

TEST_F(CallFrameTest, TraceLinesReachTheLogOnlyAtDebugSeverity) {
  MakeCaps(kPciCard);
  int low = 0;
  // Default severity: formatted on every call, written never.
  EXPECT_EQ(GetRangeForTest(&low, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_STREQ(nullptr, std::strstr(LogText().c_str(), "Params:"));
  EXPECT_STREQ(nullptr, std::strstr(LogText().c_str(), "Result:"));

  OpenLog(KelvoLog::debug);
  EXPECT_EQ(GetRangeForTest(&low, nullptr), STATUS_PARAM2_INVALID);
  std::string log = LogText();
  // A null output pointer is traced by address on entry and as 0 on exit.
  EXPECT_NE(log.find("Params: pi_mintemp[0x"), std::string::npos) << log;
  EXPECT_NE(log.find("pi_maxtemp[(nil) ]"), std::string::npos) << log;
  EXPECT_NE(log.find("Result: ui ret[ 20067 ]  min[ 0 ]  max[ 0 ]"), std::string::npos) << log;
  // Each record carries the call's full signature and is one line.
  EXPECT_NE(log.find("GetRangeForTest(int"), std::string::npos) << log;
  size_t lines = 0;
  for (char ch : log) lines += ch == '\n';
  EXPECT_EQ(lines, 2u) << log;

  // A call without parameters writes only its result line (the nested call
  // writes its own two).
  OpenLog(KelvoLog::verbose);
  EXPECT_EQ(OuterCallForTest(), STATUS_SUCCESS);
  log = LogText();
  size_t outer = log.find("OuterCallForTest()");
  ASSERT_NE(outer, std::string::npos) << log;
  EXPECT_EQ(log.find("OuterCallForTest()", outer + 1), std::string::npos) << log;
  EXPECT_LT(log.find("Result: ui ret[ 20002 ]", outer), log.find('\n', outer)) << log;
  EXPECT_NE(log.find("Params: mode[ 1 ]"), std::string::npos) << log;
}

TEST_F(CallFrameTest, TraceTextLosesNewlinesAndIsCutAtTheBuffer) {
  OpenLog(KelvoLog::debug);
  int depth = 2;
  EXPECT_EQ(SetDirectoryForTest("/data/cam\n", &depth), STATUS_SUCCESS);
  EXPECT_EQ(acted.directory, "/data/cam\n") << "the call uses its argument as given";
  std::string log = LogText();
  EXPECT_NE(log.find("Params: dir[ /data/cam ]  depth[0x"), std::string::npos) << log;

  // A text longer than the trace buffer: the trace is cut, the call is not.
  OpenLog(KelvoLog::debug);
  std::string longText = "/" + std::string(300, 'k') + "/tail";
  EXPECT_EQ(SetDirectoryForTest(longText.c_str(), &depth), STATUS_SUCCESS);
  EXPECT_EQ(acted.directory, longText);
  log = LogText();
  const std::string shown = "Params: dir[ /" + std::string(TCallFrame::kTraceLength - 1 - 14, 'k');
  EXPECT_NE(log.find(shown + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("/tail"), std::string::npos);
}

TEST_F(CallFrameTest, ControllerStepsHandOverOnlyTheControllerTheChecksWereMadeFor) {
  struct Case {
    const char* name;
    std::function<void()> before;   // before the controller check
    std::function<void()> between;  // between the check and the action
    unsigned int expected;
    const Micro* checked;
    const Micro* acted;
  };
  const Micro* mine = micro.get();
  const std::vector<Case> cases = {
      {"the slot stays up", nullptr, nullptr, STATUS_SUCCESS, mine, mine},
      {"shut down before the check", ShutDownSlot, nullptr, STATUS_NOT_INITIALISED, nullptr, nullptr},
      {"shut down before the action", nullptr, ShutDownSlot, STATUS_NOT_INITIALISED, mine, nullptr},
      {"shut down and brought up with another controller", nullptr,
       [this] {
         ShutDownSlot();
         BringUpSlot(other.get());
       },
       STATUS_NOT_INITIALISED, mine, nullptr},
      // A new controller may sit where the old one was: the shut-down is
      // still seen.
      {"shut down and brought up with an object at the same address", nullptr,
       [this] {
         ShutDownSlot();
         BringUpSlot(micro.get());
       },
       STATUS_NOT_INITIALISED, mine, nullptr},
      {"an initialised slot without a controller", [] { microProcessor[2] = nullptr; }, nullptr,
       STATUS_NOT_INITIALISED, nullptr, nullptr},
      {"another slot made current meanwhile",
       [this] {
         microProcessor[5] = other.get();
         mMicroStatus[5] = kSlotIdle;
         PCICardNum = 5;
       },
       nullptr, STATUS_SUCCESS, mine, mine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    MakeCaps(kPciCard);
    beforeCheck = c.before;
    beforeAction = c.between;
    EXPECT_EQ(ControllerCallForTest(), c.expected);
    EXPECT_EQ(handed.checked, c.checked);
    EXPECT_EQ(handed.controller, c.acted);
  }
}

TEST_F(CallFrameTest, CapabilityStepsHandOverOnlyTheObjectTheChecksWereMadeFor) {
  MakeCaps(kPciCard);
  const TCameraCapabilities* caps = gblpCameraCaps[2];
  EXPECT_EQ(CapabilitiesCallForTest(), STATUS_SUCCESS);
  EXPECT_EQ(handed.caps, caps);

  // The check no longer skips once the slot was shut down: the object it
  // would have skipped was deleted, not absent.
  handed = Handed{};
  beforeCheck = ShutDownSlot;
  EXPECT_EQ(CapabilitiesCallForTest(), STATUS_NOT_INITIALISED);
  EXPECT_EQ(handed.caps, nullptr);

  // A new object after a shut-down and bring-up is not the checked one.
  Restart();
  MakeCaps(kPciCard);
  beforeAction = [this] {
    ShutDownSlot();
    BringUpSlot(other.get());
  };
  EXPECT_EQ(CapabilitiesCallForTest(), STATUS_NOT_INITIALISED);
  EXPECT_EQ(handed.caps, nullptr);

  // Without any object and without a shut-down, the check keeps its rule
  // and the action has nothing to act on.
  Restart();
  EXPECT_EQ(CapabilitiesCallForTest(), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetFanModeForTest(1), STATUS_SUCCESS);
}

TEST_F(CallFrameTest, ANamedSlotIsCheckedWhateverSlotIsCurrent) {
  // Slot 2 stays current, idle, with a capability object; slot 5 is named.
  MakeCaps(kPciCard);
  microProcessor[5] = other.get();
  struct Case {
    const char* name;
    int slot;
    int state;
    unsigned int expected;
    int asked;  // the acquiring test
  };
  const Case cases[] = {
      {"not initialised", 5, kSlotNotInitialised, STATUS_NOT_INITIALISED, 0},
      {"failed", 5, kSlotInitialisingOrFailed, STATUS_CAMERA_NOT_RESPONDING, 0},
      // Not acquiring: the acquiring test is not asked.
      {"idle, no capability object", 5, kSlotIdle, STATUS_UNSUPPORTED, 0},
      {"acquiring", 5, kSlotAcquiring, STATUS_ACQUIRING, 1},
      {"below the slots", -1, kSlotIdle, STATUS_NOT_INITIALISED, 0},
      {"past the slots", kMaxCameraSlots, kSlotIdle, STATUS_NOT_INITIALISED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    acquiringAsked = 0;
    mMicroStatus[5] = c.state;
    EXPECT_EQ(SlotCallForTest(c.slot), c.expected);
    EXPECT_EQ(acquiringAsked, c.asked);
  }
  // The current slot answers for itself: idle, its capability object
  // refuses.
  EXPECT_EQ(SlotCallForTest(2), STATUS_UNAVAILABLE);
  EXPECT_EQ(acquiringAsked, 0);
}

}  // namespace
