// Named semaphore shared by every process that opens the same name; the
// camera library's cross-process lock.
//
// The semaphore is created with mode 0660, so only the owner and its group can
// take it: a stranger holding it could otherwise stall every process of the
// library. The name is never unlinked; it and its count outlive the processes.
#ifndef KELVO_CORE_KELVOSEMAPHORE_H
#define KELVO_CORE_KELVOSEMAPHORE_H

#include <semaphore.h>

namespace KelvoUtility {

class TKelvoSemaphore {
 public:
  // Names longer than 254 characters are refused (no handle).
  explicit TKelvoSemaphore(const char* name);
  ~TKelvoSemaphore();
  TKelvoSemaphore(const TKelvoSemaphore&) = delete;
  TKelvoSemaphore& operator=(const TKelvoSemaphore&) = delete;

  // True when one count was taken. 0xFFFFFFFF (-1) waits forever; other
  // negative time-outs only try. False without a handle.
  bool Wait(int timeoutMs);
  void Release();

 private:
  sem_t* mHandle;
};

}  // namespace KelvoUtility

#endif
