// The simulated driver's device nodes as the system calls reach them: the
// node paths under the world's prefix, the descriptors they were opened as,
// and the card storage mapped through them. Two ways lead here: the node call
// table of the driver wrapper (SimNodeCallTable.cpp, for programs that link
// the camera archives) and the system calls themselves (SimSystemCalls.cpp,
// the stand-in shared library for programs that use libkelvo.so).
//
// Every call here may come from any thread, before main and after the world
// has gone: the state behind them is constant-initialised or made on first
// use, and never destroyed.
#ifndef KELVO_SIM_PCIDRV_SIMNODES_H
#define KELVO_SIM_PCIDRV_SIMNODES_H

#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace pcisim {
namespace nodes {

// A prefix no machine has, so a probe can never reach a real node (set once
// for the build, which hands it to the tests' environment too).
constexpr char kPrefix[] = KELVO_PCIDRVSIM_PREFIX;

// Whether the path names a node under the prefix (one that may not exist).
bool IsNodePath(const char* path);
// Opens a node path: a descriptor, or -1 with errno ENOENT when no card sits
// at that number.
int Open(const char* path);
// Whether the descriptor is one of a node opened here and not yet closed.
bool Owns(int fd);
// The driver's side of the calls on an owned descriptor (-1 and errno EBADF
// otherwise).
int Fcntl(int fd, int command, long argument);
int Ioctl(int fd, unsigned long request, void* argument);
// The card's storage, or MAP_FAILED.
void* Map(size_t length, int fd, off_t offset);
// Whether the address is where a node's storage was mapped and not yet
// unmapped; the mapping ends, the storage stays the card's.
bool Unmap(void* address);
int Close(int fd);
// Whether installing the SIGIO handler is to fail. Read inline: the
// sanitizers' runtimes install their handlers through sigaction as they
// start, before any instrumented code may run.
extern std::atomic<bool> gRefuseSignalHandler;
inline bool RefusesSignalHandler() { return gRefuseSignalHandler.load(); }

// Makes the library reach the nodes (and their prefix), and lets it go
// again; defined by the way the nodes are reached.
void Attach();
void Detach();

}  // namespace nodes
}  // namespace pcisim

#endif
