/*
 * Adapts C library and POSIX calls to static functions of one class and adds hand-written code for
 * 64-bit decimal text, path splitting, removal by pattern, fast rounding and time arithmetic. The
 * class keeps no state between calls. Both pauses go through SleepMilliseconds, and the timed one
 * also reads the library clock to decide when to stop. fnSplit1 does the path work, using has_wild
 * to find patterns, and fnsplit is the same call with two outputs left out.
 */
#include "KelvoMisc.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "KelvoClock.h"

namespace KelvoUtility {

void TKelvoMisc::Sleep(unsigned long ms) {
  // The cap comes before the cast: with a 64-bit unsigned long, a wait of 2^32 ms would otherwise
  // narrow to 0.
  SleepMilliseconds(ms >= KELVO_INFINITE ? KELVO_INFINITE - 1 : static_cast<uint32_t>(ms));
}

void TKelvoMisc::TimedSleep(unsigned long ms) {
  // Measured in library time, so the wait follows the time scale and, in
  // manual time, ends after ms rounds instead of spinning on the real clock.
  uint64_t libraryUs = static_cast<uint64_t>(ms >= KELVO_INFINITE ? KELVO_INFINITE - 1 : ms) * 1000u;
  uint64_t start = LibraryMicroseconds();
  while (LibraryMicroseconds() - start < libraryUs) SleepMilliseconds(1);
}

int TKelvoMisc::snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is the length of the full text, not of what was stored, so a value of size or more
  // means the text was cut.
  int result = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  return result;
}

int TKelvoMisc::_snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  return result;
}

int TKelvoMisc::vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  return std::vsnprintf(buffer, size, format, args);
}

int TKelvoMisc::snwprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // Unlike the narrow version, vswprintf answers a negative value when the text does not fit, not
  // the length needed.
  int result = std::vswprintf(buffer, size, format, args);
  va_end(args);
  return result;
}

char* TKelvoMisc::strcpy(char* dst, const char* src) { return std::strcpy(dst, src); }
char* TKelvoMisc::strncpy(char* dst, const char* src, size_t n) { return std::strncpy(dst, src, n); }
char* TKelvoMisc::strcat(char* dst, const char* src) { return std::strcat(dst, src); }
char* TKelvoMisc::strncat(char* dst, const char* src, size_t n) { return std::strncat(dst, src, n); }
wchar_t* TKelvoMisc::wcscpy(wchar_t* dst, const wchar_t* src) { return std::wcscpy(dst, src); }
wchar_t* TKelvoMisc::wcscat(wchar_t* dst, const wchar_t* src) { return std::wcscat(dst, src); }
wchar_t* TKelvoMisc::wcsncat(wchar_t* dst, const wchar_t* src, size_t n) { return std::wcsncat(dst, src, n); }

wchar_t* TKelvoMisc::wcsncpy(wchar_t* dst, const wchar_t* src, size_t n) {
  // With n of 0 the index n - 1 below would wrap, so this case must leave first.
  if (dst == nullptr || src == nullptr || n == 0) return dst;
  std::wcsncpy(dst, src, n);
  // wcsncpy adds no terminator when src has n or more characters; with n = 4, "abcdef" ends up as
  // "abc".
  dst[n - 1] = L'\0';
  return dst;
}

char* TKelvoMisc::tcstombs(char* dst, const char* src, size_t) { return std::strcpy(dst, src); }
char* TKelvoMisc::mbstotcs(char* dst, const char* src, size_t) { return std::strcpy(dst, src); }

// The leading :: selects the global function; the plain name would find this member and recurse.
int TKelvoMisc::stricmp(const char* a, const char* b) { return ::stricmp(a, b); }

FILE* TKelvoMisc::fopen(FILE*, const char* path, const char* mode) { return std::fopen(path, mode); }

FILE* TKelvoMisc::fopen(FILE** stream, const char* path, const char* mode) {
  FILE* opened = std::fopen(path, mode);
  // A failed open stores null here too, so the caller can test either the result or *stream.
  if (stream != nullptr) *stream = opened;
  return opened;
}

int TKelvoMisc::GetPID() { return static_cast<int>(getpid()); }

unsigned long TKelvoMisc::GetThreadID() { return static_cast<unsigned long>(gettid()); }

char* TKelvoMisc::gcvt(double value, int digits, char* buffer) { return ::gcvt(value, digits, buffer); }

uint64_t TKelvoMisc::StringToUI64(const char* text) {
  if (text == nullptr) return 0;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    uint64_t digit = static_cast<uint64_t>(*text - '0');
    // Tests before multiplying, so value never wraps. After 1844674407370955161 a digit 5 still
    // fits and gives UINT64_MAX, while a 6 lowers the limit to 1844674407370955160 and ends the
    // loop with the value so far.
    if (value > (UINT64_MAX - digit) / 10u) break;
    value = value * 10u + digit;
  }
  return value;
}

char* TKelvoMisc::UI64ToString(uint64_t value, char* buffer, size_t size) {
  if (buffer == nullptr) return nullptr;
  if (size == 0) return buffer;
  // Clearing the whole buffer also supplies the terminator, because the copy below stops at size -
  // 1 characters.
  std::memset(buffer, 0, size);
  char digits[MAXCHARSINU64 + 1];
  int count = 0;
  // The test comes last so that 0 still produces one digit.
  do {
    digits[count++] = static_cast<char>('0' + value % 10u);
    value /= 10u;
  } while (value != 0);
  size_t written = 0;
  // The digits were collected lowest first, so they are copied backwards. A short buffer keeps the
  // leading ones: 1234 with size 3 gives "12".
  for (int i = count - 1; i >= 0 && written + 1 < size; --i) buffer[written++] = digits[i];
  return buffer;
}

char* TKelvoMisc::ReverseString(char* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  for (size_t i = 0; i < length / 2; ++i) std::swap(text[i], text[length - 1 - i]);
  return text;
}

bool TKelvoMisc::has_wild(const char* text) { return text != nullptr && std::strpbrk(text, "*?") != nullptr; }

namespace {

void Put(char* output, const std::string& text) {
  if (output != nullptr) std::memcpy(output, text.c_str(), text.size() + 1);
}

}  // namespace

// "C:/a/b.txt" gives drive "C:", driveDirectory "C:/a/", directory "/a/", file "b.txt", name "b"
// and extension ".txt", with flags 8 + 4 + 2 + 1 = 15.
int TKelvoMisc::fnSplit1(const char* path, char* drive, char* driveDirectory, char* directory, char* file,
                         char* name, char* extension) {
  std::string rest = path != nullptr ? path : "";
  int flags = 0;
  std::string driveText;
  if (rest.size() >= 2 && rest[1] == ':') {
    driveText = rest.substr(0, 2);
    rest.erase(0, 2);
    flags |= KELVO_FN_DRIVE;
  }
  Put(drive, driveText);

  std::string filePart;
  size_t slash = rest.rfind('/');
  if (slash != std::string::npos) {
    std::string dirText = rest.substr(0, slash + 1);
    flags |= KELVO_FN_DIRECTORY;
    if (has_wild(dirText.c_str())) flags |= KELVO_FN_DIR_WILDCARDS;
    Put(directory, dirText);
    Put(driveDirectory, driveText + dirText);
    filePart = rest.substr(slash + 1);
  } else {
    Put(directory, "");
    Put(driveDirectory, driveText);
    // Reached only when no slash was found: ".." gives the directory "../" and empty file parts,
    // and returns before the extension search could split at a dot.
    if (!rest.empty() && rest[0] == '.') {
      // A run of leading dots names a directory (".", "..").
      size_t dots = rest.find_first_not_of('.');
      std::string dirText = rest.substr(0, dots == std::string::npos ? rest.size() : dots) + "/";
      Put(directory, dirText);
      Put(driveDirectory, driveText + dirText);
      Put(file, "");
      Put(name, "");
      Put(extension, "");
      return flags | KELVO_FN_DIRECTORY;
    }
    filePart = rest;
  }

  Put(file, filePart);
  if (has_wild(filePart.c_str())) flags |= KELVO_FN_WILDCARDS;
  if (!filePart.empty()) flags |= KELVO_FN_FILENAME;
  // The last dot decides, so "a.tar.gz" splits into "a.tar" and ".gz".
  size_t dot = filePart.rfind('.');
  if (dot != std::string::npos) {
    Put(extension, filePart.substr(dot));
    Put(name, filePart.substr(0, dot));
    flags |= KELVO_FN_EXTENSION;
  } else {
    Put(name, filePart);
    Put(extension, "");
  }
  return flags;
}

int TKelvoMisc::fnsplit(const char* path, char* drive, char* directory, char* name, char* extension) {
  return fnSplit1(path, drive, nullptr, directory, nullptr, name, extension);
}

// Folders the library makes are writable by their owner only (before the umask).
int TKelvoMisc::MakeDir(const char* path) { return mkdir(path, 0755); }
int TKelvoMisc::RemoveDir(const char* path) { return rmdir(path); }
int TKelvoMisc::RemoveFile(const char* path) { return std::remove(path); }

int TKelvoMisc::RemoveFiles(const char* directory, const char* pattern) {
  if (directory == nullptr || pattern == nullptr) return -1;
  DIR* dir = opendir(directory);
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    // A pattern such as "*" matches these two entries as well, since fnmatch is not told to treat
    // a leading dot specially.
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (fnmatch(pattern, entry->d_name, FNM_EXTMATCH) != 0) continue;
    std::string target = std::string(directory) + "//" + entry->d_name;
    std::remove(target.c_str());
  }
  // 0 means the directory was read and closed; the results of the single removals are not part of
  // the answer.
  return closedir(dir);
}

int TKelvoMisc::FastDoubleToKelvo32(double value) {
  // The constant is 2^52 + 2^51. Doubles of that size are 1 apart, so under the default rounding
  // mode the addition itself rounds to an integer, whose low 32 bits end up at the bottom of the
  // mantissa in two's complement: 2.5 gives 2, 3.5 gives 4 and -1.0 gives -1.
  double shifted = value + 6755399441055744.0;
  uint64_t bits;
  // Copying the bytes reads the bit pattern without breaking the aliasing rules, as a pointer cast
  // would.
  std::memcpy(&bits, &shifted, sizeof bits);
  return static_cast<int>(static_cast<uint32_t>(bits));
}

timeval TKelvoMisc::getSystemTime() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now;
}

timeval TKelvoMisc::getSystemTimeOffset(timeval start, unsigned long long offsetNs) {
  // Everything is summed in microseconds so that the division below carries into the seconds: 1 s
  // 999999 us plus 2000 ns is 2000001 us, or 2 s 1 us. Fractions of a microsecond are dropped.
  double totalUs = static_cast<double>(start.tv_sec) * 1000000.0 + static_cast<double>(start.tv_usec) +
                   static_cast<double>(offsetNs) * 0.001;
  uint64_t total = static_cast<uint64_t>(totalUs);
  timeval result{};
  result.tv_sec = static_cast<time_t>(total / 1000000u);
  result.tv_usec = static_cast<suseconds_t>(total % 1000000u);
  return result;
}

SYSTEMTIME TKelvoMisc::TimeValToSYSTEMTIME(timeval value) {
  time_t seconds = value.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  SYSTEMTIME result{};
  // tm counts years from 1900 and months from 0, hence the two additions.
  result.wYear = static_cast<uint16_t>(local.tm_year + 1900);
  result.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  result.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
  result.wDay = static_cast<uint16_t>(local.tm_mday);
  result.wHour = static_cast<uint16_t>(local.tm_hour);
  result.wMinute = static_cast<uint16_t>(local.tm_min);
  result.wSecond = static_cast<uint16_t>(local.tm_sec);
  result.wMilliseconds = static_cast<uint16_t>(value.tv_usec / 1000);
  return result;
}

// Only the millisecond part of the current second, 0 to 999, so it starts again each second and
// cannot measure longer spans.
int TKelvoMisc::GetCurrentMilliseconds() { return static_cast<int>(getSystemTime().tv_usec / 1000); }

}  // namespace KelvoUtility
