// A device of configurable features and a configurable data source, put
// straight into the core's device list so that the KT_ calls reach it
// through a real handle.
#ifndef KTCORE_TESTS_FAKEDEVICE_H
#define KTCORE_TESTS_FAKEDEVICE_H

#include "FakeFeatures.h"
#include "Library/AllDevices.h"
#include "ktcore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

// Overrides the checked calls themselves, so a test decides their results directly and the flags
// do not affect them.
class FakeFloat : public FlaggedFeature<TFloatFeature> {
 public:
  double value = 1.5;
  double minimum = -2.0;
  double maximum = 2.0;
  int getResult = 0;
  int setResult = 0;
  int limitResult = 0;
  // The comma operator assigns first and then yields the result, so the limit is written even when
  // limitResult reports a failure.
  int Max(double& out) override { return out = maximum, limitResult; }
  int Min(double& out) override { return out = minimum, limitResult; }
  int CheckAndGet(double& out) override { return out = value, getResult; }
  int CheckAndSet(double v) override {
    // A configured failure leaves the old value in place.
    if (setResult == 0) value = v;
    return setResult;
  }
};

class FakeCommand : public FlaggedFeature<TCommandFeature> {
 public:
  int result = 0;
  int runs = 0;
  std::function<void()> onRun;
  int CheckAndExecute() override {
    ++runs;
    // The hook runs before the result is returned, and also when that result is a failure, so a
    // test can make something happen in the middle of a command.
    if (onRun) onRun();
    return result;
  }
};

// Buffers are filled by Fill (any thread); queued ones wait in order. It
// notifies whenever a buffer was filled or the buffers were flushed.
class FakeDataSource : public TDataSource {
 public:
  bool handlesWait = false;
  int queueResult = 0;
  int waitResult = 0;
  int flushResult = 0;
  // When set, TakeBuffer answers it without taking anything.
  int takeOverride = -1;
  int fillModeCalls = 0;
  bool fillMode = false;

  bool IsActionable() override {
    std::lock_guard<std::mutex> hold(mLock);
    return !mFilled.empty();
  }
  int SetFillBufferMode(bool on) override {
    ++fillModeCalls;
    fillMode = on;
    return 7;  // the core does not look at it
  }
  int QueueBuffer(unsigned char* buffer, int size) override {
    // A configured failure returns before the buffer is stored, so a refused buffer can never be
    // filled later.
    if (queueResult != 0) return queueResult;
    std::lock_guard<std::mutex> hold(mLock);
    mQueued.push_back({buffer, size});
    return 0;
  }
  int TakeBuffer(unsigned char** buffer, int* size, int64_t*, int64_t*) override {
    // Any value from 0 up counts as set, so even a 0 can be answered without a buffer being
    // delivered.
    if (takeOverride >= 0) return takeOverride;
    std::lock_guard<std::mutex> hold(mLock);
    // With nothing filled the answer is 1 and the caller's pointer and size stay untouched.
    if (mFilled.empty()) return 1;
    *buffer = mFilled.front().first;
    *size = mFilled.front().second;
    mFilled.pop_front();
    return 0;
  }
  // Hands out the address of this object and size 99 as recognisable marks, so a test can tell
  // that the answer came from here and not from a queued buffer.
  int WaitBuffer(unsigned char** buffer, int* size, unsigned int) override {
    *buffer = reinterpret_cast<unsigned char*>(this);
    *size = 99;
    return waitResult;
  }
  int Flush() override {
    {
      // The lock is released before Notify. An observer that called IsActionable or TakeBuffer
      // from its update would otherwise lock the same non-recursive mutex twice and hang.
      std::lock_guard<std::mutex> hold(mLock);
      mQueued.clear();
      mFilled.clear();
    }
    Notify();
    return flushResult;
  }
  bool HandlesWait() override { return handlesWait; }

  // Moves the oldest queued buffer to the filled ones, writing the value
  // into its first bytes; false when none is queued.
  bool Fill(uint32_t value) {
    {
      std::lock_guard<std::mutex> hold(mLock);
      if (mQueued.empty()) return false;
      auto buffer = mQueued.front();
      mQueued.pop_front();
      // Writes four bytes, so each queued buffer must be at least that long.
      std::memcpy(buffer.first, &value, sizeof value);
      mFilled.push_back(buffer);
    }
    Notify();
    return true;
  }
  size_t Queued() {
    std::lock_guard<std::mutex> hold(mLock);
    return mQueued.size();
  }

 private:
  // Guards only the two queues. The configurable results are read without it, so set them before
  // other threads use the source.
  std::mutex mLock;
  std::deque<std::pair<unsigned char*, int>> mQueued;
  std::deque<std::pair<unsigned char*, int>> mFilled;
};

class FakeDevice : public TKTDevice {
 public:
  // The maps hold plain pointers and delete nothing; the features belong to the test and must stay
  // alive while the device is in use.
  std::map<std::wstring, FakeInteger*> integers;
  std::map<std::wstring, FakeFloat*> floats;
  std::map<std::wstring, FakeBoolean*> booleans;
  std::map<std::wstring, FakeEnumerated*> enumerations;
  std::map<std::wstring, FakeString*> strings;
  std::map<std::wstring, FakeCommand*> commands;
  TDataSource* dataSource = nullptr;

  int Open() override { return 0; }
  int Close() override { return 0; }
  TIntegerFeature* GetIntegerFeature(const wchar_t* name) override { return Find(integers, name); }
  TFloatFeature* GetFloatFeature(const wchar_t* name) override { return Find(floats, name); }
  TEnumeratedFeature* GetEnumeratedFeature(const wchar_t* name) override {
    return Find(enumerations, name);
  }
  TBooleanFeature* GetBooleanFeature(const wchar_t* name) override { return Find(booleans, name); }
  TCommandFeature* GetCommandFeature(const wchar_t* name) override { return Find(commands, name); }
  TStringFeature* GetStringFeature(const wchar_t* name) override { return Find(strings, name); }
  TKTFeature* GetFeature(const wchar_t* name) override {
    // The maps are searched in a fixed order, so a name present in both the integers and the
    // floats gives the integer.
    if (TKTFeature* f = GetIntegerFeature(name)) return f;
    if (TKTFeature* f = GetFloatFeature(name)) return f;
    if (TKTFeature* f = GetBooleanFeature(name)) return f;
    if (TKTFeature* f = GetEnumeratedFeature(name)) return f;
    if (TKTFeature* f = GetCommandFeature(name)) return f;
    return GetStringFeature(name);
  }
  TDataSource* GetDataSource() override { return dataSource; }

 private:
  template <typename Feature>
  static Feature* Find(const std::map<std::wstring, Feature*>& features, const wchar_t* name) {
    auto found = features.find(name);
    return found != features.end() ? found->second : nullptr;
  }
};

// The core initialised with the fake device as its only device, opened.
class FakeDeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the library is initialised first, then the device is listed, and only
    // then can index 0 be opened. The assertions stop the set-up at the first failure.
    ASSERT_EQ(KT_SUCCESS, KT_InitialiseLibrary());
    // The null record marks an entry that comes from no device library.
    Devices.NewDevice(&device, nullptr);
    ASSERT_EQ(KT_SUCCESS, KT_Open(0, &handle));
  }
  void TearDown() override {
    // The handle is closed and the device taken off the list before finalising, because finalising
    // refuses while a device is open and the device is a member of this fixture, not owned by the
    // list.
    KT_Close(handle);
    Devices.DeviceRemoved(&device);
    EXPECT_EQ(KT_SUCCESS, KT_FinaliseLibrary());
  }
  FakeDevice device;
  int handle = KT_NO_HANDLE;
};

#endif
