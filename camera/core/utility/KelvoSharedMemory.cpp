#include "KelvoSharedMemory.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>

namespace KelvoUtility {

namespace {
constexpr int kMode = 0660;
}

TKelvoSharedMemory::TKelvoSharedMemory(const char* path, int projectId, unsigned long size)
    : mSegmentId(-1), mAddress(nullptr), mAlreadyCreated(false) {
  if (path == nullptr) {
    mError = EINVAL;
    return;
  }
  // A path that does not exist gives the key -1, which is what the
  // processes then share. Any other failure (a path that cannot be looked
  // at) names no key: sharing -1 then would join callers that meant
  // different tables.
  errno = 0;
  const key_t key = ftok(path, projectId);
  if (key == static_cast<key_t>(-1) && errno != ENOENT) {
    mError = errno;
    return;
  }
  mKey = key;

  mSegmentId = shmget(key, size, IPC_CREAT | IPC_EXCL | kMode);
  if (mSegmentId < 0) {
    mAlreadyCreated = true;
    mSegmentId = shmget(key, size, kMode);
    if (mSegmentId < 0) {
      mError = errno;
      return;
    }
  }
  void* address = shmat(mSegmentId, nullptr, 0);
  if (address != reinterpret_cast<void*>(-1)) mAddress = address;
  else mError = errno;
}

TKelvoSharedMemory::~TKelvoSharedMemory() {
  if (mAddress == nullptr) return;
  if (shmdt(mAddress) != 0) return;
  shmid_ds status{};
  if (shmctl(mSegmentId, IPC_STAT, &status) == 0 && status.shm_nattch == 0) shmctl(mSegmentId, IPC_RMID, nullptr);
}

}  // namespace KelvoUtility
