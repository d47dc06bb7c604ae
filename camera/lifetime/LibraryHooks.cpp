// The library's load and unload hooks (its initialisation and finalisation
// arrays).
//
// At process exit the static objects of the library are destroyed before
// the finalisation array runs, so the finalisation is also registered to
// run at exit. What it uses is made before it is registered, in the order
// written below: the library's context (LibraryContext.h), the log that
// the start-up opens, the USB device list it loads. Exit work runs in the
// reverse order of its registration, so the finalisation runs while all of
// them are there, and then destroys the context itself. A library closed
// with dlclose runs the finalisation from the finalisation array first; the
// second run finds nothing left to do.
#include <cstdlib>

#include "CameraHookInstall.h"
#include "CypressLibUsbDirect.h"
#include "LibraryContext.h"
#include "LibraryLifetime.h"
#include "SlotState.h"

// The exit registration names this library's handle, so that unloading the
// library runs or drops it with the library's other exit work: a plain
// atexit entry is kept by some runtimes (ThreadSanitizer's) past dlclose and
// would call into the unloaded code at exit.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* handle);
extern "C" void* __dso_handle __attribute__((visibility("hidden")));

namespace {
void FinaliseAtExit(void*) {
  FinaliseLibrary();
  DestroyLibraryContext();
}
}  // namespace

extern "C" {

__attribute__((constructor)) unsigned int my_init() {
  CreateLibraryContext();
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
  DestroyLibraryContext();
  return result;
}

}
