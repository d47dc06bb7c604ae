// The core's exported calls against the simulated device libraries: halvik
// (newer interface), morbel, quenza and noctra (older pair), and the
// stand-in debug-log library on the search path. Every test is a process of
// its own, so handles start at 102 in each.
#include "DeviceLibraryProbe.h"
#include "RavloxProbe.h"
#include "ktcore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Devices in list order at start: halvik's two, then five, one and two of the
// older libraries.
const std::vector<std::wstring> START_SERIALS = {
    L"HALVIK-1", L"HALVIK-2", L"MORBEL-1", L"MORBEL-2", L"MORBEL-3",
    L"MORBEL-4", L"MORBEL-5", L"QUENZA-1", L"NOCTRA-1", L"NOCTRA-2"};

// Reads the count through the core's system device. It gives -1 when the library is not
// initialised, which differs from a running library with no devices.
int64_t DeviceCount() {
  TKTDevice* system = HandleToDevice(KT_SYSTEM_HANDLE, L"DeviceCount");
  if (system == nullptr) return -1;
  int64_t count = -1;
  system->GetIntegerFeature(L"DeviceCount")->CheckAndGet(count);
  return count;
}

// The marker for a handle without a device cannot be confused with a serial number or with an
// empty string from a failed read.
std::wstring SerialOf(int handle) {
  TKTDevice* device = HandleToDevice(handle, L"SerialNumber");
  if (device == nullptr) return L"<none>";
  std::wstring serial;
  device->GetStringFeature(L"SerialNumber")->CheckAndGet(serial);
  return serial;
}

// Compares whole messages, so the expected text must include its newline.
int CountMessages(const std::string& text) {
  int count = 0;
  for (const std::string& message : RavloxProbe().Messages()) {
    if (message == text) ++count;
  }
  return count;
}

// One call of the callback. The name is copied into a string, so the record does not depend on how
// long the caller's pointer stays valid.
struct Call {
  int handle;
  std::wstring feature;
  void* context;
};
// Filled by Record in the order of the calls. Registering already calls the function once, so
// tests clear this before the step they want to count.
std::vector<Call> gCalls;

int Record(int handle, const wchar_t* feature, void* context) {
  gCalls.push_back(Call{handle, feature, context});
  return 0;
}

// Starts the library for each test and takes it down again whatever state the test left: handles
// opened several times, nested initialises or a library already finalised.
class CoreLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    ASSERT_EQ(KT_SUCCESS, KT_InitialiseLibrary());
  }
  // Handles go first, because finalising fails while a device is open. An entry may be open more
  // than once, so each is closed until the close fails; one that the test already closed fails at
  // once.
  void TearDown() override {
    for (int handle : mOpened) {
      while (KT_Close(handle) == KT_SUCCESS) {
      }
    }
    // Each initialise needs its own finalise. The system device disappears with the last one,
    // which makes it the sign to stop.
    while (HandleToDevice(KT_SYSTEM_HANDLE, L"DeviceCount") != nullptr) {
      ASSERT_EQ(KT_SUCCESS, KT_FinaliseLibrary());
    }
  }
  // Every opening is noted for TearDown, including repeated ones that return the same handle.
  int Open(int index) {
    int handle = 0;
    EXPECT_EQ(KT_SUCCESS, KT_Open(index, &handle));
    mOpened.push_back(handle);
    return handle;
  }
  std::vector<int> mOpened;
};

// Index -1 gives the system handle even before the start, but no device stands behind it yet, so a
// registration on it is refused as an invalid handle. Failed opens write KT_NO_HANDLE over what
// the variable held.
TEST(CoreLibraryUninitialised, OnlyTheSystemHandleIsHandedOut) {
  int handle = 0;
  EXPECT_EQ(KT_SUCCESS, KT_Open(-1, &handle));
  EXPECT_EQ(KT_SYSTEM_HANDLE, handle);
  EXPECT_EQ(KT_ERR_OUT_OF_RANGE, KT_Open(0, &handle));
  EXPECT_EQ(KT_NO_HANDLE, handle);
  EXPECT_EQ(KT_ERR_DEVICENOTFOUND, KT_OpenDevice(L"index:0", &handle));
  EXPECT_EQ(nullptr, HandleToDevice(KT_SYSTEM_HANDLE, L"DeviceCount"));
  EXPECT_EQ(KT_ERR_INVALID_HANDLE, KT_RegisterFeatureCallback(1, L"DeviceCount", Record, nullptr));
  EXPECT_EQ(KT_ERR_NULL_HANDLE, KT_Open(-1, nullptr));
}

TEST(CoreLibraryUninitialised, UnbalancedFinaliseIsLoggedAndHarmless) {
  // Nothing has been initialised in this process, so the log is opened here; otherwise the message
  // about the unbalanced call could not be recorded.
  TKelvoLibDebugOutput::Open();
  RavloxProbe keepsLogLibraryLoaded;
  EXPECT_EQ(KT_SUCCESS, KT_FinaliseLibrary());
  EXPECT_EQ(1, CountMessages("Unbalanced finalise call\n"));
  // The extra finalise must not push the count below zero. One initialise is therefore enough to
  // get all ten devices.
  EXPECT_EQ(KT_SUCCESS, KT_InitialiseLibrary());
  EXPECT_EQ(10, DeviceCount());
  EXPECT_EQ(KT_SUCCESS, KT_FinaliseLibrary());
}

TEST_F(CoreLibrary, ListsDevicesOfBothInterfacesInTableOrder) {
  ASSERT_EQ(10, DeviceCount());
  // Opens every position in turn, which checks the order of the list and not just its length.
  for (int index = 0; index < 10; ++index) {
    EXPECT_EQ(START_SERIALS[index], SerialOf(Open(index))) << index;
  }
  // The older pair is asked until it has no more or the maximum is taken.
  EXPECT_EQ(6, DeviceLibraryProbe("morbel").Count("KtDevSimGetDeviceCalls"));
  // Morbel is asked six times for five devices, the last call finding no more. Quenza's one call
  // for one device shows the other way to stop, at the maximum.
  EXPECT_EQ(1, DeviceLibraryProbe("quenza").Count("KtDevSimGetDeviceCalls"));
  // A device source export that answers null is the same as none.
  EXPECT_EQ(2, DeviceLibraryProbe("noctra").Count("KtDevSimGetDeviceCalls"));
  // Found devices are logged per library under its name in the plural, and once in total.
  EXPECT_EQ(1, CountMessages("Number of halviks found 2\n"));
  EXPECT_EQ(1, CountMessages("Number of noctras found 2\n"));
  EXPECT_EQ(1, CountMessages("Number of Devices Found: 10\n"));
}

// Follows the numbering through: the first two devices get 102 and 103, reopening after the last
// close gives 104, and the next start goes on with 105. An old handle therefore cannot come to
// mean another device.
TEST_F(CoreLibrary, HandlesCountUpAndAreNeverReused) {
  EXPECT_EQ(102, Open(0));
  EXPECT_EQ(103, Open(1));
  // Opening again shares the handle and needs a close of its own.
  EXPECT_EQ(102, Open(0));
  // The device was opened twice, so this close leaves it usable. The second one ends the handle,
  // and a third fails.
  EXPECT_EQ(KT_SUCCESS, KT_Close(102));
  EXPECT_EQ(L"HALVIK-1", SerialOf(102));
  EXPECT_EQ(KT_SUCCESS, KT_Close(102));
  EXPECT_EQ(nullptr, HandleToDevice(102, L"SerialNumber"));
  EXPECT_EQ(KT_ERR_NOT_OPEN, KT_Close(102));
  EXPECT_EQ(104, Open(0));
  EXPECT_EQ(KT_SUCCESS, KT_Close(104));
  EXPECT_EQ(KT_SUCCESS, KT_Close(103));
  // Not even a new start of the library hands out an old handle.
  ASSERT_EQ(KT_SUCCESS, KT_FinaliseLibrary());
  ASSERT_EQ(KT_SUCCESS, KT_InitialiseLibrary());
  EXPECT_EQ(105, Open(0));
}

TEST_F(CoreLibrary, RefusesPositionsOutsideTheList) {
  int handle = 0;
  // Ten devices occupy 0 to 9, so 10 is the first position past the end.
  EXPECT_EQ(KT_ERR_OUT_OF_RANGE, KT_Open(10, &handle));
  EXPECT_EQ(KT_NO_HANDLE, handle);
  handle = 0;
  // As -1 stands for the system, -2 is the first negative index refused, and with a different code
  // than a position past the end.
  EXPECT_EQ(KT_ERR_DEVICENOTFOUND, KT_Open(-2, &handle));
  EXPECT_EQ(KT_NO_HANDLE, handle);
  EXPECT_EQ(KT_ERR_NULL_HANDLE, KT_Open(0, nullptr));
  EXPECT_EQ(KT_ERR_NULL_HANDLE, KT_OpenDevice(L"", nullptr));
}

TEST_F(CoreLibrary, OpensByDescription) {
  // Keys and library names match in any case and with spaces around them. With a library named,
  // the index counts within that library, so morbel with 2 is MORBEL-3; without one it counts
  // through the whole list, so 3 is MORBEL-2. A missing or unreadable index means 0, and an
  // unknown key such as colour is skipped.
  const std::vector<std::tuple<const wchar_t*, const wchar_t*>> opened = {
      {L"Index : 1 , Library : Halvik", L"HALVIK-2"},
      {L"index:1,library:halvik", L"HALVIK-2"},
      {nullptr, L"HALVIK-1"},
      {L"", L"HALVIK-1"},
      {L"Library : Noctra", L"NOCTRA-1"},
      {L"library:morbel,index:2", L"MORBEL-3"},
      {L"index:x,library:quenza", L"QUENZA-1"},
      {L"index:3", L"MORBEL-2"},
      {L"colour:red,index:9", L"NOCTRA-2"},
  };
  for (const auto& [description, serial] : opened) {
    int handle = 0;
    // Streaming a null wide string is avoided by printing a word in its place, since null is one
    // of the descriptions tried.
    ASSERT_EQ(KT_SUCCESS, KT_OpenDevice(description, &handle)) << (description ? description : L"null");
    EXPECT_EQ(serial, SerialOf(handle));
    EXPECT_EQ(KT_SUCCESS, KT_Close(handle));
  }
  // An index past the devices of the named library fails even if the whole list is longer. Here -1
  // is an ordinary missing position and not the system handle that KT_Open gives for it.
  const std::vector<const wchar_t*> missing = {
      L"index:5,library:noctra", L"index:-1", L"library:nobody", L"index:10",
      // Beyond any int: no position can hold a device there.
      L"index:2147483648", L"index:-2147483649", L"index:99999999999999999999999"};
  for (const wchar_t* description : missing) {
    int handle = 0;
    EXPECT_EQ(KT_ERR_DEVICENOTFOUND, KT_OpenDevice(description, &handle)) << description;
    EXPECT_EQ(KT_NO_HANDLE, handle);
  }
}

TEST_F(CoreLibrary, ReportsDeviceOpenAndCloseFailures) {
  DeviceLibraryProbe morbel("morbel");
  int handle = 0;
  // The simulated library confirms that the result was set. Without that, the failures expected
  // below would have no cause.
  ASSERT_EQ(1, morbel.SetOpenResult(0, 4));
  EXPECT_EQ(KT_ERR_DEVICEINUSE, KT_OpenDevice(L"library:morbel", &handle));
  EXPECT_EQ(KT_NO_HANDLE, handle);
  // The device's own open result decides the code: 4 is reported as in use, 7 as a connection
  // failure.
  morbel.SetOpenResult(0, 7);
  EXPECT_EQ(KT_ERR_CONNECTION, KT_OpenDevice(L"library:morbel", &handle));
  EXPECT_EQ(KT_NO_HANDLE, handle);
  morbel.SetOpenResult(0, 0);
  ASSERT_EQ(KT_SUCCESS, KT_OpenDevice(L"library:morbel", &handle));
  // The two failed openings used up no number, so the first success still gets the first handle.
  EXPECT_EQ(102, handle);
  // A failed close still closes the entry.
  morbel.SetCloseResult(0, 5);
  EXPECT_EQ(KT_ERR_CONNECTION, KT_Close(handle));
  // The entry is gone in spite of the error above, so a caller must not repeat a failed close.
  EXPECT_EQ(KT_ERR_NOT_OPEN, KT_Close(handle));
  EXPECT_EQ(nullptr, HandleToDevice(handle, L"SerialNumber"));
  // Closing the system handle succeeds although nothing opened it.
  EXPECT_EQ(KT_SUCCESS, KT_Close(KT_SYSTEM_HANDLE));
  EXPECT_EQ(KT_ERR_NOT_OPEN, KT_Close(4711));
  EXPECT_EQ(KT_ERR_NOT_OPEN, KT_Close(KT_NO_HANDLE));
}

TEST_F(CoreLibrary, FinaliseWithAnOpenDeviceTearsNothingDown) {
  int handle = Open(3);
  // Initialised once, so this call would be the last finalise, and the open device makes it fail.
  // List and handle stay usable.
  EXPECT_EQ(KT_ERR_DEVICES_STILL_OPEN, KT_FinaliseLibrary());
  EXPECT_EQ(1, CountMessages("Error - Camera devices still opened whilst trying to finalize library\n"));
  EXPECT_EQ(10, DeviceCount());
  EXPECT_EQ(L"MORBEL-2", SerialOf(handle));
  ASSERT_EQ(KT_SUCCESS, KT_Close(handle));
  // The refused call did not use up the initialise, so one finalise after the close takes the
  // library down.
  EXPECT_EQ(KT_SUCCESS, KT_FinaliseLibrary());
  EXPECT_EQ(nullptr, HandleToDevice(KT_SYSTEM_HANDLE, L"DeviceCount"));
}

TEST_F(CoreLibrary, NestedInitialiseKeepsDevicesAndHandles) {
  int handle = Open(2);
  ASSERT_EQ(KT_SUCCESS, KT_InitialiseLibrary());
  EXPECT_EQ(10, DeviceCount());
  // Still the six calls from the first start: the nested initialise did not search for devices
  // again.
  EXPECT_EQ(6, DeviceLibraryProbe("morbel").Count("KtDevSimGetDeviceCalls"));
  // Succeeds with a device open, because an inner finalise just lowers the count.
  ASSERT_EQ(KT_SUCCESS, KT_FinaliseLibrary());
  EXPECT_EQ(L"MORBEL-1", SerialOf(handle));
  EXPECT_EQ(10, DeviceCount());
}

TEST_F(CoreLibrary, FinaliseDestroysOlderInterfaceDevicesInOrderThenUnloads) {
  {
    // The probe keeps the device library loaded past the finalise, so that its record of destroyed
    // devices can still be read. The scope ends that hold before the last check.
    DeviceLibraryProbe morbel("morbel");
    ASSERT_TRUE(morbel.Loaded());
    ASSERT_EQ(KT_SUCCESS, KT_FinaliseLibrary());
    ASSERT_EQ(5, morbel.Count("KtDevSimDestroyedCount"));
    // The devices must be destroyed in the order they were listed, serials 1 to 5.
    for (int n = 0; n < 5; ++n) EXPECT_EQ(n + 1, morbel.DestroyedSerial(n));
  }
  // Without the probe above nothing holds the library any more, so it is no longer loaded.
  EXPECT_FALSE(DeviceLibraryProbe("morbel").Loaded());
}

TEST_F(CoreLibrary, SystemHandleRoutesLibraryPrefixedNames) {
  // The part before the slash selects a device library's own system device, in any case, as Halvik
  // further down shows. The same prefixed name is then used to look up the feature on that device.
  TKTDevice* halvik = HandleToDevice(KT_SYSTEM_HANDLE, L"HALVIK/DeviceCount");
  ASSERT_NE(nullptr, halvik);
  int64_t count = 0;
  ASSERT_NE(nullptr, halvik->GetIntegerFeature(L"HALVIK/DeviceCount"));
  halvik->GetIntegerFeature(L"HALVIK/DeviceCount")->CheckAndGet(count);
  // Counts halvik's own two devices, not the ten in the core's list.
  EXPECT_EQ(2, count);
  EXPECT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(1, L"Halvik/LibraryVersion", Record, nullptr));
  EXPECT_EQ(KT_SUCCESS, KT_UnregisterFeatureCallback(1, L"Halvik/LibraryVersion", Record, nullptr));
  // An older library's system device has no features; an unknown prefix, or
  // none, reaches the core's own system device.
  EXPECT_EQ(KT_ERR_NOT_IMPLEMENTED, KT_RegisterFeatureCallback(1, L"morbel/DeviceCount", Record, nullptr));
  EXPECT_EQ(KT_ERR_NOT_IMPLEMENTED, KT_RegisterFeatureCallback(1, L"nobody/DeviceCount", Record, nullptr));
  // With an unknown prefix the lookup falls back to the very same device as a name without one.
  EXPECT_EQ(HandleToDevice(KT_SYSTEM_HANDLE, L"DeviceCount"),
            HandleToDevice(KT_SYSTEM_HANDLE, L"nobody/DeviceCount"));
  EXPECT_NE(halvik, HandleToDevice(KT_SYSTEM_HANDLE, L"DeviceCount"));
}

TEST_F(CoreLibrary, DevicesComeAndGoFromTheSourceThread) {
  DeviceLibraryProbe halvik("halvik");
  // The new device is already counted when Plug returns, so the test needs no waiting. It joins at
  // the end of the list, after the older libraries' devices, at position 10.
  ASSERT_EQ(1, halvik.Plug());
  EXPECT_EQ(11, DeviceCount());
  EXPECT_EQ(L"HALVIK-3", SerialOf(Open(10)));
  // Takes away HALVIK-1 at position 0. HALVIK-3, just opened at position 10, is then found at
  // position 9.
  ASSERT_EQ(1, halvik.Unplug(0));
  EXPECT_EQ(10, DeviceCount());
  // Later entries moved down by one.
  EXPECT_EQ(L"HALVIK-2", SerialOf(Open(0)));
  EXPECT_EQ(L"HALVIK-3", SerialOf(Open(9)));
}

TEST_F(CoreLibrary, RemovedOpenDeviceTakesItsCallbacksAlong) {
  DeviceLibraryProbe halvik("halvik");
  int handle = Open(0);
  int other = Open(1);
  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(handle, L"AOIWidth", Record, nullptr));
  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(handle, L"ImageSizeBytes", Record, nullptr));
  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(other, L"AOIWidth", Record, nullptr));
  // Two registrations on the device about to go and one on another, so the removal has to tell
  // them apart.
  ASSERT_EQ(3u, gblFeatureCallbacks.size());

  ASSERT_EQ(1, halvik.Unplug(0));
  // Only the other device's registration is left; nothing points into the
  // freed camera (the address sanitizer watches the rest of the test).
  ASSERT_EQ(1u, gblFeatureCallbacks.size());
  EXPECT_EQ(other, gblFeatureCallbacks.front()->GetHandle());
  // The removal ended the handle without a close. Lookup, registration and close now refuse it,
  // while unregistering succeeds with nothing left to remove.
  EXPECT_EQ(nullptr, HandleToDevice(handle, L"AOIWidth"));
  EXPECT_EQ(KT_ERR_INVALID_HANDLE, KT_RegisterFeatureCallback(handle, L"AOIWidth", Record, nullptr));
  EXPECT_EQ(KT_ERR_NOT_OPEN, KT_Close(handle));
  EXPECT_EQ(KT_SUCCESS, KT_UnregisterFeatureCallback(handle, L"AOIWidth", Record, nullptr));
  EXPECT_EQ(9, DeviceCount());

  // Registering already called the function, so the records are cleared before checking that the
  // surviving registration still works.
  gCalls.clear();
  HandleToDevice(other, L"AOIWidth")->GetIntegerFeature(L"AOIWidth")->CheckAndSet(100);
  ASSERT_EQ(1u, gCalls.size());
  EXPECT_EQ(other, gCalls[0].handle);
}

// A call running on a device holds it until it returns: the source's report
// of the device's removal waits for it (the device is destroyed after the
// report). A wait for data without time limit, the core's own, ends with
// nothing taken when its device goes, so the removal goes on.
TEST_F(CoreLibrary, RemovalEndsAWaitWithoutLimitOnTheDevice) {
  DeviceLibraryProbe halvik("halvik");
  const int handle = Open(0);
  // With the device not doing the waiting itself, the wait runs in the core.
  ASSERT_EQ(1, halvik.SetHandlesWait(0, false));
  std::atomic<bool> calling{false};
  int waitResult = KT_SUCCESS;
  std::thread waiter([&] {
    unsigned char* buffer = nullptr;
    int size = 0;
    // Set just before the call, so the main thread knows that the waiter has started, though not
    // that it is already waiting.
    calling = true;
    waitResult = KT_WaitBuffer(handle, &buffer, &size, KT_INFINITE);
  });
  while (!calling) std::this_thread::yield();
  // Nothing tells when the call has begun to wait: it gets a moment, and the
  // removal may still come before the call found the device.
  const auto moment = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  while (std::chrono::steady_clock::now() < moment) std::this_thread::yield();
  // Returns only once the running call has let go of the device. If the removal did not end the
  // wait, the test would hang here.
  EXPECT_EQ(1, halvik.Unplug(0));
  waiter.join();
  // No data is the answer when the wait had begun, and an invalid handle when the removal came
  // before the lookup. Both are correct, since the timing is not fixed.
  EXPECT_TRUE(waitResult == KT_ERR_NO_DATA || waitResult == KT_ERR_INVALID_HANDLE) << waitResult;
  EXPECT_EQ(9, DeviceCount());
}

// Lookups on other threads race closes, openings again and finally the
// device's removal: each call either runs on the device or finds no handle.
TEST_F(CoreLibrary, CallsRacingClosesAndRemovalFindTheDeviceOrNoHandle) {
  DeviceLibraryProbe halvik("halvik");
  // Shared with the callers, which may read a handle just before it is closed. Because numbers are
  // not reused, such a stale handle fails and does not reach a later opening.
  std::atomic<int> current{Open(0)};
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> callers;
  for (int n = 0; n < 3; ++n) {
    callers.emplace_back([&] {
      while (!stop) {
        int64_t width = 0;
        const int result = KT_GetInt(current, L"AOIWidth", &width);
        // A success must also deliver a positive width, so a call that succeeds without a value
        // counts as unexpected.
        if (result == KT_SUCCESS && width > 0) {
          ++found;
        } else if (result != KT_ERR_INVALID_HANDLE) {
          ++unexpected;
        }
      }
    });
  }
  // Each round ends one handle and opens the device under a new one while the callers go on.
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(KT_SUCCESS, KT_Close(current));
    current = Open(0);
  }
  while (found == 0) std::this_thread::yield();
  // At least one lookup has succeeded by now, so the race was not run with failures alone. The
  // callers are still running during the removal and are stopped after it.
  EXPECT_EQ(1, halvik.Unplug(0));
  stop = true;
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(0, unexpected);
  int64_t width = 0;
  EXPECT_EQ(KT_ERR_INVALID_HANDLE, KT_GetInt(current, L"AOIWidth", &width));
}

// Adds an open device and its width feature, through which a test triggers notifications without
// going through the exported set call.
class FeatureCallbacks : public CoreLibrary {
 protected:
  void SetUp() override {
    CoreLibrary::SetUp();
    mHandle = Open(0);
    // The feature belongs to the device, so the pointer may be used only while the device exists.
    mWidth = HandleToDevice(mHandle, L"AOIWidth")->GetIntegerFeature(L"AOIWidth");
  }
  int mHandle = 0;
  TIntegerFeature* mWidth = nullptr;
  // Its address serves as a context to recognise; the value is not used.
  int mContext = 0;
};

TEST_F(FeatureCallbacks, RegistrationCallsTheFunctionOnce) {
  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(mHandle, L"AOIWidth", Record, &mContext));
  ASSERT_EQ(1u, gCalls.size());
  EXPECT_EQ(mHandle, gCalls[0].handle);
  EXPECT_EQ(L"AOIWidth", gCalls[0].feature);
  EXPECT_EQ(&mContext, gCalls[0].context);
  // A change of a feature it depends on reaches a dependent feature's callback.
  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(mHandle, L"ImageSizeBytes", Record, nullptr));
  gCalls.clear();
  // The image size depends on the width, so one write calls both callbacks. Their order is left
  // open, and only the names are required to differ.
  ASSERT_EQ(0, mWidth->CheckAndSet(128));
  ASSERT_EQ(2u, gCalls.size());
  EXPECT_NE(gCalls[0].feature, gCalls[1].feature);
}

TEST_F(FeatureCallbacks, DuplicateRegistrationsBothFireAndGoOneAtATime) {
  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(mHandle, L"AOIWidth", Record, &mContext));
  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(mHandle, L"AOIWidth", Record, &mContext));
  gCalls.clear();
  mWidth->CheckAndSet(100);
  EXPECT_EQ(2u, gCalls.size());
  // Takes away one of the two equal registrations, so the next change is reported once.
  ASSERT_EQ(KT_SUCCESS, KT_UnregisterFeatureCallback(mHandle, L"AOIWidth", Record, &mContext));
  gCalls.clear();
  mWidth->CheckAndSet(200);
  EXPECT_EQ(1u, gCalls.size());
  // Another context is another registration.
  EXPECT_EQ(KT_SUCCESS, KT_UnregisterFeatureCallback(mHandle, L"AOIWidth", Record, nullptr));
  // Unregistering with another context succeeded but matched nothing, so the remaining
  // registration is still there.
  EXPECT_EQ(1u, gblFeatureCallbacks.size());
}

TEST_F(FeatureCallbacks, ArgumentsAreCheckedInOrder) {
  // Each row passes the checks before the one it aims at and fails that one. A handle of 0 stands
  // for the fixture's open device.
  const struct {
    int handle;
    const wchar_t* feature;
    FeatureCallback callback;
    int expected;
  } cases[] = {
      {999, nullptr, nullptr, KT_ERR_NULL_FEATURE},
      {999, L"AOIWidth", nullptr, KT_ERR_NULL_EVCALLBACK},
      {999, L"AOIWidth", Record, KT_ERR_INVALID_HANDLE},
      {KT_NO_HANDLE, L"AOIWidth", Record, KT_ERR_INVALID_HANDLE},
      {0, L"NoSuchFeature", Record, KT_ERR_NOT_IMPLEMENTED},
      {0, L"aoiwidth", Record, KT_ERR_NOT_IMPLEMENTED},
  };
  for (const auto& c : cases) {
    // Puts the real handle in the place of 0.
    int handle = c.handle == 0 ? mHandle : c.handle;
    EXPECT_EQ(c.expected, KT_RegisterFeatureCallback(handle, c.feature, c.callback, nullptr))
        << c.handle << " " << (c.feature ? c.feature : L"null");
  }
  // A refused registration must not call the function, not even the one time that a successful one
  // does.
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(KT_ERR_NULL_FEATURE, KT_UnregisterFeatureCallback(mHandle, nullptr, nullptr, nullptr));
  EXPECT_EQ(KT_ERR_NULL_EVCALLBACK, KT_UnregisterFeatureCallback(mHandle, L"AOIWidth", nullptr, nullptr));
  // The handle of an unregistration is not resolved: never opened is fine.
  EXPECT_EQ(KT_SUCCESS, KT_UnregisterFeatureCallback(4242, L"AOIWidth", Record, nullptr));
}

TEST_F(FeatureCallbacks, SpacedNameIsKeptAsWrittenWithOneWarningPerLookup) {
  const std::string warning =
      "Warning :Deprecated feature name, new feature naming conventions does not contain spaces\n";
  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(1, L"Device Count", Record, nullptr));
  EXPECT_EQ(1, CountMessages(warning));
  EXPECT_EQ(L"Device Count", gCalls.at(0).feature);
  // The lookup of the device and of the feature together add one warning, which makes two.
  HandleToDevice(1, L"Device Count")->GetIntegerFeature(L"Device Count");
  EXPECT_EQ(2, CountMessages(warning));
  // Both spellings reach the same feature, but a registration is matched by the name as it was
  // written. This call therefore succeeds and removes nothing.
  EXPECT_EQ(KT_SUCCESS, KT_UnregisterFeatureCallback(1, L"DeviceCount", Record, nullptr));
  EXPECT_EQ(1u, gblFeatureCallbacks.size());
  EXPECT_EQ(KT_SUCCESS, KT_UnregisterFeatureCallback(1, L"Device Count", Record, nullptr));
  EXPECT_TRUE(gblFeatureCallbacks.empty());
}

TEST_F(FeatureCallbacks, CloseRemovesTheRegistrationsOfItsHandleOnly) {
  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(mHandle, L"AOIWidth", Record, nullptr));
  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(mHandle, L"PixelEncoding", Record, nullptr));
  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(1, L"DeviceCount", Record, nullptr));
  // A second opening of the same device, so the first close below must leave the registrations in
  // place.
  int again = Open(0);
  ASSERT_EQ(mHandle, again);
  ASSERT_EQ(KT_SUCCESS, KT_Close(mHandle));
  EXPECT_EQ(3u, gblFeatureCallbacks.size());  // still open once
  ASSERT_EQ(KT_SUCCESS, KT_Close(mHandle));
  ASSERT_EQ(1u, gblFeatureCallbacks.size());
  // The registration left is the one on the system handle, which did not belong to the closed
  // device.
  EXPECT_EQ(1, gblFeatureCallbacks.front()->GetHandle());
  EXPECT_EQ(KT_SUCCESS, KT_UnregisterFeatureCallback(1, L"DeviceCount", Record, nullptr));
}

TEST_F(CoreLibrary, SystemDeviceFeatures) {
  TKTDevice* system = HandleToDevice(KT_SYSTEM_HANDLE, L"SoftwareVersion");
  ASSERT_NE(nullptr, system);
  std::wstring version;
  int maximumLength = 0;
  TStringFeature* software = system->GetStringFeature(L"SoftwareVersion");
  ASSERT_EQ(0, software->CheckAndGet(version));
  EXPECT_EQ(L"3.13.30034.0", version);
  software->GetMaxLength(maximumLength);
  EXPECT_EQ(32, maximumLength);
  EXPECT_EQ(2, software->CheckAndSet(L"9"));  // read-only
  // An older name with a space in it leads to the same feature object.
  EXPECT_EQ(software, system->GetStringFeature(L"Library Version"));

  TIntegerFeature* count = system->GetIntegerFeature(L"DeviceCount");
  int64_t minimum = 0, maximum = 0;
  count->CheckAndGetMin(minimum);
  count->CheckAndGetMax(maximum);
  // The count cannot be chosen, so both limits equal the current number of devices.
  EXPECT_EQ(10, minimum);
  EXPECT_EQ(10, maximum);
  // The value written equals the present one and is still refused, with the integer's code for
  // read-only, 3, where the string above gave 2.
  EXPECT_EQ(3, count->CheckAndSet(10));
  EXPECT_EQ(nullptr, system->GetFeature(L"devicecount"));
  EXPECT_EQ(count, system->GetFeature(L"DeviceCount"));

  TEnumeratedFeature* module = system->GetEnumeratedFeature(L"DebugModule");
  TEnumeratedFeature* level = system->GetEnumeratedFeature(L"DebugLevel");
  ASSERT_TRUE(module->IsImplemented());
  EXPECT_EQ(9, module->Count());
  EXPECT_EQ(7, level->Count());
  EXPECT_EQ(L"ktsys", module->GetString(5));
  // An index one past the last of the nine entries gives an empty string.
  EXPECT_EQ(L"", module->GetString(9));
  EXPECT_EQ(L"", level->GetString(7));
  EXPECT_EQ(L"Level3", level->GetString(6));
  EXPECT_EQ(system->GetFeature(L"Debug Level Enable"), system->GetBooleanFeature(L"DebugLevelEnable"));
}

TEST_F(CoreLibrary, DebugModuleEnableSwitchesTheSelectedCategoryOnly) {
  // All nine categories start enabled, so the single one switched off below stands out.
  for (int level = 0; level < 9; ++level) TKelvoLibDebugOutput::SetFunctionLevelEnabled(level, true);
  TKTDevice* system = HandleToDevice(KT_SYSTEM_HANDLE, L"DebugModule");
  TEnumeratedFeature* module = system->GetEnumeratedFeature(L"DebugModule");
  TBooleanFeature* enable = system->GetBooleanFeature(L"DebugModuleEnable");

  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(1, L"DebugModule", Record, nullptr));
  // The address of the handle list serves just as a second, different context.
  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(1, L"DebugModuleEnable", Record, &mOpened));
  ASSERT_EQ(2u, gCalls.size());
  ASSERT_EQ(0, module->CheckAndSet(std::wstring(L"General")));
  EXPECT_EQ(1, module->CheckAndSet(99));  // refused, and still told
  // Two calls came from registering, one from choosing General and one from the refused 99.
  EXPECT_EQ(4u, gCalls.size());
  ASSERT_EQ(0, enable->CheckAndSet(false));
  EXPECT_EQ(4u, gCalls.size());  // the enable tells nobody

  bool enabled = true;
  enable->CheckAndGet(enabled);
  EXPECT_FALSE(enabled);
  // Asks the log's own setting, so the feature is checked against what the log really uses and not
  // just against its own answer.
  TKelvoLibDebugOutput::GetFunctionLevelEnabled(DFL_General, &enabled);
  EXPECT_FALSE(enabled);
  TKelvoLibDebugOutput::GetFunctionLevelEnabled(DFL_SDK, &enabled);
  EXPECT_TRUE(enabled);
  int selected = -1;
  module->CheckAndGet(selected);
  // The refused 99 left the selection alone, and the index of General is the number of its
  // category.
  EXPECT_EQ(DFL_General, selected);
  KT_UnregisterFeatureCallback(1, L"DebugModule", Record, nullptr);
  KT_UnregisterFeatureCallback(1, L"DebugModuleEnable", Record, &mOpened);
}

}  // namespace
