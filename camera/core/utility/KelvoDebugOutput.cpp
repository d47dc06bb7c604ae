/*
 * Filters, formats and delivers debug lines. Both Output overloads pass their arguments to
 * OutputV, which tests the atomic level flags before taking gOutputMutex, so a switched-off line
 * costs no locking. Under the lock it puts prefix and message into the shared gLine and hands that
 * to the file, standard output or the callback. FileOutput takes the same lock again while OutputV
 * holds it, so the lock has to be re-entrant. The file is opened by the first line that needs it,
 * not by the setters.
 */
#include "KelvoDebugOutput.h"

#include "KelvoCriticalSection.h"
#include "KelvoOwnFile.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Room for 8192 characters and the terminator; longer lines are cut.
constexpr std::size_t kLineSize = 8193;

// Static storage starts these at false. They are atomic because they are read and written without
// gOutputMutex.
std::atomic<bool> gFunctionLevelActive[kDebugFunctionLevelCount];
std::atomic<bool> gDebugLevelActive[kDebugLevelCount];

// Everything below is guarded by gOutputMutex.
KelvoUtility::TKelvoCriticalSection gOutputMutex;
int gOutputLocation = TKelvoDebugOutput::File;
std::string gOutputFilename = "debug.log";
// "w" until a file has been opened and closed once, then "a", so that reopening keeps the lines
// already written.
const char* gOpenMode = "w";
bool gEditableFile = false;
std::FILE* gOutputFile = nullptr;
bool gRefusalReported = false;  // for the current file name
TKelvoDebugOutput::TCallback gCallback = nullptr;
void* gCallbackState = nullptr;
// Overwritten by the next line, so a callback that wants to keep the text must copy it before
// returning.
char gLine[kLineSize];

bool FunctionLevelInRange(int level) { return level >= 0 && level < kDebugFunctionLevelCount; }
bool DebugLevelInRange(int level) { return level >= 0 && level < kDebugLevelCount; }

}  // namespace

const char* const TKelvoDebugOutput::FUNCTION_LEVEL_STRINGS[kDebugFunctionLevelCount] = {
    "SDK", "SDKHelper", "I/O", "USB", "General", "ktsys", "Test", "CL", "Device"};
const char* const TKelvoDebugOutput::DEBUG_LEVEL_STRINGS[kDebugLevelCount] = {
    "Trace", "Params", "Error", "Fatal", "Level1", "Level2", "Level3"};

int TKelvoDebugOutput::Output(const char* file, int line, const char* function, long long pid,
                              TKelvoDebugFunctionLevel functionLevel, TKelvoDebugLevel debugLevel, const char* format,
                              ...) {
  va_list args;
  va_start(args, format);
  // The -1 stands for "no thread id" and makes ConstructPrefix print the process id alone.
  int result = OutputV(file, line, function, pid, -1, functionLevel, debugLevel, format, args);
  va_end(args);
  return result;
}

int TKelvoDebugOutput::Output(const char* file, int line, const char* function, long long pid, long long tid,
                              TKelvoDebugFunctionLevel functionLevel, TKelvoDebugLevel debugLevel, const char* format,
                              ...) {
  va_list args;
  va_start(args, format);
  int result = OutputV(file, line, function, pid, tid, functionLevel, debugLevel, format, args);
  va_end(args);
  return result;
}

// Indexes the arrays unchecked, so callers must range-check both levels first. Relaxed loads
// suffice because the flags order no other data; a line racing with a switch may go either way.
bool TKelvoDebugOutput::IsEnabled(int functionLevel, int debugLevel) {
  return gFunctionLevelActive[functionLevel].load(std::memory_order_relaxed) &&
         gDebugLevelActive[debugLevel].load(std::memory_order_relaxed);
}

int TKelvoDebugOutput::OutputV(const char* file, int line, const char* function, long long pid, long long tid,
                               int functionLevel, int debugLevel, const char* format, va_list args) {
  if (!FunctionLevelInRange(functionLevel) || !DebugLevelInRange(debugLevel) || file == nullptr ||
      format == nullptr) {
    return -1;
  }
  if (!IsEnabled(functionLevel, debugLevel)) return 0;

  KelvoUtility::TAutoKelvoCriticalSection lock(gOutputMutex);
  // The result is the length the prefix wanted, which can exceed the buffer. A prefix of 60 leaves
  // 8133 bytes for message and terminator; one of 9000 skips the message, since kLineSize - prefix
  // would wrap to a huge size. No newline is added: the format has to bring its own.
  int prefix = ConstructPrefix(file, line, function, pid, tid, gLine, kLineSize);
  if (prefix >= 0 && static_cast<std::size_t>(prefix) < kLineSize - 1) {
    std::vsnprintf(gLine + prefix, kLineSize - prefix, format, args);
  }
  switch (gOutputLocation) {
    case File:
      FileOutput(gLine);
      break;
    case StandardOutput:
      std::fputs(gLine, stdout);
      std::fflush(stdout);
      break;
    case Callback:
      // Runs with the lock held, so a slow callback holds up other threads that have an enabled
      // line to write.
      if (gCallback != nullptr) gCallback(gCallbackState, gLine);
      break;
    default:
      break;
  }
  return 0;
}

int TKelvoDebugOutput::ConstructPrefix(const char* file, int line, const char* function, long long pid,
                                       long long tid, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  if (file == nullptr) file = "";
  if (function == nullptr) function = "";
  char identifier[64];
  // The casts keep the low 32 bits of each id. The longer form needs at most 29 characters, well
  // within identifier.
  if (tid < 0) {
    std::snprintf(identifier, sizeof identifier, "%u", static_cast<unsigned>(pid));
  } else {
    std::snprintf(identifier, sizeof identifier, "PID:%04u TID:%04u", static_cast<unsigned>(pid),
                  static_cast<unsigned>(tid));
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // The _r form fills a local struct, which matters because this method is public and can run
  // without the lock.
  if (localtime_r(&now, &local) == nullptr) {
    return std::snprintf(buffer, size, "%s.%4d (%s): NO_DATE:\t%s:\t", file, line, identifier, function);
  }
  // tm_mon counts from 0 and tm_year from 1900: a tm_mon of 2 and a tm_year of 125 print as 03 and
  // 25, after the day.
  return std::snprintf(buffer, size, "%s.%4d (%s): %02d/%02d/%02d %2d:%02d:%02d:\t%s:\t", file, line, identifier,
                       local.tm_mday, local.tm_mon + 1, local.tm_year % 100, local.tm_hour, local.tm_min,
                       local.tm_sec, function);
}

int TKelvoDebugOutput::FileOutput(const char* text) {
  KelvoUtility::TAutoKelvoCriticalSection lock(gOutputMutex);
  if (gOutputFile == nullptr) {
    std::string refusal;
    gOutputFile = KelvoUtility::OpenOwnFile(gOutputFilename, gOpenMode, &refusal);
    if (gOutputFile == nullptr) {
      // Debug output has no log of its own to say this in; every line retries
      // the open, so it is said once.
      if (!refusal.empty() && !gRefusalReported) std::fprintf(stderr, "debug output %s\n", refusal.c_str());
      // An open that fails without a refusal text leaves the flag alone, so a later refusal is
      // still reported.
      gRefusalReported = gRefusalReported || !refusal.empty();
      // The text is dropped and the caller still gets 0.
      return 0;
    }
  }
  std::fputs(text, gOutputFile);
  // Flushing each line keeps it out of the stdio buffer, where a crash would lose it.
  std::fflush(gOutputFile);
  if (gEditableFile) CloseFileLocked();
  return 0;
}

// The caller must hold gOutputMutex. With no file open the mode stays as it is, so a failed first
// open is retried with "w".
void TKelvoDebugOutput::CloseFileLocked() {
  if (gOutputFile == nullptr) return;
  std::fclose(gOutputFile);
  gOutputFile = nullptr;
  gOpenMode = "a";
}

void TKelvoDebugOutput::CloseFile() {
  KelvoUtility::TAutoKelvoCriticalSection lock(gOutputMutex);
  CloseFileLocked();
}

int TKelvoDebugOutput::SetFunctionLevelEnabled(int level, bool enabled) {
  if (!FunctionLevelInRange(level)) return -1;
  gFunctionLevelActive[level] = enabled;
  return 0;
}

int TKelvoDebugOutput::GetFunctionLevelEnabled(int level, bool& enabled) {
  if (!FunctionLevelInRange(level)) return -1;
  enabled = gFunctionLevelActive[level];
  return 0;
}

int TKelvoDebugOutput::SetDebugLevelEnabled(int level, bool enabled) {
  if (!DebugLevelInRange(level)) return -1;
  gDebugLevelActive[level] = enabled;
  return 0;
}

int TKelvoDebugOutput::GetDebugLevelEnabled(int level, bool& enabled) {
  if (!DebugLevelInRange(level)) return -1;
  enabled = gDebugLevelActive[level];
  return 0;
}

// The flags change one at a time, so a thread writing meanwhile may see some levels on and others
// still off.
int TKelvoDebugOutput::EnableAll() {
  for (auto& active : gFunctionLevelActive) active = true;
  for (auto& active : gDebugLevelActive) active = true;
  return 0;
}

int TKelvoDebugOutput::DisableAll() {
  for (auto& active : gFunctionLevelActive) active = false;
  for (auto& active : gDebugLevelActive) active = false;
  return 0;
}

void TKelvoDebugOutput::SetOutputLocation(OutputLocation location) {
  KelvoUtility::TAutoKelvoCriticalSection lock(gOutputMutex);
  gOutputLocation = location;
}

void TKelvoDebugOutput::SetOutputFilename(const char* fileName) {
  if (fileName == nullptr) return;
  KelvoUtility::TAutoKelvoCriticalSection lock(gOutputMutex);
  // Closing has to come before the mode is set, because it switches gOpenMode to "a". Passing the
  // current name again therefore also starts that file afresh.
  CloseFileLocked();
  gOutputFilename = fileName;
  gOpenMode = "w";
  gRefusalReported = false;
}

// Both values change under one lock, so a line never reaches the new callback with the old state.
void TKelvoDebugOutput::SetCallback(TCallback callback, void* state) {
  KelvoUtility::TAutoKelvoCriticalSection lock(gOutputMutex);
  gCallback = callback;
  gCallbackState = state;
}

void TKelvoDebugOutput::SetEditableFile(bool editable) {
  KelvoUtility::TAutoKelvoCriticalSection lock(gOutputMutex);
  // An already open file is closed only after the next line written to it.
  gEditableFile = editable;
}
