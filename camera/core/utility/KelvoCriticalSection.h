// Recursive process-private lock and its scope guard. Which lock to use
// where: KelvoThread.h.
#ifndef KELVO_CORE_KELVOCRITICALSECTION_H
#define KELVO_CORE_KELVOCRITICALSECTION_H

#include <pthread.h>

namespace KelvoUtility {

class TKelvoCriticalSection {
 public:
  TKelvoCriticalSection();
  ~TKelvoCriticalSection();
  TKelvoCriticalSection(const TKelvoCriticalSection&) = delete;
  TKelvoCriticalSection& operator=(const TKelvoCriticalSection&) = delete;

  // The owner may enter again; every Enter needs its own Exit.
  void Enter();
  void Exit();
  // In a process just forked while this process's forking thread held the
  // lock: a fresh, free lock (the held one names a thread of the parent).
  void RenewInForkedChild();

 private:
  pthread_mutex_t mMutex;
};

class TAutoKelvoCriticalSection {
 public:
  explicit TAutoKelvoCriticalSection(TKelvoCriticalSection& section);
  virtual ~TAutoKelvoCriticalSection();
  TAutoKelvoCriticalSection(const TAutoKelvoCriticalSection&) = delete;
  TAutoKelvoCriticalSection& operator=(const TAutoKelvoCriticalSection&) = delete;

 private:
  TKelvoCriticalSection* mSection;
};

}  // namespace KelvoUtility

#endif
