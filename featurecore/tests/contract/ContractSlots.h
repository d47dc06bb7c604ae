// Slot of every virtual operation of the exported classes, read from
// pointers to member functions (Itanium C++ ABI: 1 + byte offset in the
// virtual table). Included by both sides of the contract test so each side
// measures its own compilation.
#ifndef KTCORE_TESTS_CONTRACT_CONTRACTSLOTS_H
#define KTCORE_TESTS_CONTRACT_CONTRACTSLOTS_H

#include "ktcore.h"

#include <cstring>
#include <string>

// Turns a pointer to a member function into its index in the virtual table by reading the
// pointer's raw form. The first word holds either a function address or 1 plus the table offset;
// the second holds an adjustment of the object pointer and is not needed here.
template <typename MemberPointer>
int SlotOf(MemberPointer member) {
  // Stops the build on an ABI whose member pointers have another size, where the words read below
  // would mean something else.
  static_assert(sizeof(MemberPointer) == 2 * sizeof(ptrdiff_t), "Itanium member pointer");
  ptrdiff_t raw[2];
  // Copied bytewise because a member pointer cannot be cast to an integer, and reading it through
  // another pointer type would break the aliasing rules.
  std::memcpy(raw, &member, sizeof raw);
  // Table offsets are multiples of the pointer size, so the added 1 shows up as the lowest bit.
  if ((raw[0] & 1) == 0) return -1;  // not virtual
  // Removes the 1 and divides by the size of a table entry. With 8-byte pointers, 17 gives (17 -
  // 1) / 8 = 2 and 33 gives 4.
  return static_cast<int>((raw[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

// Looks up an operation by its full text, class name included. Some names are labels and not real
// member names: overloads need distinct entries, so the two forms of Set appear as SetString and
// SetIndex, and the second IsDependentOn as IsDependentOnPath. The same function can have
// different slots depending on the class it is seen through: Update is expected at 2 in TObserver
// but at 4 in TDependencyNode.
inline int SlotByName(const std::string& name) {
  using S = TSubject;
  using N = TDependencyNode;
  using F = TKTFeature;
  using D = TKTDevice;
  using I = TIntegerFeature;
  using Fl = TFloatFeature;
  using B = TBooleanFeature;
  using E = TEnumeratedFeature;
  using St = TStringFeature;
  using C = TCommandFeature;
  using M = IDependency;
  struct Entry {
    // Points to a string literal, so the entry owns nothing.
    const char* name;
    int slot;
  };
  // Taking the address of an overloaded member is ambiguous, so those rows pick one overload with
  // a static_cast that spells out its parameters. If a signature in the header changes, the cast
  // no longer compiles, which is a first warning that the contract has moved. A new virtual
  // operation needs a row here and one in the list of expected slots: a name expected there but
  // absent here yields -1, while a row only here is not compared with anything.
  const Entry table[] = {
      {"TObserver::Update", SlotOf(&TObserver::Update)},
      {"TSubject::Attach", SlotOf(static_cast<void (S::*)(TObserver*)>(&S::Attach))},
      {"TSubject::Detach", SlotOf(&S::Detach)},
      {"IDependency::DependsOn", SlotOf(&M::DependsOn)},
      {"IDependency::IsDependentOn", SlotOf(static_cast<bool (M::*)(const IDependency*) const>(&M::IsDependentOn))},
      {"IDependency::IsDependentOnPath",
       SlotOf(static_cast<bool (M::*)(const IDependency*, std::vector<const IDependency*>&) const>(&M::IsDependentOn))},
      {"TDependencyNode::Attach", SlotOf(static_cast<void (N::*)(TObserver*)>(&N::Attach))},
      {"TDependencyNode::Update", SlotOf(&N::Update)},
      {"TKTFeature::IsImplemented", SlotOf(&F::IsImplemented)},
      {"TKTFeature::IsReadable", SlotOf(&F::IsReadable)},
      {"TKTFeature::IsWritable", SlotOf(&F::IsWritable)},
      {"TKTFeature::IsReadOnly", SlotOf(&F::IsReadOnly)},
      {"TKTDevice::Open", SlotOf(&D::Open)},
      {"TKTDevice::Close", SlotOf(&D::Close)},
      {"TKTDevice::GetIntegerFeature", SlotOf(&D::GetIntegerFeature)},
      {"TKTDevice::GetFloatFeature", SlotOf(&D::GetFloatFeature)},
      {"TKTDevice::GetEnumeratedFeature", SlotOf(&D::GetEnumeratedFeature)},
      {"TKTDevice::GetBooleanFeature", SlotOf(&D::GetBooleanFeature)},
      {"TKTDevice::GetCommandFeature", SlotOf(&D::GetCommandFeature)},
      {"TKTDevice::GetStringFeature", SlotOf(&D::GetStringFeature)},
      {"TKTDevice::GetFeature", SlotOf(&D::GetFeature)},
      {"TKTDevice::GetDataSource", SlotOf(&D::GetDataSource)},
      {"TIntegerFeature::Max", SlotOf(&I::Max)},
      {"TIntegerFeature::Min", SlotOf(&I::Min)},
      {"TIntegerFeature::CheckAndGetMin", SlotOf(&I::CheckAndGetMin)},
      {"TIntegerFeature::CheckAndGetMax", SlotOf(&I::CheckAndGetMax)},
      {"TIntegerFeature::CheckAndGet", SlotOf(&I::CheckAndGet)},
      {"TIntegerFeature::CheckAndSet", SlotOf(&I::CheckAndSet)},
      {"TIntegerFeature::Set", SlotOf(&I::Set)},
      {"TIntegerFeature::Get", SlotOf(&I::Get)},
      {"TFloatFeature::Max", SlotOf(&Fl::Max)},
      {"TFloatFeature::Min", SlotOf(&Fl::Min)},
      {"TFloatFeature::CheckAndGet", SlotOf(&Fl::CheckAndGet)},
      {"TFloatFeature::CheckAndSet", SlotOf(&Fl::CheckAndSet)},
      {"TBooleanFeature::CheckAndGet", SlotOf(&B::CheckAndGet)},
      {"TBooleanFeature::CheckAndSet", SlotOf(&B::CheckAndSet)},
      {"TBooleanFeature::Set", SlotOf(&B::Set)},
      {"TBooleanFeature::Get", SlotOf(&B::Get)},
      {"TEnumeratedFeature::Count", SlotOf(&E::Count)},
      {"TEnumeratedFeature::IsIndexAvailable", SlotOf(&E::IsIndexAvailable)},
      {"TEnumeratedFeature::IsIndexImplemented", SlotOf(&E::IsIndexImplemented)},
      {"TEnumeratedFeature::GetString", SlotOf(&E::GetString)},
      {"TEnumeratedFeature::SetString", SlotOf(static_cast<int (E::*)(std::wstring)>(&E::Set))},
      {"TEnumeratedFeature::CheckAndGet", SlotOf(&E::CheckAndGet)},
      {"TEnumeratedFeature::CheckAndSetIndex", SlotOf(static_cast<int (E::*)(int)>(&E::CheckAndSet))},
      {"TEnumeratedFeature::CheckAndSetString",
       SlotOf(static_cast<int (E::*)(const std::wstring&)>(&E::CheckAndSet))},
      {"TEnumeratedFeature::SetIndex", SlotOf(static_cast<int (E::*)(int)>(&E::Set))},
      {"TEnumeratedFeature::Get", SlotOf(&E::Get)},
      {"TStringFeature::GetMaxLength", SlotOf(&St::GetMaxLength)},
      {"TStringFeature::CheckAndGet", SlotOf(&St::CheckAndGet)},
      {"TStringFeature::CheckAndSet", SlotOf(&St::CheckAndSet)},
      {"TStringFeature::Set", SlotOf(&St::Set)},
      {"TStringFeature::Get", SlotOf(&St::Get)},
      {"TCommandFeature::CheckAndExecute", SlotOf(&C::CheckAndExecute)},
      {"TActionable::IsActionable", SlotOf(&TActionable::IsActionable)},
      {"TDataSource::SetFillBufferMode", SlotOf(&TDataSource::SetFillBufferMode)},
      {"TDataSource::QueueBuffer", SlotOf(&TDataSource::QueueBuffer)},
      {"TDataSource::TakeBuffer", SlotOf(&TDataSource::TakeBuffer)},
      {"TDataSource::WaitBuffer", SlotOf(&TDataSource::WaitBuffer)},
      {"TDataSource::Flush", SlotOf(&TDataSource::Flush)},
      {"TDataSource::HandlesWait", SlotOf(&TDataSource::HandlesWait)},
      {"TActionableSleeper::Update", SlotOf(&TActionableSleeper::Update)},
      {"TSwitchableState::EnterState", SlotOf(&TSwitchableState::EnterState)},
      {"TSwitchableState::HandleEvents", SlotOf(&TSwitchableState::HandleEvents)},
      {"TSwitchableStateThread::Run", SlotOf(&TSwitchableStateThread::Run)},
  };
  for (const Entry& e : table) {
    // Compares characters, not addresses, because name is a std::string. The match is exact and
    // case-sensitive.
    if (name == e.name) return e.slot;
  }
  // The same value that SlotOf gives for a member that is not virtual. Expected slots start at 2,
  // so either case shows up as a mismatch.
  return -1;
}

#endif
