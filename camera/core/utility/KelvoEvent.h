// Events that threads wait on, and the numeric wait utility over one event.
//
// Deadlines run on the monotonic clock and every time-out goes through the
// time service, so a wall-clock step cannot cut a wait short or stretch it and
// tests can compress long waits.
#ifndef KELVO_CORE_KELVOEVENT_H
#define KELVO_CORE_KELVOEVENT_H

#include <pthread.h>

#include <cstdint>

namespace KelvoUtility {

class TKelvoEvent {
 public:
  static const uint32_t Infinite = 0xFFFFFFFFu;

  TKelvoEvent(bool manualReset, bool initialState);
  ~TKelvoEvent();
  TKelvoEvent(const TKelvoEvent&) = delete;
  TKelvoEvent& operator=(const TKelvoEvent&) = delete;

  void Set();
  void Reset();
  // True when the event was (or became) signalled before the time-out. A
  // time-out of 0xFFFFFFFF (-1) waits forever; any other negative time-out
  // does not wait at all.
  bool Wait(int timeoutMs);

 private:
  pthread_mutex_t mLock;
  pthread_cond_t mCondition;
  bool mSignalled;
  const bool mManualReset;
};

}  // namespace KelvoUtility

class TAnEventWatcher {
 public:
  static const unsigned int Infinite = 0xFFFFFFFFu;

  // 2 when the event was signalled, 0 on time-out.
  static int WaitForSingle(KelvoUtility::TKelvoEvent& event, unsigned int timeoutMs);
  // Not offered on this platform: answers 0 at once.
  static int WaitForMultiple(KelvoUtility::TKelvoEvent** events, int count, bool waitAll, unsigned int timeoutMs);
};

#endif
