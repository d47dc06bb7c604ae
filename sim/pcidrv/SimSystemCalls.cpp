// The nodes reached through the system calls themselves, for programs that
// use libkelvo.so, whose driver wrapper makes the system's calls. This file
// is built only into the stand-in shared library (libkelvo_pcidrvsim.so),
// which the test program links: the program's own dependencies come before
// the C library in the process's global scope, so the camera library's open,
// fcntl, ioctl, mmap, munmap, close and sigaction find these first. Under
// the sanitizers their runtime comes first of all and intercepts some of
// these calls; an interceptor hands its call to the next definition after
// the runtime, which is this one. A call on anything but a simulated node
// (path, descriptor or mapping) goes on to the next definition after this
// library, the C library's own, unchanged.
#undef _FORTIFY_SOURCE  // the fortified open is an inline of the same name
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SimNodes.h"

namespace {

constexpr char kPrefixVariable[] = "KELVO_PCI_NODE_PREFIX";
// Whether the world set the prefix, and what it replaced (null: unset).
bool gPrefixSet = false;
std::string* gPreviousPrefix = nullptr;

// The definition of a call that comes after this library's, looked up once.
// The sanitizers' runtimes call in here while they start, before any
// constructor or guarded static could run: the slots are constant-initialised
// and this file is built without the thread sanitizer's instrumentation.
template <class Call>
Call Next(std::atomic<void*>& slot, const char* name) {
  void* call = slot.load(std::memory_order_acquire);
  if (call == nullptr) {
    call = dlsym(RTLD_NEXT, name);
    slot.store(call, std::memory_order_release);
  }
  return reinterpret_cast<Call>(call);
}
std::atomic<void*> gOpen{nullptr}, gFcntl{nullptr}, gIoctl{nullptr}, gMmap{nullptr}, gMunmap{nullptr},
    gClose{nullptr}, gSigaction{nullptr};

using OpenCall = int (*)(const char*, int, ...);
using FcntlCall = int (*)(int, int, ...);
using IoctlCall = int (*)(int, unsigned long, ...);
using MmapCall = void* (*)(void*, size_t, int, int, int, off_t);
using MunmapCall = int (*)(void*, size_t);
using CloseCall = int (*)(int);
using SigactionCall = int (*)(int, const struct sigaction*, struct sigaction*);

}  // namespace

namespace pcisim {
namespace nodes {

// The library takes its node prefix from the environment; a program linked
// with it has it from its start (CTest sets it), since the library counts
// the cards as it loads.
void Attach() {
  const char* prefix = std::getenv(kPrefixVariable);
  if (prefix == nullptr || std::strcmp(prefix, kPrefix) != 0) {
    gPreviousPrefix = prefix != nullptr ? new std::string(prefix) : nullptr;
    setenv(kPrefixVariable, kPrefix, 1);
    gPrefixSet = true;
  }
}

void Detach() {
  if (!gPrefixSet) return;
  if (gPreviousPrefix != nullptr)
    setenv(kPrefixVariable, gPreviousPrefix->c_str(), 1);
  else
    unsetenv(kPrefixVariable);
  delete gPreviousPrefix;
  gPreviousPrefix = nullptr;
  gPrefixSet = false;
}

}  // namespace nodes
}  // namespace pcisim

using namespace pcisim;

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  if (nodes::IsNodePath(path)) return nodes::Open(path);
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  return Next<OpenCall>(gOpen, "open")(path, flags, mode);
}

__attribute__((visibility("default"))) int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (nodes::Owns(fd)) return nodes::Fcntl(fd, command, reinterpret_cast<long>(argument));
  return Next<FcntlCall>(gFcntl, "fcntl")(fd, command, argument);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) __THROW {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (nodes::Owns(fd)) return nodes::Ioctl(fd, request, argument);
  return Next<IoctlCall>(gIoctl, "ioctl")(fd, request, argument);
}

__attribute__((visibility("default"))) void* mmap(void* address, size_t length, int protection, int flags, int fd,
                                                  off_t offset) __THROW {
  if (nodes::Owns(fd)) return nodes::Map(length, fd, offset);
  return Next<MmapCall>(gMmap, "mmap")(address, length, protection, flags, fd, offset);
}

__attribute__((visibility("default"))) int munmap(void* address, size_t length) __THROW {
  if (nodes::Unmap(address)) return 0;
  return Next<MunmapCall>(gMunmap, "munmap")(address, length);
}

__attribute__((visibility("default"))) int close(int fd) {
  if (nodes::Owns(fd)) return nodes::Close(fd);
  return Next<CloseCall>(gClose, "close")(fd);
}

__attribute__((visibility("default"))) int sigaction(int signal, const struct sigaction* action,
                                                     struct sigaction* previous) __THROW {
  if (signal == SIGIO && action != nullptr && nodes::RefusesSignalHandler()) {
    errno = EINVAL;
    return -1;
  }
  return Next<SigactionCall>(gSigaction, "sigaction")(signal, action, previous);
}

}  // extern "C"
