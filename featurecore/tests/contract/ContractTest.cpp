// The core's object model against a device library compiled separately
// (its own shared object, its own translation unit, the public header only).
#include "ContractDevice.h"
#include "ContractSlots.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The binary contract: the slot of every virtual operation. Destructors take
// slots 0 and 1 (complete and deleting).
const struct {
  // Looked up on both sides, so the spelling must match a name that SlotByName knows.
  const char* operation;
  // Index counted from 0. Derived classes continue where their base stops: TSubject ends with
  // Detach at 3, TDependencyNode adds Update at 4, TKTFeature takes 5 to 8, and each typed feature
  // begins at 9. A virtual operation inserted in a base class would therefore shift the slots of
  // all classes derived from it, and device libraries built earlier would call the wrong function.
  int slot;
} kContract[] = {
    {"TObserver::Update", 2},
    {"TSubject::Attach", 2},
    {"TSubject::Detach", 3},
    {"IDependency::DependsOn", 2},
    {"IDependency::IsDependentOn", 3},
    {"IDependency::IsDependentOnPath", 4},
    {"TDependencyNode::Attach", 2},
    {"TDependencyNode::Update", 4},
    {"TKTFeature::IsImplemented", 5},
    {"TKTFeature::IsReadable", 6},
    {"TKTFeature::IsWritable", 7},
    {"TKTFeature::IsReadOnly", 8},
    {"TKTDevice::Open", 2},
    {"TKTDevice::Close", 3},
    {"TKTDevice::GetIntegerFeature", 4},
    {"TKTDevice::GetFloatFeature", 5},
    {"TKTDevice::GetEnumeratedFeature", 6},
    {"TKTDevice::GetBooleanFeature", 7},
    {"TKTDevice::GetCommandFeature", 8},
    {"TKTDevice::GetStringFeature", 9},
    {"TKTDevice::GetFeature", 10},
    {"TKTDevice::GetDataSource", 11},
    {"TIntegerFeature::Max", 9},
    {"TIntegerFeature::Min", 10},
    {"TIntegerFeature::CheckAndGetMin", 11},
    {"TIntegerFeature::CheckAndGetMax", 12},
    {"TIntegerFeature::CheckAndGet", 13},
    {"TIntegerFeature::CheckAndSet", 14},
    {"TIntegerFeature::Set", 15},
    {"TIntegerFeature::Get", 16},
    {"TFloatFeature::Max", 9},
    {"TFloatFeature::Min", 10},
    {"TFloatFeature::CheckAndGet", 11},
    {"TFloatFeature::CheckAndSet", 12},
    {"TBooleanFeature::CheckAndGet", 9},
    {"TBooleanFeature::CheckAndSet", 10},
    {"TBooleanFeature::Set", 11},
    {"TBooleanFeature::Get", 12},
    {"TEnumeratedFeature::Count", 9},
    {"TEnumeratedFeature::IsIndexAvailable", 10},
    {"TEnumeratedFeature::IsIndexImplemented", 11},
    {"TEnumeratedFeature::GetString", 12},
    {"TEnumeratedFeature::SetString", 13},
    {"TEnumeratedFeature::CheckAndGet", 14},
    {"TEnumeratedFeature::CheckAndSetIndex", 15},
    {"TEnumeratedFeature::CheckAndSetString", 16},
    {"TEnumeratedFeature::SetIndex", 17},
    {"TEnumeratedFeature::Get", 18},
    {"TStringFeature::GetMaxLength", 9},
    {"TStringFeature::CheckAndGet", 10},
    {"TStringFeature::CheckAndSet", 11},
    {"TStringFeature::Set", 12},
    {"TStringFeature::Get", 13},
    {"TCommandFeature::CheckAndExecute", 9},
    {"TActionable::IsActionable", 4},
    {"TDataSource::SetFillBufferMode", 5},
    {"TDataSource::QueueBuffer", 6},
    {"TDataSource::TakeBuffer", 7},
    {"TDataSource::WaitBuffer", 8},
    {"TDataSource::Flush", 9},
    {"TDataSource::HandlesWait", 10},
    {"TActionableSleeper::Update", 2},
    {"TSwitchableState::EnterState", 2},
    {"TSwitchableState::HandleEvents", 3},
    {"TSwitchableStateThread::Run", 2},
};

// Returns the device to the library that created it instead of deleting it here. Because the
// pointer owns the device, it is also released when a failed ASSERT leaves the test early.
struct DeviceDeleter {
  void operator()(TKTDevice* d) const { ContractDestroyDevice(d); }
};
using DevicePtr = std::unique_ptr<TKTDevice, DeviceDeleter>;

// Calls slot n of an object's virtual table directly, as a caller compiled
// against another copy of the header would.
template <typename Result, typename... Args>
Result CallSlot(void* object, int slot, Args... args) {
  using Function = Result (*)(void*, Args...);
  // Under the Itanium ABI a polymorphic object starts with the address of its virtual table, and
  // that address points at slot 0. The pointer passed in must be of the class whose slots are
  // meant, since the conversion to void* adjusts nothing.
  void** table = *static_cast<void***>(object);
  // The object goes in as the first argument, where a member function receives its this pointer.
  // Nothing checks the signature: Result and Args must match the real function, with reference
  // parameters given as pointers.
  return reinterpret_cast<Function>(table[slot])(object, args...);
}

}  // namespace

TEST(BinaryContract, DeviceLibrarySlotsFollowTheContract) {
  // EXPECT and not ASSERT, so one run lists every slot that differs, on either side.
  for (const auto& entry : kContract) {
    EXPECT_EQ(entry.slot, ContractSlot(entry.operation)) << entry.operation << " in the device library";
    EXPECT_EQ(entry.slot, SlotByName(entry.operation)) << entry.operation << " in this program";
  }
  EXPECT_EQ(-1, ContractSlot("TKTDevice::NoSuchOperation"));
}

TEST(BinaryContract, SlotsCalledDirectlyReachTheDeviceLibrary) {
  DevicePtr device(ContractCreateDevice());
  // Slot 4 is GetIntegerFeature. The numbers in this test repeat those of kContract and have to
  // change together with them.
  auto* width = CallSlot<TIntegerFeature*>(device.get(), 4, L"Width");
  ASSERT_NE(nullptr, width);
  EXPECT_EQ(nullptr, (CallSlot<TIntegerFeature*>(device.get(), 4, L"Nothing")));
  EXPECT_TRUE(CallSlot<bool>(width, 5));  // IsImplemented
  EXPECT_FALSE(CallSlot<bool>(width, 8));  // IsReadOnly
  int64_t value = 0;
  // The reference parameter of CheckAndGet is passed as an address, hence int64_t*. The additional
  // parentheses keep the macro from splitting the template arguments at their comma.
  EXPECT_EQ(0, (CallSlot<int, int64_t*>(width, 13, &value)));  // CheckAndGet
  EXPECT_EQ(640, value);
  EXPECT_EQ(0, (CallSlot<int, int64_t*>(width, 12, &value)));  // CheckAndGetMax
  EXPECT_EQ(2048, value);
  // 4096 is above the device's maximum of 2048, so the write returns 1; the 800 after it lies
  // within range.
  EXPECT_EQ(1, (CallSlot<int, int64_t>(width, 14, int64_t{4096})));  // CheckAndSet, refused
  EXPECT_EQ(0, (CallSlot<int, int64_t>(width, 14, int64_t{800})));
  // Read back by an ordinary virtual call, which shows that the direct call changed the same
  // object.
  EXPECT_EQ(0, width->CheckAndGet(value));
  EXPECT_EQ(800, value);
  auto* mode = CallSlot<TEnumeratedFeature*>(device.get(), 6, L"Mode");
  ASSERT_NE(nullptr, mode);
  EXPECT_EQ(3, CallSlot<int>(mode, 9));  // Count
  EXPECT_EQ(nullptr, CallSlot<void*>(device.get(), 11));  // GetDataSource
}

TEST(BinaryContract, CoreCodeRunsOnDeviceLibraryObjects) {
  DevicePtr device(ContractCreateDevice());
  int sets = ContractSetCalls();
  // Read after the device is created, because its constructor sets this counter to 0. The number
  // of Set calls is not reset, so only the difference counts.
  int notifications = ContractNotifications();
  // The string form of the enumerated write lives in the core library.
  TEnumeratedFeature* mode = device->GetEnumeratedFeature(L"Mode");
  EXPECT_EQ(0, mode->CheckAndSet(std::wstring(L"Kinetic")));
  // The checked write reached the device's own Set exactly once, and the text was turned into
  // index 1.
  EXPECT_EQ(sets + 1, ContractSetCalls());
  int index = -1;
  EXPECT_EQ(0, mode->CheckAndGet(index));
  EXPECT_EQ(1, index);
  // Continuous exists but is not available, which gives 6. The next text differs from Kinetic only
  // in case, matches nothing and gives 1.
  EXPECT_EQ(6, mode->CheckAndSet(std::wstring(L"Continuous")));
  EXPECT_EQ(1, mode->CheckAndSet(std::wstring(L"kinetic")));
  // Two refusals, two notifications of the device's watcher.
  EXPECT_EQ(notifications + 2, ContractNotifications());
  // Entries 0 and 1 are available, so position 0 among them is index 0.
  mode->SetFromAvailable(0);
  EXPECT_EQ(0, mode->CheckAndGet(index));
  EXPECT_EQ(0, index);
  // A notification of the mode reaches the width, which depends on it.
  EXPECT_TRUE(static_cast<const IDependency*>(*device->GetIntegerFeature(L"Width"))
                  ->IsDependentOn(static_cast<const IDependency*>(*mode)));
}

// dynamic_cast and catch both compare run-time type information, which has to agree between the
// core, the device library and this program. The cast to the wrong feature type must give null, or
// the successful casts would prove nothing.
TEST(BinaryContract, TypesAreSharedAcrossLibraries) {
  DevicePtr device(ContractCreateDevice());
  EXPECT_NE(nullptr, dynamic_cast<TIntegerFeature*>(device->GetFeature(L"Width")));
  EXPECT_EQ(nullptr, dynamic_cast<TStringFeature*>(device->GetFeature(L"Width")));
  EXPECT_NE(nullptr, dynamic_cast<TStringFeature*>(device->GetFeature(L"Name")));
  EXPECT_NE(nullptr, dynamic_cast<TObserver*>(device->GetFeature(L"Cooler")));
  EXPECT_NE(nullptr, dynamic_cast<TCommandFeature*>(device->GetFeature(L"Snap")));
  // The exception is thrown in the core and caught inside the device library; the check at the end
  // catches one in this program.
  EXPECT_EQ(1, ContractCatchesCoreException());
  TSubject subject;
  EXPECT_THROW(subject.Detach(nullptr), TKTCoreException);
}

TEST(BinaryContract, TypedChecksBehaveAlikeOnBothSides) {
  DevicePtr device(ContractCreateDevice());
  TStringFeature* name = device->GetStringFeature(L"Name");
  // The device reports a maximum length of 16. A text of 16 characters is refused with 5 and one
  // of 15 is accepted.
  EXPECT_EQ(5, name->CheckAndSet(std::wstring(16, L'x')));
  EXPECT_EQ(0, name->CheckAndSet(std::wstring(15, L'x')));
  TBooleanFeature* cooler = device->GetBooleanFeature(L"Cooler");
  bool on = false;
  EXPECT_EQ(0, cooler->CheckAndSet(true));
  // on starts as false, so a true result must come from the device and confirms the write before
  // it.
  EXPECT_EQ(0, cooler->CheckAndGet(on));
  EXPECT_TRUE(on);
  double exposure = 0;
  EXPECT_EQ(0, device->GetFloatFeature(L"Exposure")->CheckAndGet(exposure));
  // 0.5 is the value the device starts with, as no test writes the exposure.
  EXPECT_DOUBLE_EQ(0.5, exposure);
  EXPECT_EQ(0, device->GetCommandFeature(L"Snap")->CheckAndExecute());
}
