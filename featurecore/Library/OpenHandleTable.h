// The open handles and their devices, for the lookup every KT_ call makes.
//
// Lookups outnumber opens and closes by far, so the table is an immutable
// snapshot, replaced whole on every change. A lookup takes no lock and makes
// no atomic read-modify-write: the calling thread announces the snapshot it
// reads in a slot of its own and keeps it announced until its call ends.
// Whoever takes a device out of the list waits, before the device may be
// destroyed, until no other thread announces a snapshot that holds it; a
// call therefore never sees its device freed under it. The waiting thread's
// own calls further up its stack are not waited for (a user callback that
// calls in would wait for itself).
//
// A close only takes the handle out of the table: calls already running on
// the device finish on it (a wait the device was running ends as the device
// decides), and no later call finds the handle.
#ifndef KTCORE_LIBRARY_OPENHANDLETABLE_H
#define KTCORE_LIBRARY_OPENHANDLETABLE_H

#include "ktcoreapi.h"

#include <atomic>
#include <cstdint>
#include <vector>

class TKTDevice;

namespace KTCore {

struct OpenHandle {
  int handle;
  TKTDevice* device;
};

// What the lookup of a call reads. It is here, and not with the rest of the
// table, so that the common lookup (a device handle, a thread with a free
// announcement, a table that did not change during the lookup) is compiled
// into each call: it is then a handful of plain loads and stores, with no
// function call and no object in memory. Everything else goes through
// PinSlowly.
namespace Pinning {

// Every snapshot starts with its number; numbers are never reused, so a
// thread may keep the last answer it found in one.
struct SnapshotHead {
  uint64_t generation;
};

using Announcement = std::atomic<const SnapshotHead*>;

// A thread's announcements come in records of kSlots, one per nesting level
// of its calls; deeper levels go on in further records. The announcements of
// a record fill one block of this alignment, so that the record of an
// announcement follows from its address.
constexpr int kSlots = 8;
constexpr std::uintptr_t kSlotsBytes = kSlots * sizeof(Announcement);
struct ThreadRecord;

inline bool IsLastOfItsRecord(const Announcement* slot) {
  return (reinterpret_cast<std::uintptr_t>(slot) & (kSlotsBytes - 1)) == kSlotsBytes - sizeof(Announcement);
}

// The next free announcement of a thread is next, in record, whose last one
// is before end. The lookup compiled into the calls never takes that last
// one: the deeper record it leads to is set up, and left again, on the slow
// path. Then the last handle the thread found, in the snapshot of that
// number. Trivial, so that reaching it costs no guard.
struct ThreadState {
  Announcement* next;
  Announcement* end;
  ThreadRecord* record;
  ThreadRecord* first;
  uint64_t foundGeneration;
  int foundHandle;
  TKTDevice* foundDevice;

  void Enter(ThreadRecord* entered, Announcement* slot);
  // Makes room for one more level.
  void Grow();
  bool Owns(const ThreadRecord* candidate) const;
};

// Initial-exec: a thread-local variable of the shared library is otherwise
// reached through a function call of the dynamic loader on every lookup.
extern __thread ThreadState tState __attribute__((tls_model("initial-exec")));
extern std::atomic<const SnapshotHead*> gCurrent;
// Whether the kernel's process-wide barrier stands in for the fence between
// an announcement and the check of the table (see OpenHandleTable.cpp).
extern const bool gProcessBarrier;

inline void Announce(Announcement& slot, const SnapshotHead* snapshot) {
  if (__builtin_expect(gProcessBarrier, 1)) {
    slot.store(snapshot, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    slot.store(snapshot, std::memory_order_seq_cst);
  }
}

// The device of the handle in the snapshot (announced, so alive), kept as the
// thread's last answer.
TKTDevice* FindAndKeep(const SnapshotHead* snapshot, int handle);

// Makes the record of the announcement the thread's current one again, with
// the announcement its next free one.
void EnterRecordOf(Announcement* slot);

}  // namespace Pinning

// The device of a handle, held for as long as this object lives: the system
// device for the system handle, null for an unknown or closed handle.
// Objects of one thread end in the reverse order of their making (they are
// scoped to a call).
class TPinnedDevice {
 public:
  // The feature name only chooses among the system devices.
  __attribute__((always_inline)) TPinnedDevice(int handle, const wchar_t* feature) {
    if (__builtin_expect(!PinQuickly(handle), 0)) {
      const Pin pin = PinSlowly(handle, feature);
      mDevice = pin.device;
      mSlot = pin.slot;
    }
  }
  // Inlined also where an exception unwinds the call, so that the object
  // never needs an address.
  __attribute__((always_inline)) ~TPinnedDevice() {
    if (mSlot == nullptr) return;
    mSlot->store(nullptr, std::memory_order_release);
    // Calls made since ended, so the thread is back in the record of this
    // announcement, unless it is the record's last: deeper levels came after.
    if (Pinning::IsLastOfItsRecord(mSlot)) {
      Pinning::EnterRecordOf(mSlot);
    } else {
      Pinning::tState.next = mSlot;
    }
  }
  TPinnedDevice(const TPinnedDevice&) = delete;
  TPinnedDevice& operator=(const TPinnedDevice&) = delete;

  TKTDevice* get() const { return mDevice; }

 private:
  // False, with nothing announced, where the slow path has to decide.
  __attribute__((always_inline)) bool PinQuickly(int handle) {
    using namespace Pinning;
    ThreadState& state = tState;
    Announcement* slot = state.next;
    if (__builtin_expect(state.end - slot < 2, 0)) return false;
    const SnapshotHead* snapshot = gCurrent.load(std::memory_order_seq_cst);
    if (__builtin_expect(snapshot == nullptr, 0)) return false;
    Announce(*slot, snapshot);
    if (__builtin_expect(gCurrent.load(std::memory_order_seq_cst) != snapshot, 0)) return false;
    TKTDevice* device =
        __builtin_expect(snapshot->generation == state.foundGeneration && handle == state.foundHandle, 1)
            ? state.foundDevice
            : FindAndKeep(snapshot, handle);
    if (__builtin_expect(device == nullptr, 0)) {
      slot->store(nullptr, std::memory_order_release);
      // No table holds these two: they are the slow path's to answer.
      if (handle == KT_SYSTEM_HANDLE || handle == KT_NO_HANDLE) return false;
    } else {
      mDevice = device;
      mSlot = slot;
      state.next = slot + 1;
    }
    return true;
  }
  // Apart from the object (and small enough to come back in registers), so
  // that the object can live in registers.
  struct Pin {
    TKTDevice* device;
    Pinning::Announcement* slot;
  };
  static Pin PinSlowly(int handle, const wchar_t* feature);

  TKTDevice* mDevice = nullptr;
  Pinning::Announcement* mSlot = nullptr;  // the announcement this object clears
};

// Replaces the table with these handles. Called with the device list's lock
// held, so that replacements follow the list's changes in order.
void PublishOpenHandles(std::vector<OpenHandle> handles);

// Returns once no other thread's call can still reach one of the devices;
// the waits for data the core runs on them end at once. Never called with the device list's lock held: a call that holds a device
// may be about to take that lock.
void WaitUntilUnreachable(const std::vector<TKTDevice*>& devices);

}  // namespace KTCore

#endif
