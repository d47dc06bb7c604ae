/*
 * Wraps a POSIX named semaphore whose initial count of 1 makes it a lock. A failed open leaves the
 * handle null, after which Wait answers false and Release does nothing.
 */
#include "KelvoSemaphore.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "KelvoDeadline.h"

namespace KelvoUtility {

namespace {
constexpr size_t kMaxNameLength = 254;
}

TKelvoSemaphore::TKelvoSemaphore(const char* name) : mHandle(nullptr) {
  if (name == nullptr || std::strlen(name) > kMaxNameLength) return;
  std::string fullName = std::string("/") + name;
  // Mode and count 1 apply only when this call creates the semaphore; an existing one keeps its
  // current count.
  sem_t* handle = sem_open(fullName.c_str(), O_CREAT, 0660, 1u);
  if (handle != SEM_FAILED) mHandle = handle;
}

TKelvoSemaphore::~TKelvoSemaphore() {
  if (mHandle != nullptr) sem_close(mHandle);
}

bool TKelvoSemaphore::Wait(int timeoutMs) {
  if (mHandle == nullptr) return false;
  if (static_cast<uint32_t>(timeoutMs) == KELVO_INFINITE) {
    int rc;
    do {
      rc = sem_wait(mHandle);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
  }
  if (timeoutMs <= 0) return sem_trywait(mHandle) == 0;

  timespec deadline = MonotonicDeadline(static_cast<uint32_t>(timeoutMs));
  int rc;
  // The deadline is absolute, so retrying after a signal does not lengthen the wait.
  do {
    rc = sem_clockwait(mHandle, CLOCK_MONOTONIC, &deadline);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void TKelvoSemaphore::Release() {
  if (mHandle != nullptr) sem_post(mHandle);
}

}  // namespace KelvoUtility
