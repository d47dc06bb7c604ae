// A file system without room, for tests of writers that must refuse what
// does not fit instead of dying: a child process of its own for each case
// (where a store into a file mapping with no page behind it ends only the
// child), a file-size limit, and a small tmpfs of the child's own.
#ifndef KELVO_TESTSUPPORT_KELVOFILESYSTEMLIMITS_H
#define KELVO_TESTSUPPORT_KELVOFILESYSTEMLIMITS_H

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace KelvoTest {

// Runs body in a child process: its exit code, or 128 + the signal that
// ended it (128 + 7: SIGBUS).
inline int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// In a child: a tmpfs of the given size at dir, in a user and mount namespace
// of the child's own, so no privilege is needed and nothing of it outlives
// the child. False where the system gives no such namespace.
inline bool MountSmallFileSystem(const std::string& dir, unsigned int kilobytes) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return false;
  const std::string size = "size=" + std::to_string(kilobytes) + "k";
  return ::mount("none", dir.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

// In a child: files may not grow past bytes, and a write that tries gets its
// error rather than SIGXFSZ, as in a process that set such a limit.
inline bool LimitFileSize(rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// The child's exit code when MountSmallFileSystem is not possible here.
constexpr int kNoFileSystemNamespace = 77;

}  // namespace KelvoTest

#endif
