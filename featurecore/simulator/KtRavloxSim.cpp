// Recording stand-in for the debug-log library: every OutputToLog call is
// kept (the message formatted from its format), and the level flags are held
// per level; flags start disabled.
#include "KtRavloxSim.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

// Log calls are turned into fixed-size records and appended to a growing list that callers read
// back by index. Two separate flag arrays serve the function and debug levels, and one counter
// covers all four level calls. A single mutex protects the list, the flags and the counter.
#define RAVLOX_EXPORT __attribute__((visibility("default")))

namespace {

const int LEVEL_COUNT = 16;

std::mutex gLock;
std::vector<KtRavloxSimRecord> gRecords;
bool gFunctionLevels[LEVEL_COUNT];
bool gDebugLevels[LEVEL_COUNT];
int gLevelCalls = 0;

// Text too long for the target is cut and still null-terminated.
void CopyText(char* target, size_t size, const char* text) {
  std::snprintf(target, size, "%s", text != nullptr ? text : "(null)");
}

// Valid levels are 0 to 15; null for others lets callers ignore them without touching memory
// outside the array.
bool* Flag(bool* flags, int level) {
  return level >= 0 && level < LEVEL_COUNT ? &flags[level] : nullptr;
}

}  // namespace

extern "C" {

RAVLOX_EXPORT void OutputToLog(const char* file, int line, const char* function, int64_t processId,
                               int64_t threadId, int functionLevel, int debugLevel,
                               const char* format, ...) {
  // Zeroed first, so a null format leaves an empty message of length 0.
  KtRavloxSimRecord record{};
  CopyText(record.file, sizeof record.file, file);
  record.line = line;
  CopyText(record.function, sizeof record.function, function);
  record.processId = processId;
  record.threadId = threadId;
  record.functionLevel = functionLevel;
  record.debugLevel = debugLevel;
  CopyText(record.format, sizeof record.format, format);
  if (format != nullptr) {
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(record.message, sizeof record.message, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the full text would have had. For a 256-byte buffer, a
    // 300-character text would be recorded as 255, the characters actually kept.
    record.messageLength = std::min<int>(length, sizeof record.message - 1);
  }
  // Formatting is finished by now, so threads wait for each other only while appending.
  std::lock_guard<std::mutex> hold(gLock);
  gRecords.push_back(record);
}

RAVLOX_EXPORT void SetFunctionLevelEnabled(int level, bool enabled) {
  std::lock_guard<std::mutex> hold(gLock);
  // Counted before the range check, so calls with an invalid level are included.
  ++gLevelCalls;
  if (bool* flag = Flag(gFunctionLevels, level)) *flag = enabled;
}

RAVLOX_EXPORT void GetFunctionLevelEnabled(int level, bool* enabled) {
  std::lock_guard<std::mutex> hold(gLock);
  ++gLevelCalls;
  // An invalid level leaves the caller's variable unchanged.
  if (bool* flag = Flag(gFunctionLevels, level); flag != nullptr && enabled != nullptr) {
    *enabled = *flag;
  }
}

RAVLOX_EXPORT void SetDebugLevelEnabled(int level, bool enabled) {
  std::lock_guard<std::mutex> hold(gLock);
  ++gLevelCalls;
  if (bool* flag = Flag(gDebugLevels, level)) *flag = enabled;
}

RAVLOX_EXPORT void GetDebugLevelEnabled(int level, bool* enabled) {
  std::lock_guard<std::mutex> hold(gLock);
  ++gLevelCalls;
  if (bool* flag = Flag(gDebugLevels, level); flag != nullptr && enabled != nullptr) {
    *enabled = *flag;
  }
}

RAVLOX_EXPORT int KtRavloxSimRecordCount() {
  std::lock_guard<std::mutex> hold(gLock);
  return static_cast<int>(gRecords.size());
}

RAVLOX_EXPORT int KtRavloxSimGetRecord(int index, KtRavloxSimRecord* record) {
  // The record is copied out under the lock, since an append may move the vector's storage.
  std::lock_guard<std::mutex> hold(gLock);
  if (index < 0 || index >= static_cast<int>(gRecords.size()) || record == nullptr) {
    return 0;
  }
  *record = gRecords[index];
  return 1;
}

RAVLOX_EXPORT int KtRavloxSimLevelCallCount() {
  std::lock_guard<std::mutex> hold(gLock);
  return gLevelCalls;
}
}
