// The system calls the PCI driver wrapper makes on a card's device node.
// Production uses the system's own; a simulated driver installs its table in
// their place, so every request code, record and result mapping above it runs
// unchanged.
#ifndef KELVO_TRANSPORT_PCINODECALLS_H
#define KELVO_TRANSPORT_PCINODECALLS_H

#include <signal.h>
#include <sys/types.h>

struct PCINodeCalls {
  int (*open)(const char* path, int flags);
  int (*fcntl)(int fd, int command, long argument);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, size_t length);
  int (*close)(int fd);
  // Installing the SIGIO handler belongs with the node's asynchronous
  // notification, so a simulated driver can refuse it too.
  int (*sigaction)(int signal, const struct sigaction* action, struct sigaction* previous);
};

// The table in use; the system's calls unless replaced.
const PCINodeCalls& GetPCINodeCalls();
// Null restores the system's calls. Not to be changed while a node is open.
void SetPCINodeCalls(const PCINodeCalls* calls);

#endif
