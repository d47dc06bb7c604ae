/*
 * Loads the debug-log library on demand and forwards log lines and level switches to functions
 * looked up in it by name. Open records its outcome in two flags: while either is set, later calls
 * return at once. Output and the level calls go through Open first, and do nothing if it fails or
 * the function is not found. One mutex covers loading, closing and the shared message buffer.
 */
#include "ktcore.h"

#include "core/KTCoreLog.h"
#include "core/LibraryFileName.h"
#include "KelvoCriticalSection.h"
#include "KelvoDynamicLoader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool TKelvoLibDebugOutput::mbOpen = false;
bool TKelvoLibDebugOutput::mbLibraryFailToLoad = false;
KelvoUtility::TKelvoDynamicLoader* TKelvoLibDebugOutput::mpLogLoader = nullptr;
KelvoUtility::TKelvoCriticalSection TKelvoLibDebugOutput::m_mutex;
char TKelvoLibDebugOutput::msBuffer[TKelvoLibDebugOutput::MESSAGE_SIZE + 1];

namespace {

const char* const LOG_LIBRARY_NAME = "ravlox";

using OutputToLogFunction = void (*)(const char*, int, const char*, int64_t, int64_t, int, int,
                                     const char*, ...);
using SetLevelFunction = void (*)(int, bool);
using GetLevelFunction = void (*)(int, bool*);

// Call only after Open has returned true, since it uses the loader unchecked. The cast is
// unchecked too: Function must match the signature the library exports.
template <typename Function>
Function LookUp(const char* name) {
  return reinterpret_cast<Function>(TKelvoLibDebugOutput::mpLogLoader->GetFunction(name));
}

// Serves both directions: Value is a bool for the setters and a bool* for the getters. When
// nothing can be called, a getter's target keeps the value the caller gave it.
template <typename Function, typename Value>
void ForwardLevelCall(const char* name, int level, Value value) {
  if (!TKelvoLibDebugOutput::Open()) {
    return;
  }
  Function function = LookUp<Function>(name);
  if (function != nullptr) {
    function(level, value);
  }
}

}  // namespace

void TKelvoLibDebugOutput::createLibName(const char* name, char* buffer) {
  KTCore::BuildLibraryFileName("libkt", name, buffer);
}

bool TKelvoLibDebugOutput::Open() {
  if (mbOpen || mbLibraryFailToLoad) {
    return mbOpen;
  }
  // Threads of device libraries log too: only one of them loads the library.
  KelvoUtility::TAutoKelvoCriticalSection lock(m_mutex);
  // Another thread may have settled the outcome while this one waited for the lock; without this
  // second test the library would be loaded twice.
  if (mbOpen || mbLibraryFailToLoad) {
    return mbOpen;
  }
  // BuildLibraryFileName assumes a buffer of LIBRARY_FILE_NAME_SIZE, 128 bytes. The result here is
  // "libktravlox.so".
  char fileName[128];
  createLibName(LOG_LIBRARY_NAME, fileName);
  // No search directory of our own: the library comes from the system's
  // search, never from the working directory.
  auto* loader = new KelvoUtility::TKelvoDynamicLoader(KelvoUtility::TKelvoFilePath(fileName),
                                                       nullptr, false);
  if (loader->Open() == 0) {
    mpLogLoader = loader;
    mbOpen = true;
  } else {
    delete loader;
    mpLogLoader = nullptr;
    mbLibraryFailToLoad = true;
  }
  return mbOpen;
}

// Only mbOpen is cleared, so a later Open loads the library again after a close, whereas a
// recorded load failure stays. Closing when nothing is open also answers true.
bool TKelvoLibDebugOutput::Close() {
  KelvoUtility::TAutoKelvoCriticalSection lock(m_mutex);
  if (mbOpen) {
    mpLogLoader->Close();
    delete mpLogLoader;
    mpLogLoader = nullptr;
    mbOpen = false;
  }
  return true;
}

void TKelvoLibDebugOutput::Output(const char* file, int line, const char* function,
                                  int64_t processId, int64_t threadId, int functionLevel,
                                  int debugLevel, const char* format, ...) {
  if (!Open()) {
    return;
  }
  auto outputToLog = LookUp<OutputToLogFunction>("OutputToLog");
  if (outputToLog == nullptr || format == nullptr) {
    return;
  }
  // Released also when OutputToLog throws.
  KelvoUtility::TAutoKelvoCriticalSection lock(m_mutex);
  msBuffer[MESSAGE_SIZE] = '\0';
  va_list arguments;
  va_start(arguments, format);
  // At most 8191 characters and a null are written; longer messages are cut. The lock is held
  // until outputToLog returns, because msBuffer is shared by all threads.
  std::vsnprintf(msBuffer, MESSAGE_SIZE, format, arguments);
  va_end(arguments);
  // The finished text is passed through "%s", so a message such as "50%" is not formatted a second
  // time.
  outputToLog(file, line, function, processId, threadId, functionLevel, debugLevel, "%s",
              msBuffer);
}

void TKelvoLibDebugOutput::SetFunctionLevelEnabled(int level, bool enabled) {
  ForwardLevelCall<SetLevelFunction>("SetFunctionLevelEnabled", level, enabled);
}

void TKelvoLibDebugOutput::SetDebugLevelEnabled(int level, bool enabled) {
  ForwardLevelCall<SetLevelFunction>("SetDebugLevelEnabled", level, enabled);
}

void TKelvoLibDebugOutput::GetFunctionLevelEnabled(int level, bool* enabled) {
  ForwardLevelCall<GetLevelFunction>("GetFunctionLevelEnabled", level, enabled);
}

void TKelvoLibDebugOutput::GetDebugLevelEnabled(int level, bool* enabled) {
  ForwardLevelCall<GetLevelFunction>("GetDebugLevelEnabled", level, enabled);
}
