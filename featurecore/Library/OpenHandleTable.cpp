#include "Library/OpenHandleTable.h"

#include "Library/CallerWaits.h"
#include "ktcore.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#define KTCORE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KTCORE_THREAD_SANITIZER 1
#endif
#endif

namespace KTCore {
namespace Pinning {

// Records are never freed: a thread that ends hands its records back for the
// next one. The announcements fill the first block on their own; the rest,
// touched by claims and scans, is on further cache lines.
struct alignas(kSlotsBytes) ThreadRecord {
  Announcement slots[kSlots] = {};
  std::atomic<bool> taken{true};
  ThreadRecord* next = nullptr;    // in the list of all records; fixed once listed
  ThreadRecord* deeper = nullptr;  // the owner's further levels; the owner's alone
};
static_assert(offsetof(ThreadRecord, slots) == 0, "the record of an announcement is found from its address");

__thread ThreadState tState = {nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr};
std::atomic<const SnapshotHead*> gCurrent{nullptr};

namespace {

struct Snapshot : SnapshotHead {
  Snapshot(uint64_t number, std::vector<OpenHandle> open) : SnapshotHead{number}, handles(std::move(open)) {}

  std::vector<OpenHandle> handles;

  TKTDevice* Find(int handle) const {
    for (const OpenHandle& open : handles) {
      if (open.handle == handle) return open.device;
    }
    return nullptr;
  }
  bool HoldsAny(const std::vector<TKTDevice*>& devices) const {
    for (const OpenHandle& open : handles) {
      if (std::find(devices.begin(), devices.end(), open.device) != devices.end()) return true;
    }
    return false;
  }
};

const Snapshot* Full(const SnapshotHead* head) { return static_cast<const Snapshot*>(head); }

std::atomic<ThreadRecord*> gRecords{nullptr};

ThreadRecord* ClaimRecord() {
  for (ThreadRecord* record = gRecords.load(std::memory_order_acquire); record != nullptr;
       record = record->next) {
    bool free = false;
    if (!record->taken.load(std::memory_order_relaxed) &&
        record->taken.compare_exchange_strong(free, true, std::memory_order_acquire)) {
      record->deeper = nullptr;
      return record;
    }
  }
  auto* record = new ThreadRecord;
  ThreadRecord* head = gRecords.load(std::memory_order_relaxed);
  do {
    record->next = head;
  } while (!gRecords.compare_exchange_weak(head, record, std::memory_order_release,
                                           std::memory_order_relaxed));
  return record;
}

// The hand-back at the thread's end is registered apart, with the first
// record, so that the state itself stays trivial.
struct HandBackAtThreadEnd {
  bool armed = false;
  ~HandBackAtThreadEnd() {
    for (ThreadRecord* record = tState.first; record != nullptr; record = record->deeper) {
      record->taken.store(false, std::memory_order_release);
    }
    // A call made later still in this thread's ending claims afresh.
    tState = ThreadState{nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr};
  }
};

thread_local HandBackAtThreadEnd tHandBack;

// A lookup would otherwise need a full fence between its announcement and
// its check of the table (the one costly step of the call). With the
// process-wide barrier of the kernel the lookup makes plain stores, and
// whoever looks at the announcements pays for the fence on every running
// thread of the process. Without it (or under the thread sanitizer, which
// does not see that barrier) the announcement is a sequentially consistent
// store. Decided once, before the first announcement.
bool RegisterProcessBarrier() {
#if defined(KTCORE_THREAD_SANITIZER)
  return false;
#else
  return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
#endif
}

}  // namespace

// Read by both sides: an announcement made before it was set (a call from
// a static initialiser) is a sequentially consistent store, which the
// barrier's side handles as well.
extern const bool gProcessBarrier = RegisterProcessBarrier();

void ThreadState::Enter(ThreadRecord* entered, Announcement* slot) {
  record = entered;
  next = slot;
  end = entered->slots + kSlots;
}

void ThreadState::Grow() {
  if (first == nullptr) {
    first = ClaimRecord();
    tHandBack.armed = true;  // the first touch registers the hand-back
    Enter(first, first->slots);
    return;
  }
  if (record->deeper == nullptr) record->deeper = ClaimRecord();
  Enter(record->deeper, record->deeper->slots);
}

void EnterRecordOf(Announcement* slot) {
  auto* record = reinterpret_cast<ThreadRecord*>(reinterpret_cast<std::uintptr_t>(slot) & ~(kSlotsBytes - 1));
  tState.Enter(record, slot);
}

bool ThreadState::Owns(const ThreadRecord* candidate) const {
  for (const ThreadRecord* owned = first; owned != nullptr; owned = owned->deeper) {
    if (owned == candidate) return true;
  }
  return false;
}

TKTDevice* FindAndKeep(const SnapshotHead* snapshot, int handle) {
  TKTDevice* device = Full(snapshot)->Find(handle);
  ThreadState& state = tState;
  state.foundGeneration = snapshot->generation;
  state.foundHandle = handle;
  state.foundDevice = device;
  return device;
}

}  // namespace Pinning

using namespace Pinning;

namespace {

// Makes every announcement made before it visible to the caller.
void BeforeLookingAtAnnouncements() {
  if (gProcessBarrier && syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0) {
    // Registered, so it cannot fail; were it to, a fence on this side alone
    // would not be enough.
    std::terminate();
  }
}

// Snapshots replaced but perhaps still announced. Only freed under this
// lock, so a pointer found in it (or the current one) is alive while the
// lock is held.
std::mutex& RetiredLock() {
  static std::mutex lock;
  return lock;
}
std::vector<const Snapshot*>& Retired() {
  static std::vector<const Snapshot*>* retired = new std::vector<const Snapshot*>;
  return *retired;
}

// Numbers the snapshots; under the retired lock.
uint64_t gLastGeneration = 0;

bool Alive(const SnapshotHead* snapshot) {
  const std::vector<const Snapshot*>& retired = Retired();
  return snapshot == gCurrent.load(std::memory_order_seq_cst) ||
         std::find(retired.begin(), retired.end(), snapshot) != retired.end();
}

// Every snapshot announced by another thread that is still alive. Called
// under the retired lock.
std::vector<const Snapshot*> AnnouncedByOthers() {
  BeforeLookingAtAnnouncements();
  std::vector<const Snapshot*> announced;
  for (ThreadRecord* record = gRecords.load(std::memory_order_acquire); record != nullptr;
       record = record->next) {
    if (tState.Owns(record)) continue;
    for (Announcement& slot : record->slots) {
      const SnapshotHead* snapshot = slot.load(std::memory_order_seq_cst);
      if (snapshot != nullptr && Alive(snapshot)) announced.push_back(Full(snapshot));
    }
  }
  return announced;
}

}  // namespace

// The system handle and no handle; a thread's first call, or one at the last
// announcement of a record; a table replaced during the quick lookup.
TPinnedDevice::Pin TPinnedDevice::PinSlowly(int handle, const wchar_t* feature) {
  if (handle == KT_SYSTEM_HANDLE) {
    return Pin{GetSystemDevice(feature != nullptr ? std::wstring(feature) : std::wstring()), nullptr};
  }
  if (handle == KT_NO_HANDLE) return Pin{nullptr, nullptr};
  ThreadState& state = tState;
  if (state.next == state.end) state.Grow();
  Announcement* slot = state.next;
  const SnapshotHead* snapshot = gCurrent.load(std::memory_order_seq_cst);
  while (snapshot != nullptr) {
    Announce(*slot, snapshot);
    const SnapshotHead* again = gCurrent.load(std::memory_order_seq_cst);
    if (again == snapshot) break;
    snapshot = again;
  }
  TKTDevice* device = snapshot != nullptr ? FindAndKeep(snapshot, handle) : nullptr;
  if (device == nullptr) {
    slot->store(nullptr, std::memory_order_release);
    return Pin{nullptr, nullptr};
  }
  state.next = slot + 1;
  return Pin{device, slot};
}

void PublishOpenHandles(std::vector<OpenHandle> handles) {
  std::lock_guard<std::mutex> hold(RetiredLock());
  const Snapshot* fresh = new Snapshot(++gLastGeneration, std::move(handles));
  std::vector<const Snapshot*>& retired = Retired();
  const SnapshotHead* old = gCurrent.exchange(fresh, std::memory_order_seq_cst);
  if (old != nullptr) retired.push_back(Full(old));
  // The replaced snapshots nobody announces any more are freed. This
  // thread's own announcements are in use further up its stack.
  std::vector<const Snapshot*> announced = AnnouncedByOthers();
  for (ThreadRecord* record = tState.first; record != nullptr; record = record->deeper) {
    for (Announcement& slot : record->slots) {
      if (const SnapshotHead* own = slot.load(std::memory_order_relaxed)) announced.push_back(Full(own));
    }
  }
  auto unused = std::partition(retired.begin(), retired.end(), [&announced](const Snapshot* snapshot) {
    return std::find(announced.begin(), announced.end(), snapshot) != announced.end();
  });
  for (auto it = unused; it != retired.end(); ++it) delete *it;
  retired.erase(unused, retired.end());
}

void WaitUntilUnreachable(const std::vector<TKTDevice*>& devices) {
  if (devices.empty()) return;
  for (int round = 0;; ++round) {
    // Again every round: a call that found the device before it went may
    // only now begin to wait.
    AbandonWaitsOn(devices);
    bool reachable = false;
    {
      std::lock_guard<std::mutex> hold(RetiredLock());
      for (const Snapshot* snapshot : AnnouncedByOthers()) {
        reachable = reachable || snapshot->HoldsAny(devices);
      }
    }
    if (!reachable) return;
    // A call on the device is running; most end within microseconds, a
    // wait the device runs itself when the device lets it go.
    if (round < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
}

}  // namespace KTCore
