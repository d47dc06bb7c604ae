#include "Library/CallerWaits.h"

#include "KelvoEvent.h"
#include "core/KTCoreLog.h"
#include "ktcore.h"

#include <algorithm>
#include <mutex>

namespace KTCore {
namespace {

// Like the public sleeper, with an end of its own: once abandoned its event
// stays set whatever the source says.
class TAbandonableSleeper : public TObserver {
 public:
  TAbandonableSleeper(TKTDevice* device, TActionable& source);
  ~TAbandonableSleeper() override;
  TAbandonableSleeper(const TAbandonableSleeper&) = delete;
  TAbandonableSleeper& operator=(const TAbandonableSleeper&) = delete;

  // Runs under the source's subject lock.
  void Update(TSubject*) override {
    std::lock_guard<std::mutex> hold(mLock);
    if (mAbandoned || mSource.IsActionable()) {
      mEvent.Set();
    } else {
      mEvent.Reset();
    }
  }
  void Abandon() {
    std::lock_guard<std::mutex> hold(mLock);
    mAbandoned = true;
    mEvent.Set();
  }
  TCallerWait Sleep(unsigned int timeoutMs) {
    if (TAnEventWatcher::WaitForSingle(mEvent, timeoutMs) == 0) return TCallerWait::TimedOut;
    std::lock_guard<std::mutex> hold(mLock);
    return mAbandoned ? TCallerWait::Abandoned : TCallerWait::Actionable;
  }
  TKTDevice* Device() const { return mDevice; }

 private:
  TKTDevice* const mDevice;
  TActionable& mSource;
  std::mutex mLock;
  bool mAbandoned = false;
  KelvoUtility::TKelvoEvent mEvent{true, false};
};

std::mutex& SleepersLock() {
  static std::mutex lock;
  return lock;
}
std::vector<TAbandonableSleeper*>& Sleepers() {
  static std::vector<TAbandonableSleeper*>* sleepers = new std::vector<TAbandonableSleeper*>;
  return *sleepers;
}

void Forget(TAbandonableSleeper* sleeper) {
  std::lock_guard<std::mutex> hold(SleepersLock());
  std::vector<TAbandonableSleeper*>& sleepers = Sleepers();
  sleepers.erase(std::remove(sleepers.begin(), sleepers.end(), sleeper), sleepers.end());
}

TAbandonableSleeper::TAbandonableSleeper(TKTDevice* device, TActionable& source)
    : mDevice(device), mSource(source) {
  {
    std::lock_guard<std::mutex> hold(SleepersLock());
    Sleepers().push_back(this);
  }
  try {
    // The first update sets the event at once when a buffer is ready.
    mSource.Attach(this);
  } catch (...) {
    Forget(this);
    throw;
  }
}

TAbandonableSleeper::~TAbandonableSleeper() {
  try {
    mSource.Detach(this);
  } catch (const std::exception& error) {
    // Only a wait started from inside the source's own notification on this
    // thread gets here; nothing can be done but to say so.
    KT_LIB_LOG(DFL_SDK, DL_Error, "%s\n", error.what());
  }
  Forget(this);
}

}  // namespace

TCallerWait WaitOnCallersThread(TKTDevice* device, TActionable& source, unsigned int timeoutMs) {
  TAbandonableSleeper sleeper(device, source);
  return sleeper.Sleep(timeoutMs);
}

void AbandonWaitsOn(const std::vector<TKTDevice*>& devices) {
  std::lock_guard<std::mutex> hold(SleepersLock());
  for (TAbandonableSleeper* sleeper : Sleepers()) {
    if (std::find(devices.begin(), devices.end(), sleeper->Device()) != devices.end()) {
      sleeper->Abandon();
    }
  }
}

}  // namespace KTCore
