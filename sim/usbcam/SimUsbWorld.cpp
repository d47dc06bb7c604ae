#include "SimUsbWorld.h"

#include <pthread.h>

#include <algorithm>
#include <new>

namespace usbsim {

namespace {

constexpr size_t kMaxRecords = 1u << 20;

// The host's notice that its time jumped: waiters look at the clock again.
void TimeMoved(void* context) {
  SimUsbWorld& world = *static_cast<SimUsbWorld*>(context);
  std::lock_guard<std::mutex> lock(world.mutex);
  world.changed.notify_all();
}

// Hand-offs one at a time, so a listener is never left behind.
std::mutex gHandOff;

}  // namespace

SimUsbWorld& SimUsbWorld::Instance() {
  static SimUsbWorld world;
  // As a kernel's devices do, the cameras serve a process forked while one
  // of its threads was in a call: the fork waits for the world's lock, so
  // the child does not find it taken by a thread it does not have. The
  // child's copy of `changed` still counts the parent's waiting threads,
  // which would keep its destruction at exit waiting for ever: the child
  // starts it afresh. Registered as the stand-in loads (below), these run
  // after the handlers of any code that registers its own once the stand-in
  // is loaded: the fork takes the world's lock last, as a kernel's devices
  // lie below every lock of the application.
  static const int forkHandlers = pthread_atfork([] { world.mutex.lock(); }, [] { world.mutex.unlock(); },
                                                 [] {
                                                   new (&world.changed) std::condition_variable();
                                                   world.mutex.unlock();
                                                 });
  static_cast<void>(forkHandlers);
  return world;
}

namespace {
// The world and its fork handlers are made as the stand-in loads. Made at
// first use instead, after a program had registered handlers of its own,
// the fork took the world's lock first and then waited for the program's,
// which a thread of the program held while it waited for the world.
[[maybe_unused]] const SimUsbWorld& gWorldAtLoad = SimUsbWorld::Instance();
}  // namespace

// The host keeps calling the listener until it is removed: removed here,
// before the stand-in's code and this world go.
SimUsbWorld::~SimUsbWorld() { UseClock(nullptr); }

bool SimUsbWorld::UseClock(const usbsim_clock* host) {
  std::lock_guard<std::mutex> handOff(gHandOff);
  usbsim_clock previous{};
  bool hosted;
  {
    std::lock_guard<std::mutex> lock(mutex);
    hosted = clock.Host(&previous);
  }
  if (hosted) previous.unlisten(TimeMoved, this);
  const bool listening = host != nullptr && host->listen(TimeMoved, this) != 0;
  std::lock_guard<std::mutex> lock(mutex);
  clock.Use(listening ? host : nullptr);
  changed.notify_all();
  return host == nullptr || listening;
}

void SimUsbWorld::Reset() {
  mCameras.clear();
  pluggedAtLoad.clear();
  mErrors.clear();
  mNextDevnum.clear();
  records.clear();
  recordTimes.clear();
  badHandles = 0;
  scanCount = 0;
  changed.notify_all();
}

int SimUsbWorld::Add(int bus, uint16_t vendor, uint16_t product, uint16_t release) {
  if (bus < 1 || bus > 8) return -1;
  int id = static_cast<int>(mCameras.size()) + 1;
  mCameras.push_back(std::make_unique<SimUsbCamera>(clock, id, bus, vendor, product, release));
  return id;
}

SimUsbCamera* SimUsbWorld::Find(int id) {
  if (id < 1 || id > static_cast<int>(mCameras.size())) return nullptr;
  return mCameras[static_cast<size_t>(id - 1)].get();
}

SimUsbCamera* SimUsbWorld::Live(int id, uint32_t epoch) {
  SimUsbCamera* camera = Find(id);
  if (camera == nullptr || !camera->plugged || !camera->onBus || camera->epoch != epoch) return nullptr;
  return camera;
}

uint8_t SimUsbWorld::NextDevnum(int bus) {
  uint8_t& next = mNextDevnum.try_emplace(bus, uint8_t{2}).first->second;
  for (int tries = 0; tries < 126; ++tries) {
    uint8_t candidate = next;
    next = next >= 127 ? 2 : static_cast<uint8_t>(next + 1);
    bool used = std::any_of(mCameras.begin(), mCameras.end(), [&](const auto& c) {
      return c->bus == bus && c->onBus && c->devnum == candidate;
    });
    if (!used) return candidate;
  }
  return 0;
}

std::vector<ScanEntry> SimUsbWorld::Scan() {
  ++scanCount;
  std::vector<ScanEntry> present;
  for (auto& camera : mCameras) {
    if (camera->bootPending) camera->Boot();
    if (!camera->plugged) {
      camera->onBus = false;
      continue;
    }
    if (camera->scansOffBus != 0) {
      if (camera->scansOffBus > 0) --camera->scansOffBus;
      camera->onBus = false;
      camera->needsNewAddress = true;
      continue;
    }
    if (camera->needsNewAddress || !camera->onBus) {
      camera->onBus = false;
      camera->devnum = NextDevnum(camera->bus);
      ++camera->epoch;
      camera->needsNewAddress = false;
    }
    camera->onBus = true;
    present.push_back({camera->id, camera->bus, camera->devnum, camera->epoch});
  }
  std::stable_sort(present.begin(), present.end(),
                   [](const ScanEntry& a, const ScanEntry& b) { return a.bus < b.bus; });
  changed.notify_all();
  return present;
}

void SimUsbWorld::Inject(int id, int op, int filter, int result, int times) {
  if (times == 0) return;
  mErrors.push_back({id, op, filter, result, times});
}

bool SimUsbWorld::TakeError(int id, int op, int filter, int* result) {
  for (auto it = mErrors.begin(); it != mErrors.end(); ++it) {
    if ((it->id != 0 && it->id != id) || (it->op != USBSIM_OP_ANY && it->op != op) ||
        (it->filter != -1 && it->filter != filter))
      continue;
    *result = it->result;
    if (it->times > 0 && --it->times == 0) mErrors.erase(it);
    return true;
  }
  return false;
}

void SimUsbWorld::Record(const usbsim_record& record) {
  if (records.size() >= kMaxRecords) {
    records.pop_front();
    recordTimes.pop_front();
  }
  records.push_back(record);
  recordTimes.push_back(clock.NowUs());
}

}  // namespace usbsim
