// One System V shared-memory segment named by a file path and a project id.
// The first process creates it, later ones attach, the last to detach
// removes it. Segments are created with mode 0660 (owner and group only).
#ifndef KELVO_CORE_KELVOSHAREDMEMORY_H
#define KELVO_CORE_KELVOSHAREDMEMORY_H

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

 private:
  int mSegmentId;
  void* mAddress;
  bool mAlreadyCreated;
};

}  // namespace KelvoUtility

#endif
