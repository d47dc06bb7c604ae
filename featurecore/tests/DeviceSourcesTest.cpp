// The core's side of the device libraries, without loading any: the adapter
// over the older pair, file names, the device list and the system device.
#include "DeviceSources/TDeviceFactory.h"
#include "DeviceSources/TDeviceLoader.h"
#include "DeviceSources/TGetDestroyAPIDeviceSource.h"
#include "Library/AllDevices.h"
#include "SystemDevice/TSystemDevice.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Events of both sides in the order they happen.
std::vector<std::string> gEvents;

// Plays the older get-and-destroy pair. Destroying only logs an event and frees nothing, because
// the devices live in the pool and are named by their position in it.
class FakeLibrary : public IDeviceFactory {
 public:
  explicit FakeLibrary(int devices) : mDevices(devices) {}
  TKTDevice* GetDevice() override {
    // Counted before the test for exhaustion, so the call that returns null is included.
    ++getCalls;
    if (mHandedOut >= mDevices) return nullptr;
    return &mPool[mHandedOut++];
  }
  void DestroyDevice(TKTDevice* device) override { gEvents.push_back("destroy " + Name(device)); }
  DeviceSource* GetDeviceSource() override { return nullptr; }
  std::string Name(TKTDevice* device) const {
    // Subtracting the start of the pool gives the index, which is valid only for devices this
    // library handed out.
    return std::to_string(static_cast<TEmptyDevice*>(device) - mPool);
  }
  int getCalls = 0;

 private:
  // The pool holds five, so the constructor must not be given a larger count.
  TEmptyDevice mPool[5];
  int mDevices;
  int mHandedOut = 0;
};

// Keeps a reference to the library for naming devices, so the library must outlive the listener.
class EventListener : public DeviceListener {
 public:
  explicit EventListener(FakeLibrary& library) : mLibrary(library) {}
  void NewDevice(TKTDevice* device) override { gEvents.push_back("new " + mLibrary.Name(device)); }
  void DeviceRemoved(TKTDevice* device) override {
    gEvents.push_back("removed " + mLibrary.Name(device));
  }

 private:
  FakeLibrary& mLibrary;
};

TEST(TGetDestroyAPIDeviceSource, TakesDevicesUpToTheMaximum) {
  const struct {
    int maximum;
    int devices;
    int calls;
  } cases[] = {{1, 1, 1}, {2, 2, 2}, {5, 5, 5}, {INT_MAX, 5, 6}, {0, 0, 0}};
  for (const auto& c : cases) {
    gEvents.clear();
    FakeLibrary library(5);
    EventListener listener(library);
    TGetDestroyAPIDeviceSource source(&library, c.maximum);
    source.Register(&listener);
    EXPECT_EQ(c.devices, static_cast<int>(gEvents.size())) << c.maximum;
    EXPECT_EQ(c.calls, library.getCalls) << c.maximum;
  }
}

TEST(TGetDestroyAPIDeviceSource, DisconnectReportsThenDestroysEachInOrder) {
  gEvents.clear();
  FakeLibrary library(3);
  EventListener listener(library);
  TGetDestroyAPIDeviceSource source(&library, INT_MAX);
  source.Register(&listener);
  source.Disconnect(&listener);
  // Each device is reported as removed before it is destroyed, so the listener never hears of a
  // device that is already gone. Each pair is completed before the next device is touched.
  const std::vector<std::string> expected = {"new 0",     "new 1",     "new 2",
                                             "removed 0", "destroy 0", "removed 1",
                                             "destroy 1", "removed 2", "destroy 2"};
  EXPECT_EQ(expected, gEvents);
  EXPECT_EQ(nullptr, source.GetSystemDevice()->GetFeature(L"DeviceCount"));
}

TEST(TDeviceLoader, FileNameIsCutToItsBuffer) {
  char buffer[128];
  TDeviceLoader::createLibName("halvik", buffer);
  EXPECT_STREQ("libktdevhalvik.so", buffer);
  // 8 + 116 = 124 characters still take the suffix; one more loses it, and
  // the text never passes 127 characters.
  TDeviceLoader::createLibName(std::string(116, 'a').c_str(), buffer);
  // The 124 characters before the suffix and the 3 of ".so" fill the buffer exactly, with the last
  // of its 128 places left for the terminator.
  EXPECT_EQ(127u, std::strlen(buffer));
  TDeviceLoader::createLibName(std::string(117, 'a').c_str(), buffer);
  // 8 + 117 = 125: the suffix no longer fits and is dropped whole, not written in part.
  EXPECT_EQ(125u, std::strlen(buffer));
  EXPECT_EQ(nullptr, std::strstr(buffer, ".so"));
  TDeviceLoader::createLibName(std::string(400, 'a').c_str(), buffer);
  EXPECT_EQ(127u, std::strlen(buffer));
}

TEST(TDeviceFactory, MissingLibraryGetsAnAdapterWithNoDevices) {
  TDeviceFactory factory;
  DeviceSourceRecord* record = factory.Create("NoSuchLib", 3);
  // The record keeps the name in lower case, although it was asked for in mixed case.
  EXPECT_EQ(L"nosuchlib", record->name);
  EXPECT_TRUE(record->owned);
  // A library that cannot be loaded is not an error here: the record is still complete, and its
  // source simply reports no device when a listener registers.
  EXPECT_FALSE(static_cast<TDeviceLoader*>(record->loader)->IsLoaded());
  FakeLibrary unused(0);
  EventListener listener(unused);
  gEvents.clear();
  record->source->Register(&listener);
  EXPECT_TRUE(gEvents.empty());
  // The source, the loader and the record are separate objects, and the test releases each of
  // them.
  delete record->source;
  delete record->loader;
  delete record;
}

TEST(AllDevices, FindsTheNthEntryOfALibrary) {
  // Only the names matter to the searches, so the records carry no loader or source.
  DeviceSourceRecord a{nullptr, nullptr, L"halvik", false};
  DeviceSourceRecord b{nullptr, nullptr, L"noctra", false};
  TEmptyDevice devices[4];
  AllDevices list;
  list.NewDevice(&devices[0], &a);
  list.NewDevice(&devices[1], &b);
  list.NewDevice(&devices[2], &a);
  list.NewDevice(&devices[3], &b);
  // The index counts only entries of the named library: the halvik ones are devices 0 and 2, so
  // index 1 is device 2.
  EXPECT_EQ(&devices[2], list.Find(L"halvik", 1).device);
  EXPECT_EQ(&devices[3], list.Find(L"noctra", 1).device);
  EXPECT_EQ(&devices[1], list.Find(L"", 1).device);
  EXPECT_TRUE(list.IsNotFound(list.Find(L"halvik", 2)));
  EXPECT_TRUE(list.IsNotFound(list.Find(L"", -1)));
  // The comparison is case-sensitive, so the caller has to pass the name in the case the record
  // stores.
  EXPECT_TRUE(list.IsNotFound(list.Find(L"Halvik", 0)));
  // A removal of a device not listed changes nothing; a listed one shifts
  // the later entries down.
  TEmptyDevice stranger;
  list.DeviceRemoved(&stranger);
  EXPECT_EQ(4, list.Count());
  list.DeviceRemoved(&devices[0]);
  // Devices 1, 2 and 3 remain, so position 2 now holds device 3.
  EXPECT_EQ(&devices[3], list.Find(L"", 2).device);
  EXPECT_EQ(1, list.CountOf(L"halvik"));
}

TEST(AllDevices, RefusesToFinaliseWithAnOpenEntry) {
  DeviceSourceRecord a{nullptr, nullptr, L"halvik", false};
  TEmptyDevice device;
  AllDevices list;
  list.NewDevice(&device, &a);
  EXPECT_NO_THROW(list.ValidateNoOpenConnections());
  // Find returns the list's own entry and not a copy, so this assignment is what the next
  // validation sees.
  list.Find(L"", 0).openCount = 1;
  try {
    list.ValidateNoOpenConnections();
    FAIL() << "no exception";
  } catch (const TKTCoreException& error) {
    EXPECT_STREQ("Error - Camera devices still opened whilst trying to finalize library",
                 error.what());
  }
}

TEST(TSystemDevice, CountsWhatTheListHoldsWhenAsked) {
  int devices = 3;
  // The lambda captures the variable by reference, so the later change to 4 is visible without
  // telling the system device.
  TSystemDevice system([&devices]() { return devices; });
  TIntegerFeature* count = system.GetIntegerFeature(L"DeviceCount");
  int64_t value = 0, minimum = 0, maximum = 0;
  count->CheckAndGet(value);
  count->CheckAndGetMin(minimum);
  count->CheckAndGetMax(maximum);
  EXPECT_EQ(3, value);
  // Minimum and maximum follow the current count, leaving the value as the only one in range.
  EXPECT_EQ(3, minimum);
  EXPECT_EQ(3, maximum);
  devices = 4;
  count->CheckAndGet(value);
  EXPECT_EQ(4, value);
  // Without the debug-log library the debug features are not implemented.
  EXPECT_FALSE(system.GetFeature(L"DebugLevel")->IsImplemented());
  // Setting an unimplemented feature is refused with result 2.
  EXPECT_EQ(2, system.GetEnumeratedFeature(L"DebugLevel")->CheckAndSet(1));
  EXPECT_EQ(nullptr, system.GetDataSource());
  EXPECT_EQ(nullptr, system.GetFloatFeature(L"DeviceCount"));
}

}  // namespace
