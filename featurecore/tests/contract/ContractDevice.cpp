/*
 * Provides a small device with one feature of each type and hands it out through plain C
 * functions, so that a test program can use it through the core's base classes. Named lookups
 * return pointers to features that live inside the device and end with it. Writes and watcher
 * updates are counted in two variables shared by all devices of the process, so callers compare
 * readings taken before and after a step. A device from the create function goes back through the
 * destroy function.
 */
#include "ContractDevice.h"

#include "ContractSlots.h"

#include <map>
#include <memory>
#include <string>

namespace {

// Runs on across devices, whereas gNotifications starts again at 0 with each device constructed.
int gSetCalls = 0;
int gNotifications = 0;

class Watcher : public TObserver {
 public:
  void Update(TSubject*) override { ++gNotifications; }
};

// Fixes the access answers to readable and writable, so a refused write depends on the value
// alone.
template <typename Base>
class Plain : public Base {
 public:
  bool IsImplemented() const override { return true; }
  bool IsReadable() const override { return true; }
  bool IsWritable() const override { return true; }
  bool IsReadOnly() const override { return false; }
};

class Width : public Plain<TIntegerFeature> {
 public:
  int64_t value = 640;
  // The comma operator stores the result and then yields 0 as the return code; the accessors below
  // use the same form.
  int Max(int64_t& v) const override { return v = 2048, 0; }
  int Min(int64_t& v) const override { return v = 1, 0; }
  // Does no range check of its own: the range 1 to 2048 is applied by CheckAndSet, which refuses
  // 4096 with 1.
  int Set(int64_t v) override { return ++gSetCalls, value = v, 0; }
  int Get(int64_t& v) const override { return v = value, 0; }
};

class Exposure : public Plain<TFloatFeature> {
 public:
  double value = 0.5;
  int Max(double& v) override { return v = 100.0, 0; }
  int Min(double& v) override { return v = 0.0, 0; }
  int CheckAndGet(double& v) override { return v = value, 0; }
  int CheckAndSet(double v) override {
    // This class writes its own checked set, so it also has to notify on a refusal itself. Both
    // limits are allowed values: 0.0 and 100.0 pass.
    if (v < 0.0 || v > 100.0) return Notify(), 1;
    return ++gSetCalls, value = v, 0;
  }
};

class Cooler : public Plain<TBooleanFeature> {
 public:
  bool value = false;
  int Set(bool v) override { return ++gSetCalls, value = v, 0; }
  int Get(bool& v) override { return v = value, 0; }
};

class Mode : public Plain<TEnumeratedFeature> {
 public:
  int index = 0;
  const wchar_t* texts[3] = {L"Single", L"Kinetic", L"Continuous"};
  int Count() const override { return 3; }
  // Index 2, Continuous, is implemented but not available, which lets the tests tell code 6 from
  // the code for an unknown text.
  bool IsIndexAvailable(int i) const override { return i != 2; }
  bool IsIndexImplemented(int) const override { return true; }
  // Expects an index from 0 to 2, since texts has three entries and i is not checked.
  std::wstring GetString(int i) const override { return texts[i]; }
  int Set(std::wstring v) override {
    ++gSetCalls;
    for (int i = 0; i < 3; ++i) {
      // The comparison is exact, including case. A text without a match leaves index as it was.
      if (v == texts[i]) index = i;
    }
    return 0;
  }
  int Set(int i) override { return ++gSetCalls, index = i, 0; }
  int Get(int& i) const override { return i = index, 0; }
};

class Name : public Plain<TStringFeature> {
 public:
  std::wstring value = L"contract";
  // The checked write accepts 15 characters and refuses 16 with this limit.
  int GetMaxLength(int& v) const override { return v = 16, 0; }
  int Set(std::wstring v) override { return ++gSetCalls, value = v, 0; }
  int Get(std::wstring& v) const override { return v = value, 0; }
};

class Snap : public Plain<TCommandFeature> {
 public:
  int CheckAndExecute() override { return ++gSetCalls, 0; }
};

class ContractDevice : public TKTDevice {
 public:
  ContractDevice() {
    // Width follows the mode; the watcher sees every notification of both.
    mWidth.DependsOn(&mMode);
    mWidth.Attach(&mWatcher);
    mMode.Attach(&mWatcher);
    // Must stay last: each Attach above updates the watcher at once, and those updates are not to
    // be counted.
    gNotifications = 0;
  }
  // Members are destroyed in reverse order of declaration, the watcher first. The subjects
  // therefore let go of it here, while all members still exist; the last call undoes the
  // subscription made by DependsOn.
  ~ContractDevice() override {
    mWidth.Detach(&mWatcher);
    mMode.Detach(&mWatcher);
    mMode.Detach(&mWidth);
  }
  int Open() override { return 0; }
  int Close() override { return 0; }
  TIntegerFeature* GetIntegerFeature(const wchar_t* n) override { return Is(n, L"Width") ? &mWidth : nullptr; }
  TFloatFeature* GetFloatFeature(const wchar_t* n) override { return Is(n, L"Exposure") ? &mExposure : nullptr; }
  TEnumeratedFeature* GetEnumeratedFeature(const wchar_t* n) override { return Is(n, L"Mode") ? &mMode : nullptr; }
  TBooleanFeature* GetBooleanFeature(const wchar_t* n) override { return Is(n, L"Cooler") ? &mCooler : nullptr; }
  TCommandFeature* GetCommandFeature(const wchar_t* n) override { return Is(n, L"Snap") ? &mSnap : nullptr; }
  TStringFeature* GetStringFeature(const wchar_t* n) override { return Is(n, L"Name") ? &mName : nullptr; }
  TKTFeature* GetFeature(const wchar_t* n) override {
    // The names differ between the types, so at most one lookup succeeds and the order of the
    // attempts does not affect the result.
    if (TKTFeature* f = GetIntegerFeature(n)) return f;
    if (TKTFeature* f = GetFloatFeature(n)) return f;
    if (TKTFeature* f = GetEnumeratedFeature(n)) return f;
    if (TKTFeature* f = GetBooleanFeature(n)) return f;
    if (TKTFeature* f = GetCommandFeature(n)) return f;
    return GetStringFeature(n);
  }
  TDataSource* GetDataSource() override { return nullptr; }

 private:
  static bool Is(const wchar_t* name, const wchar_t* expected) {
    // The null test comes first because building a std::wstring from a null pointer is undefined.
    return name != nullptr && std::wstring(name) == expected;
  }
  Width mWidth;
  Exposure mExposure;
  Cooler mCooler;
  Mode mMode;
  Name mName;
  Snap mSnap;
  Watcher mWatcher;
};

}  // namespace

extern "C" {

// Default visibility keeps the function exported even when the library is built with hidden
// symbols.
__attribute__((visibility("default"))) TKTDevice* ContractCreateDevice() { return new ContractDevice(); }

// Frees the device in the library that allocated it. Deleting null does nothing.
__attribute__((visibility("default"))) void ContractDestroyDevice(TKTDevice* device) { delete device; }

__attribute__((visibility("default"))) int ContractSlot(const char* operation) {
  return SlotByName(KelvoUtility::EmptyIfNull(operation));
}

__attribute__((visibility("default"))) int ContractCatchesCoreException() {
  TSubject subject;
  try {
    // A null observer makes the core throw. The result is 1 only if the type matches across the
    // library border; another exception, or none, gives 0.
    subject.Attach(nullptr);
  } catch (const TKTCoreException&) {
    return 1;
  } catch (...) {
    return 0;
  }
  return 0;
}

__attribute__((visibility("default"))) int ContractSetCalls() { return gSetCalls; }

__attribute__((visibility("default"))) int ContractNotifications() { return gNotifications; }
}
