// One System V shared-memory segment named by a file path and a project id.
// The first process creates it, later ones attach, the last to detach
// removes it. Segments are created with mode 0660 (owner and group only).
// Where the path does not exist, the key ftok then answers (-1) names the
// segment: every process on the machine that names a missing path shares it.
#ifndef KELVO_CORE_KELVOSHAREDMEMORY_H
#define KELVO_CORE_KELVOSHAREDMEMORY_H

#include <sys/types.h>

namespace KelvoUtility {

class TKelvoSharedMemory {
 public:
  TKelvoSharedMemory(const char* path, int projectId, unsigned long size);
  ~TKelvoSharedMemory();
  TKelvoSharedMemory(const TKelvoSharedMemory&) = delete;
  TKelvoSharedMemory& operator=(const TKelvoSharedMemory&) = delete;

  // Null when the segment could not be created or attached.
  void* GetAddress() const { return mAddress; }
  // True when the segment existed before this object was constructed.
  bool GetAlreadyCreated() const { return mAlreadyCreated; }
  // The key the segment was looked for under, and the errno of the step
  // that failed (0 when attached).
  key_t GetKey() const { return mKey; }
  int GetError() const { return mError; }

 private:
  int mSegmentId;
  void* mAddress;
  bool mAlreadyCreated;
  key_t mKey = static_cast<key_t>(-1);
  int mError = 0;
};

}  // namespace KelvoUtility

#endif
