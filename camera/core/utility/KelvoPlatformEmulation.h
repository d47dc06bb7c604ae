// System functions of the desktop platform much of the camera library calls,
// supplied on Linux under the same names and argument orders.
#ifndef KELVO_CORE_KELVOPLATFORMEMULATION_H
#define KELVO_CORE_KELVOPLATFORMEMULATION_H

#include <pthread.h>

#include <cstdint>

// Calendar time fields, local time. The camera library's public header
// gives callers the same record under the same guard.
#ifndef KELVO_SYSTEMTIME_DEFINED
#define KELVO_SYSTEMTIME_DEFINED
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;      // 1 to 12
  uint16_t wDayOfWeek;  // 0 Sunday
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
#endif

// Flags answered by fnsplit.
enum : int {
  KELVO_FN_EXTENSION = 1,
  KELVO_FN_FILENAME = 2,
  KELVO_FN_DIRECTORY = 4,
  KELVO_FN_DRIVE = 8,
  KELVO_FN_WILDCARDS = 16,
  KELVO_FN_DIR_WILDCARDS = 32,
};

// Records the tick origin: the whole seconds of the current library time.
void InitialiseTickCount();
// Milliseconds since the tick origin, wrapping at 2^32. It runs on library
// time (KelvoClock.h), which is monotonic, so time-outs built on it survive
// wall-clock steps and follow the time scale and manual time.
uint32_t GetTickCount();

void InitializeCriticalSection(pthread_mutex_t* mutex);

// Null when any of the flags 0x0F is set; zero-filled with flag 0x40.
void* GlobalAlloc(unsigned int flags, unsigned int size);
void* GlobalFree(void* block);
int GlobalUnlock(void* block);

// Splits a path at '/' (with an optional drive such as "C:"); every output may
// be null and must hold the part written to it. Answers the KELVO_FN_ flags.
int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext);
// Builds drive (replaced by a non-empty dir), '/', name and extension.
void fnmerge(char* path, const char* drive, const char* dir, const char* name, const char* ext);

// Decimal text whatever the radix; a null buffer gets a new char[256] that
// the caller releases with delete[].
char* itoa(int value, char* buffer, int radix);
char* strupr(char* text);
char* strlwr(char* text);
// Compares with only A to Z folded to lower case.
int stricmp(const char* a, const char* b);

int GetComputerName(char* buffer, unsigned int* size);
// Length of the directory text, or 0 when it does not fit.
unsigned int GetCurrentDirectory(unsigned int size, char* buffer);

void OutputDebugString(const char* text);

#endif
