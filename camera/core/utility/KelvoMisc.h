// Static helpers of the utility library: sleeping, bounded string functions,
// 64-bit decimal text, file-name splitting, files and directories, process
// and thread ids, and system time.
#ifndef KELVO_CORE_KELVOMISC_H
#define KELVO_CORE_KELVOMISC_H

#include <sys/time.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "KelvoPlatformEmulation.h"

namespace KelvoUtility {

// Length of the work buffer of 64-bit decimal text, less one.
constexpr int MAXCHARSINU64 = 65;

class TKelvoMisc {
 public:
  // Both pause through the time service.
  static void Sleep(unsigned long ms);
  // Sleeps 1 ms at a time until at least ms milliseconds of library time
  // have passed.
  static void TimedSleep(unsigned long ms);

  static int snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
  static int _snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
  static int vsnprintf(char* buffer, size_t size, const char* format, va_list args)
      __attribute__((format(printf, 3, 0)));
  static int snwprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...);

  static char* strcpy(char* dst, const char* src);
  static char* strncpy(char* dst, const char* src, size_t n);
  static char* strcat(char* dst, const char* src);
  static char* strncat(char* dst, const char* src, size_t n);
  static wchar_t* wcscpy(wchar_t* dst, const wchar_t* src);
  static wchar_t* wcscat(wchar_t* dst, const wchar_t* src);
  static wchar_t* wcsncat(wchar_t* dst, const wchar_t* src, size_t n);
  // Copies at most n wide characters; a truncated copy is terminated within n.
  static wchar_t* wcsncpy(wchar_t* dst, const wchar_t* src, size_t n);
  // Text characters are 8-bit on this platform: plain copies.
  static char* tcstombs(char* dst, const char* src, size_t n);
  static char* mbstotcs(char* dst, const char* src, size_t n);
  static int stricmp(const char* a, const char* b);

  static FILE* fopen(FILE* unused, const char* path, const char* mode);
  static FILE* fopen(FILE** stream, const char* path, const char* mode);

  static int GetPID();
  static unsigned long GetThreadID();

  static char* gcvt(double value, int digits, char* buffer);
  // Leading white space, then decimal digits up to the first non-digit or
  // the digit that would overflow 64 bits.
  static uint64_t StringToUI64(const char* text);
  // At most size - 1 digits; null for a null buffer.
  static char* UI64ToString(uint64_t value, char* buffer, size_t size);
  static char* ReverseString(char* text);
  static bool has_wild(const char* text);

  // Splits a path; every output may be null. Answers the KELVO_FN_ flags.
  static int fnSplit1(const char* path, char* drive, char* driveDirectory, char* directory, char* file, char* name,
                      char* extension);
  static int fnsplit(const char* path, char* drive, char* directory, char* name, char* extension);

  static int MakeDir(const char* path);
  static int RemoveDir(const char* path);
  static int RemoveFile(const char* path);
  // Removes every entry of the directory whose name matches the pattern.
  static int RemoveFiles(const char* directory, const char* pattern);

  // Nearest 32-bit integer, ties to even.
  static int FastDoubleToKelvo32(double value);

  static timeval getSystemTime();
  // start advanced by offsetNs nanoseconds.
  static timeval getSystemTimeOffset(timeval start, unsigned long long offsetNs);
  static SYSTEMTIME TimeValToSYSTEMTIME(timeval value);
  static int GetCurrentMilliseconds();
};

}  // namespace KelvoUtility

#endif
