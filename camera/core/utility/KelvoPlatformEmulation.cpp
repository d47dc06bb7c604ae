/*
 * Supplies desktop-style system functions on top of POSIX and the C library. The tick functions
 * share one atomic origin: InitialiseTickCount stores it and GetTickCount subtracts it from
 * library time, so it should be set before ticks are read. Path splitting is passed on to
 * TKelvoMisc, whose stricmp in turn calls the one here.
 */
#include "KelvoPlatformEmulation.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KelvoClock.h"
#include "KelvoMisc.h"

namespace {
std::atomic<uint64_t> gTickOriginSeconds{0};
}

// The tick count runs on library time: the time-outs measured with it follow
// the time scale and manual time like the pauses between their polls.
void InitialiseTickCount() { gTickOriginSeconds.store(KelvoUtility::LibraryMicroseconds() / 1000000u); }

uint32_t GetTickCount() {
  uint64_t now = KelvoUtility::LibraryMicroseconds();
  // The origin holds whole seconds only, so the count may start anywhere from 0 to 999. With an
  // origin of 10 and a time of 12345678 us, the result is 2 * 1000 + 345 = 2345.
  uint64_t seconds = now / 1000000u - gTickOriginSeconds.load();
  return static_cast<uint32_t>(seconds * 1000u + (now % 1000000u) / 1000u);
}

void InitializeCriticalSection(pthread_mutex_t* mutex) {
  if (mutex == nullptr) return;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Recursive, so a thread that already holds the lock can take it again instead of blocking on
  // itself.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void* GlobalAlloc(unsigned int flags, unsigned int size) {
  if ((flags & 0x0Fu) != 0) return nullptr;
  if ((flags & 0x40u) != 0) return std::calloc(1, size);
  return std::malloc(size);
}

void* GlobalFree(void* block) {
  std::free(block);
  // Null is the success answer of this call.
  return nullptr;
}

int GlobalUnlock(void*) { return 1; }

int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
  return KelvoUtility::TKelvoMisc::fnsplit(path, drive, dir, name, ext);
}

void fnmerge(char* path, const char* drive, const char* dir, const char* name, const char* ext) {
  if (path == nullptr) return;
  std::string result;
  if (drive != nullptr && *drive != '\0') result = drive;
  if (dir != nullptr && *dir != '\0') result = dir;
  // A bare drive gets no slash: "C:" and "b" join as "C:b", while "/a" and "b" join as "/a/b".
  if (!result.empty() && result.back() != '/' && result.back() != ':') result += '/';
  if (name != nullptr && *name != '\0') {
    result += name;
    if (ext != nullptr && *ext != '\0') {
      if (*ext != '.') result += '.';
      result += ext;
    }
  }
  std::memcpy(path, result.c_str(), result.size() + 1);
}

char* itoa(int value, char* buffer, int) {
  if (buffer == nullptr) buffer = new char[256];
  std::snprintf(buffer, 256, "%d", value);
  return buffer;
}

char* strupr(char* text) {
  if (text == nullptr) return nullptr;
  // toupper is undefined for negative values other than EOF, so bytes above 127 need the cast
  // where char is signed.
  for (char* c = text; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return text;
}

char* strlwr(char* text) {
  if (text == nullptr) return nullptr;
  for (char* c = text; *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return text;
}

int stricmp(const char* a, const char* b) {
  // Also covers two null pointers; a single null sorts before any text.
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == '\0') return 0;
  }
}

int GetComputerName(char* buffer, unsigned int* size) {
  if (buffer == nullptr || size == nullptr || *size == 0) return 0;
  if (gethostname(buffer, *size) != 0) return 0;
  // gethostname may leave a truncated name without a terminator, which strlen below relies on.
  buffer[*size - 1] = '\0';
  *size = static_cast<unsigned int>(std::strlen(buffer));
  return 1;
}

unsigned int GetCurrentDirectory(unsigned int size, char* buffer) {
  if (buffer == nullptr || size == 0) return 0;
  if (getcwd(buffer, size) == nullptr) return 0;
  return static_cast<unsigned int>(std::strlen(buffer));
}

void OutputDebugString(const char* text) {
  if (text != nullptr) std::printf("%s\n", text);
}
