/* A C application that loads the core at run time and uses it through its
   plain symbol names only. Exits 0 when every step answers as expected. */
#include "ktcoreapi.h"

#include <dlfcn.h>
#include <stdio.h>

typedef int (*NoArgumentCall)(void);
typedef int (*OpenCall)(int, int*);
typedef int (*OpenDeviceCall)(const wchar_t*, int*);
typedef int (*CloseCall)(int);
typedef int (*CallbackCall)(int, const wchar_t*, FeatureCallback, void*);

static int gCalls = 0;

static int Counted(int handle, const wchar_t* feature, void* context) {
  (void)handle;
  (void)feature;
  (void)context;
  ++gCalls;
  return 0;
}

#define CHECK(condition)                                      \
  do {                                                        \
    if (!(condition)) {                                       \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      return 1;                                               \
    }                                                         \
  } while (0)

int main(void) {
  void* core = dlopen(KTCORE_FILE, RTLD_NOW | RTLD_LOCAL);
  CHECK(core != NULL);
  NoArgumentCall initialise = (NoArgumentCall)dlsym(core, "KT_InitialiseLibrary");
  NoArgumentCall finalise = (NoArgumentCall)dlsym(core, "KT_FinaliseLibrary");
  OpenCall open = (OpenCall)dlsym(core, "KT_Open");
  OpenDeviceCall openDevice = (OpenDeviceCall)dlsym(core, "KT_OpenDevice");
  CloseCall close = (CloseCall)dlsym(core, "KT_Close");
  CallbackCall registerCallback = (CallbackCall)dlsym(core, "KT_RegisterFeatureCallback");
  CallbackCall unregisterCallback = (CallbackCall)dlsym(core, "KT_UnregisterFeatureCallback");
  CHECK(initialise && finalise && open && openDevice && close && registerCallback &&
        unregisterCallback);

  int handle = 0;
  CHECK(open(-1, &handle) == KT_SUCCESS && handle == KT_SYSTEM_HANDLE);
  CHECK(initialise() == KT_SUCCESS);
  CHECK(openDevice(L"index:0,library:halvik", &handle) == KT_SUCCESS && handle == 102);
  CHECK(registerCallback(handle, L"AOIWidth", Counted, NULL) == KT_SUCCESS && gCalls == 1);
  CHECK(registerCallback(KT_SYSTEM_HANDLE, L"DeviceCount", Counted, &handle) == KT_SUCCESS);
  CHECK(gCalls == 2);
  CHECK(openDevice(L"index:2147483648", &handle) == KT_ERR_DEVICENOTFOUND && handle == -1);
  CHECK(finalise() == KT_ERR_DEVICES_STILL_OPEN);
  CHECK(close(102) == KT_SUCCESS);
  CHECK(unregisterCallback(KT_SYSTEM_HANDLE, L"DeviceCount", Counted, &handle) == KT_SUCCESS);
  CHECK(finalise() == KT_SUCCESS);
  CHECK(dlclose(core) == 0);
  return 0;
}
