// The library's load and unload hooks (its initialisation and finalisation
// arrays).
//
// At process exit the static objects of the library (globalMutex, the
// per-slot locks) are destroyed before the finalisation array runs, so the
// finalisation is also registered to run at exit; registered after those
// objects were made (the link puts this unit after their units), it runs
// before they are destroyed. A library closed
// with dlclose runs it from the finalisation array first. The second run
// finds nothing left to do.
#include <cstdlib>

#include "CameraHookInstall.h"
#include "CypressLibUsbDirect.h"
#include "LibraryLifetime.h"
#include "SlotState.h"

// The exit registration names this library's handle, so that unloading the
// library runs or drops it with the library's other exit work: a plain
// atexit entry is kept by some runtimes (ThreadSanitizer's) past dlclose and
// would call into the unloaded code at exit.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* handle);
extern "C" void* __dso_handle __attribute__((visibility("hidden")));

namespace {
void FinaliseAtExit(void*) { FinaliseLibrary(); }
}  // namespace

extern "C" {

__attribute__((constructor)) unsigned int my_init() {
  InstallCameraHooks();
  const unsigned int result = InitialiseLibrary();
  __cxa_atexit(FinaliseAtExit, nullptr, &__dso_handle);
  return result;
}

// Run by dlclose while the process goes on, the finalisation also releases
// the process's USB device list and the slots' file comments, which nothing
// of the unloaded library can ask again; at exit the exit hook has finalised
// already and the list stays for transport threads that may still be
// running.
__attribute__((destructor)) unsigned int my_fini() {
  const bool unloading = LibraryLoaded();
  const unsigned int result = FinaliseLibrary();
  if (unloading) {
    CypressLibUsbDirect::ReleaseInstance();
    ReleaseKmfComments();
  }
  return result;
}

}
