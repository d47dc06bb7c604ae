#include "KelvoThread.h"

#include <unistd.h>

namespace KelvoUtility {
namespace {

void* RunWorkRoutine(void* argument) {
  static_cast<TKelvoWorkThreadRoutine*>(argument)->Run();
  return nullptr;
}

}  // namespace

// The priority is ignored; the thread gets default attributes.
TKelvoWorkThread::TKelvoWorkThread(TKelvoWorkThreadRoutine* routine, ePriority)
    : mThread(), mStarted(false), mJoined(false) {
  if (routine == nullptr) return;
  // Run may begin before this assignment is done. On failure mStarted stays false, so waiting and
  // destruction do nothing.
  mStarted = pthread_create(&mThread, nullptr, RunWorkRoutine, routine) == 0;
}

TKelvoWorkThread::~TKelvoWorkThread() {
  if (!mStarted || mJoined) return;
  if (pthread_equal(mThread, pthread_self())) {
    // Deleted from its own routine: it cannot join itself.
    pthread_detach(mThread);
    return;
  }
  WaitForCompletion();
}

void TKelvoWorkThread::WaitForCompletion() {
  // Called from the routine's own thread, this returns without joining and leaves mJoined false.
  if (!mStarted || mJoined || pthread_equal(mThread, pthread_self())) return;
  pthread_join(mThread, nullptr);
  mJoined = true;
}

int TKelvoWorkThread::GetNumberCores() {
  // sysconf answers -1 on failure, which becomes one core.
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores < 1 ? 1 : static_cast<int>(cores);
}

}  // namespace KelvoUtility

namespace {

void* RunThreadRoutine(void* argument) {
  static_cast<TKelvoThreadRoutine*>(argument)->Run();
  return nullptr;
}

}  // namespace

TThreadTimes::TThreadTimes(void*) {}
unsigned long TThreadTimes::GetCurrentUserTimeMS() { return 0; }
unsigned long TThreadTimes::GetCurrentKernelTimeMS() { return 0; }
unsigned long TThreadTimes::GetCurrentTotalTimeMS() { return 0; }
unsigned long long TThreadTimes::GetCurrentTotalTimeUS() { return 0; }

TThreadProfiler::TThreadProfiler(TThreadTimes*, const char*, int) {}
TThreadProfiler::~TThreadProfiler() = default;
void TThreadProfiler::MarkStart(int, bool) {}
void TThreadProfiler::MarkEnd(int, bool) {}
void TThreadProfiler::MarkStartMicro(int, bool) {}
void TThreadProfiler::Dump() {}

// The priority is only stored for GetPriority; it does not reach the scheduler.
TKelvoThreadOS::TKelvoThreadOS(TKelvoThreadRoutine* routine, ePriority priority)
    : mRoutine(routine), mPriority(priority) {}

TKelvoThreadOS::~TKelvoThreadOS() = default;

TKelvoThread::TKelvoThread(TKelvoThreadRoutine* routine, TKelvoThreadOS::ePriority priority)
    : TKelvoThreadOS(routine, priority), mThread(), mStarted(false) {
  if (routine == nullptr) return;
  mStarted = pthread_create(&mThread, nullptr, RunThreadRoutine, routine) == 0;
}

TKelvoThread::~TKelvoThread() {
  if (!mStarted) return;
  // A thread cannot join itself, so it is detached and its resources are freed when Run returns.
  if (pthread_equal(mThread, pthread_self())) {
    pthread_detach(mThread);
    return;
  }
  pthread_join(mThread, nullptr);
}

// Always null, so callers must check before marking times.
TThreadProfiler* TKelvoThread::GetThreadProfiler() { return nullptr; }
