#include "KelvoEvent.h"

#include <unistd.h>

#include <climits>
#include <ctime>

#include "KelvoDeadline.h"

namespace KelvoUtility {

namespace {
// The process the library was loaded in.
const pid_t gLoadedIn = ::getpid();
}  // namespace

TKelvoEvent::TKelvoEvent(bool manualReset, bool initialState)
    : mSignalled(initialState), mManualReset(manualReset) {
  pthread_mutex_init(&mLock, nullptr);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&mCondition, &attributes);
  pthread_condattr_destroy(&attributes);
}

TKelvoEvent::~TKelvoEvent() {
  // A process forked from this one has copies of the events whose
  // conditions still count the waiters of the threads it does not have:
  // destroying such a condition would wait for them for good. There the
  // copies are dropped as they are.
  if (::getpid() != gLoadedIn) return;
  pthread_cond_destroy(&mCondition);
  pthread_mutex_destroy(&mLock);
}

void TKelvoEvent::Set() {
  pthread_mutex_lock(&mLock);
  mSignalled = true;
  pthread_cond_broadcast(&mCondition);
  pthread_mutex_unlock(&mLock);
}

void TKelvoEvent::Reset() {
  pthread_mutex_lock(&mLock);
  mSignalled = false;
  pthread_mutex_unlock(&mLock);
}

bool TKelvoEvent::Wait(int timeoutMs) {
  const bool forever = static_cast<uint32_t>(timeoutMs) == Infinite;
  timespec deadline{};
  if (!forever && timeoutMs > 0) {
    // The deadline is fixed once, before the lock, so spurious wake-ups and
    // lock contention do not extend the wait.
    deadline = MonotonicDeadline(static_cast<uint32_t>(timeoutMs));
  }

  pthread_mutex_lock(&mLock);
  bool result = true;
  while (!mSignalled) {
    if (!forever && timeoutMs <= 0) {
      result = false;
      break;
    }
    int rc = forever ? pthread_cond_wait(&mCondition, &mLock)
                     : pthread_cond_timedwait(&mCondition, &mLock, &deadline);
    if (rc != 0) {
      // A Set that races the time-out stays for the next wait.
      result = false;
      break;
    }
  }
  if (result && !mManualReset) mSignalled = false;
  pthread_mutex_unlock(&mLock);
  return result;
}

}  // namespace KelvoUtility

int TAnEventWatcher::WaitForSingle(KelvoUtility::TKelvoEvent& event, unsigned int timeoutMs) {
  int timeout;
  if (timeoutMs == Infinite) {
    timeout = -1;
  } else if (timeoutMs > static_cast<unsigned int>(INT_MAX)) {
    // Long waits stay long instead of turning negative (no wait at all).
    timeout = INT_MAX;
  } else {
    timeout = static_cast<int>(timeoutMs);
  }
  return event.Wait(timeout) ? 2 : 0;
}

int TAnEventWatcher::WaitForMultiple(KelvoUtility::TKelvoEvent**, int, bool, unsigned int) { return 0; }
