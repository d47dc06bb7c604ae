#include "KelvoFileMap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace KelvoUtility {

TKelvoFileMap::TKelvoFileMap(const char* name, eKelvoFileMapAccess access, long long length)
    : mFileName(name != nullptr ? name : ""),
      mHasName(name != nullptr),
      mAccess(access),
      mLength(length),
      mLastError(eNoError),
      mDescriptor(-1) {}

TKelvoFileMap::~TKelvoFileMap() { Close(); }

bool TKelvoFileMap::Open() {
  if (mDescriptor != -1) return SetError(eNoError);
  if (!mHasName) return SetError(eOpenFailed);

  int flags;
  switch (mAccess) {
    case eReadOnly: flags = O_RDONLY | O_CREAT; break;
    case eReadWrite: flags = O_RDWR | O_CREAT; break;
    default: flags = O_RDWR | O_TRUNC; break;
  }
  // A data file needs no execute bit.
  int descriptor = open(mFileName.c_str(), flags | O_CLOEXEC, 0600);
  if (descriptor < 0) return SetError(eOpenFailed);

  struct stat status {};
  bool sized = fstat(descriptor, &status) == 0;
  if (sized && mAccess != eReadOnly && mLength > 0) {
    // The blocks are taken now: a view's store into a hole of a full file
    // system would raise SIGBUS and end the process, where this answers.
    int reserved;
    do {
      reserved = posix_fallocate(descriptor, 0, static_cast<off_t>(mLength));
    } while (reserved == EINTR);
    sized = reserved == 0 && fstat(descriptor, &status) == 0;
  }
  if (sized && status.st_size < mLength) {
    // A read-only descriptor cannot be extended: that counts as a failure to
    // set the size, like any other.
    sized = ftruncate(descriptor, static_cast<off_t>(mLength)) == 0;
  }
  if (!sized) {
    close(descriptor);
    return SetError(eFileStatusFailed);
  }
  mDescriptor = descriptor;
  return SetError(eNoError);
}

bool TKelvoFileMap::Close() {
  if (mDescriptor == -1) return SetError(eNoError);
  if (close(mDescriptor) != 0) return SetError(eFileStatusFailed);
  mDescriptor = -1;
  return SetError(eNoError);
}

long long TKelvoFileMap::GetFileSize() const {
  if (mDescriptor == -1) return 0;
  struct stat status {};
  if (fstat(mDescriptor, &status) != 0) return 0;
  return static_cast<long long>(status.st_size);
}

bool TKelvoFileMap::SetError(eKelvoFileMapError error) {
  mLastError = error;
  return error == eNoError;
}

}  // namespace KelvoUtility
