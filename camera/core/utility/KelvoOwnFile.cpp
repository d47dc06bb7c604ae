#include "KelvoOwnFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace KelvoUtility {

std::FILE* OpenOwnFile(const std::string& path, const char* mode, std::string* refusal) {
  if (refusal != nullptr) refusal->clear();
  const auto refuse = [&](const std::string& why, int error) -> std::FILE* {
    if (refusal != nullptr) *refusal = path + " " + why;
    errno = error;
    return nullptr;
  };
  const auto fail = [](int error) -> std::FILE* {
    errno = error;
    return nullptr;
  };
  if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a'))
    return refuse("has an unsupported open mode; not opened", EINVAL);
  // Non-blocking so that a FIFO planted at the name cannot hang the open; the
  // truncation of "w" waits until the file is known to be regular.
  int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (mode[0] == 'r') flags |= O_RDONLY;
  if (mode[0] == 'w') flags |= O_WRONLY | O_CREAT;
  if (mode[0] == 'a') flags |= O_WRONLY | O_CREAT | O_APPEND;
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return refuse("is a symbolic link; not opened", error);
    // A FIFO with no reader, or a folder.
    if (error == ENXIO || error == EISDIR) return refuse("is not a regular file; not opened", error);
    return fail(error);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return refuse("is not a regular file; not opened", EINVAL);
  }
  if (::fcntl(fd, F_SETFL, flags & O_APPEND) != 0 || (mode[0] == 'w' && ::ftruncate(fd, 0) != 0)) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  std::FILE* file = ::fdopen(fd, mode[0] == 'r' ? "r" : mode[0] == 'w' ? "w" : "a");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  return file;
}

}  // namespace KelvoUtility
