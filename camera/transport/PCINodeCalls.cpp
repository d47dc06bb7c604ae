/*
 * Lets the device-node calls be redirected at run time: callers fetch a table of function
 * pointers, which is the system's own until another one is installed.
 */
#include "PCINodeCalls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

namespace {

// Wrappers are needed because open, fcntl and ioctl are variadic, so their addresses do not fit
// the table's pointer types.
int SystemOpen(const char* path, int flags) { return ::open(path, flags); }
int SystemFcntl(int fd, int command, long argument) { return ::fcntl(fd, command, argument); }
int SystemIoctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
void* SystemMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return ::mmap(address, length, protection, flags, fd, offset);
}
int SystemMunmap(void* address, size_t length) { return ::munmap(address, length); }
int SystemClose(int fd) { return ::close(fd); }
int SystemSigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
  return ::sigaction(signal, action, previous);
}

const PCINodeCalls kSystemCalls = {SystemOpen, SystemFcntl, SystemIoctl, SystemMmap, SystemMunmap, SystemClose,
                                   SystemSigaction};
std::atomic<const PCINodeCalls*> gCalls{&kSystemCalls};

}  // namespace

const PCINodeCalls& GetPCINodeCalls() { return *gCalls.load(std::memory_order_acquire); }

void SetPCINodeCalls(const PCINodeCalls* calls) {
  // Only the pointer is kept, so the table must outlive its use. The release store pairs with the
  // acquire load, so a reader sees a filled table.
  gCalls.store(calls != nullptr ? calls : &kSystemCalls, std::memory_order_release);
}
