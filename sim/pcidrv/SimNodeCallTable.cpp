// The nodes reached through the driver wrapper's node call table, for
// programs that link the camera archives: the table is the whole of what the
// wrapper calls, so nothing outside the world's prefix opens.
#include <sys/mman.h>

#include <cerrno>
#include <csignal>

#include "KelvoPaths.h"
#include "PCINodeCalls.h"
#include "SimNodes.h"

namespace pcisim {
namespace nodes {

namespace {

int TableOpen(const char* path, int) {
  if (!IsNodePath(path)) {
    errno = ENOENT;
    return -1;
  }
  return Open(path);
}

void* TableMap(void*, size_t length, int, int, int fd, off_t offset) { return Map(length, fd, offset); }

int TableUnmap(void* address, size_t) {
  Unmap(address);
  return 0;
}

int TableSigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
  if (signal == SIGIO && RefusesSignalHandler()) {
    errno = EINVAL;
    return -1;
  }
  return ::sigaction(signal, action, previous);
}

const PCINodeCalls kTableCalls = {TableOpen, Fcntl, Ioctl, TableMap, TableUnmap, Close, TableSigaction};

}  // namespace

void Attach() {
  KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::PciDeviceNodePrefix, kPrefix);
  SetPCINodeCalls(&kTableCalls);
}

void Detach() {
  SetPCINodeCalls(nullptr);
  KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::PciDeviceNodePrefix, "");
}

}  // namespace nodes
}  // namespace pcisim
