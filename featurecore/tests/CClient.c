/* A C application that loads the core at run time and uses it through its
   plain symbol names only. Exits 0 when every step answers as expected. */
#include "ktcoreapi.h"

#include <dlfcn.h>
#include <stdio.h>
#include <wchar.h>

/* These types are written out by hand because dlsym returns an untyped pointer. The compiler
   cannot check them against the library, so each must keep matching the parameters and return type
   of the call it is used for. */
typedef int (*NoArgumentCall)(void);
typedef int (*OpenCall)(int, int*);
typedef int (*OpenDeviceCall)(const wchar_t*, int*);
typedef int (*CloseCall)(int);
typedef int (*CallbackCall)(int, const wchar_t*, FeatureCallback, void*);
typedef int (*SetIntCall)(int, const wchar_t*, int64_t);
typedef int (*GetIntCall)(int, const wchar_t*, int64_t*);
typedef int (*GetStringCall)(int, const wchar_t*, wchar_t*, int);
typedef int (*SetEnumStringCall)(int, const wchar_t*, const wchar_t*);
typedef int (*CommandCall)(int, const wchar_t*);
typedef int (*QueueBufferCall)(int, unsigned char*, int);
typedef int (*WaitBufferCall)(int, unsigned char**, int*, unsigned int);
typedef int (*FlushCall)(int);

/* Counts every callback since the program started and is never reset, so the expected values below
   are running totals. */
static int gCalls = 0;

static int Counted(int handle, const wchar_t* feature, void* context) {
  (void)handle;
  (void)feature;
  (void)context;
  ++gCalls;
  return 0;
}

/* The first failed condition returns from main, so no later step runs, not even the closing and
   finalising. The do-while wrapper makes the macro one statement, which lets it stand as the whole
   body of a for loop further down. */
#define CHECK(condition)                                      \
  do {                                                        \
    if (!(condition)) {                                       \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      return 1;                                               \
    }                                                         \
  } while (0)

int main(void) {
  /* RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load and
     not some later call. RTLD_LOCAL keeps its symbols out of the global scope. */
  void* core = dlopen(KTCORE_FILE, RTLD_NOW | RTLD_LOCAL);
  CHECK(core != NULL);
  NoArgumentCall initialise = (NoArgumentCall)dlsym(core, "KT_InitialiseLibrary");
  NoArgumentCall finalise = (NoArgumentCall)dlsym(core, "KT_FinaliseLibrary");
  OpenCall open = (OpenCall)dlsym(core, "KT_Open");
  OpenDeviceCall openDevice = (OpenDeviceCall)dlsym(core, "KT_OpenDevice");
  CloseCall close = (CloseCall)dlsym(core, "KT_Close");
  CallbackCall registerCallback = (CallbackCall)dlsym(core, "KT_RegisterFeatureCallback");
  CallbackCall unregisterCallback = (CallbackCall)dlsym(core, "KT_UnregisterFeatureCallback");
  /* dlsym gives null for a name it cannot find, so all pointers are tested before the first one is
     called. */
  CHECK(initialise && finalise && open && openDevice && close && registerCallback &&
        unregisterCallback);
  SetIntCall setInt = (SetIntCall)dlsym(core, "KT_SetInt");
  GetIntCall getInt = (GetIntCall)dlsym(core, "KT_GetInt");
  GetStringCall getString = (GetStringCall)dlsym(core, "KT_GetString");
  SetEnumStringCall setEnumString = (SetEnumStringCall)dlsym(core, "KT_SetEnumString");
  CommandCall command = (CommandCall)dlsym(core, "KT_Command");
  QueueBufferCall queueBuffer = (QueueBufferCall)dlsym(core, "KT_QueueBuffer");
  WaitBufferCall waitBuffer = (WaitBufferCall)dlsym(core, "KT_WaitBuffer");
  FlushCall flush = (FlushCall)dlsym(core, "KT_Flush");
  CHECK(setInt && getInt && getString && setEnumString && command && queueBuffer && waitBuffer &&
        flush);

  int handle = 0;
  /* The system handle can be opened before the library is initialised, which is why this step
     comes first. */
  CHECK(open(-1, &handle) == KT_SUCCESS && handle == KT_SYSTEM_HANDLE);
  CHECK(initialise() == KT_SUCCESS);
  CHECK(openDevice(L"index:0,library:halvik", &handle) == KT_SUCCESS && handle == 102);
  /* Registering calls the callback once straight away: the count is 1 after this registration and
     2 after the next, with no feature changed in between. */
  CHECK(registerCallback(handle, L"AOIWidth", Counted, NULL) == KT_SUCCESS && gCalls == 1);
  CHECK(registerCallback(KT_SYSTEM_HANDLE, L"DeviceCount", Counted, &handle) == KT_SUCCESS);
  CHECK(gCalls == 2);
  CHECK(getInt(102, L"AOIWidth", NULL) == KT_ERR_NULL_VALUE);
  {
    int64_t value = 0;
    /* Room for five characters and the terminator, so the serial number read below arrives cut to
       "HALVI". */
    wchar_t serial[6];
    /* 64 * 2 * 4 = 512 bytes per frame, the same as the ImageSizeBytes expected for a width of 64
       and a height of 4. */
    unsigned char frames[3][64 * 2 * 4];
    unsigned char* filled = NULL;
    int size = 0;
    int i;
    CHECK(setInt(102, L"AOIWidth", 64) == KT_SUCCESS);
    CHECK(setInt(102, L"AOIHeight", 4) == KT_SUCCESS);
    CHECK(getInt(102, L"ImageSizeBytes", &value) == KT_SUCCESS && value == 512);
    CHECK(getString(102, L"SerialNumber", serial, 6) == KT_SUCCESS);
    CHECK(wcscmp(serial, L"HALVI") == 0);
    CHECK(getString(102, L"SerialNumber", serial, 0) == KT_ERR_INVALID_SIZE);
    CHECK(setInt(102, L"FrameCount", 3) == KT_SUCCESS);
    CHECK(setEnumString(102, L"CycleMode", L"Fixed") == KT_SUCCESS);
    /* All three buffers are queued before the acquisition starts, one for each frame that
       FrameCount asks for. */
    for (i = 0; i < 3; ++i) CHECK(queueBuffer(102, frames[i], (int)sizeof frames[i]) == KT_SUCCESS);
    CHECK(command(102, L"AcquisitionStart") == KT_SUCCESS);
    for (i = 0; i < 3; ++i) {
      CHECK(waitBuffer(102, &filled, &size, 5000) == KT_SUCCESS);
      /* Comparing pointers shows that the caller's own buffers come back, in the order they were
         queued. */
      CHECK(filled == frames[i] && size == (int)sizeof frames[i]);
    }
    /* The three frames have been taken, so a wait with a zero timeout has nothing to return and
       times out. */
    CHECK(waitBuffer(102, &filled, &size, 0) == KT_ERR_TIMED_OUT);
    CHECK(waitBuffer(102, NULL, &size, 0) == KT_ERR_NULL_WAIT_PTR);
    CHECK(flush(102) == KT_SUCCESS);
  }
  /* 2147483648 is one more than a 32-bit int can hold. The failed call also overwrites handle with
     -1, so the steps below name the open device by its literal 102. */
  CHECK(openDevice(L"index:2147483648", &handle) == KT_ERR_DEVICENOTFOUND && handle == -1);
  /* A refused finalise leaves the library usable: the close and the unregistering after it must
     still succeed before the second attempt does. */
  CHECK(finalise() == KT_ERR_DEVICES_STILL_OPEN);
  CHECK(close(102) == KT_SUCCESS);
  /* The context is the address of handle, as at registration; that its value has changed since
     does not matter. */
  CHECK(unregisterCallback(KT_SYSTEM_HANDLE, L"DeviceCount", Counted, &handle) == KT_SUCCESS);
  CHECK(finalise() == KT_SUCCESS);
  CHECK(dlclose(core) == 0);
  return 0;
}
