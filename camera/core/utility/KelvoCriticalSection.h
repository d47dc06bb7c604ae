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
