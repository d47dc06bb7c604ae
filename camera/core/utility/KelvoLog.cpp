#include "KelvoLog.h"

#include "KelvoClock.h"
#include "KelvoOwnFile.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KelvoLog {
namespace {

std::mutex gMutex;  // guards the logger's replacement, never held while writing

// The logger, made at its first use rather than as a static object of this
// file: a library opens its log as it loads, before it registers the work
// its unload does at exit, so the logger is destroyed after that work
// whatever the order of the library's link.
std::shared_ptr<spdlog::logger>& Logger() {
  static std::shared_ptr<spdlog::logger> logger;
  return logger;
}
std::atomic<bool> gOpen{false};
std::atomic<int> gMaxSeverity{info};

spdlog::level::level_enum ToSpdlog(Severity severity) {
  switch (severity) {
    case fatal: return spdlog::level::critical;
    case error: return spdlog::level::err;
    case warning: return spdlog::level::warn;
    case info: return spdlog::level::info;
    case debug: return spdlog::level::debug;
    case verbose: return spdlog::level::trace;
    case none: break;
  }
  return spdlog::level::off;
}

std::shared_ptr<spdlog::logger> CurrentLogger() {
  std::lock_guard<std::mutex> lock(gMutex);
  return Logger();
}

}  // namespace

void Initialise(const std::string& path, Severity maxSeverity, std::size_t maxFileSize, std::size_t fileCount) {
  std::shared_ptr<spdlog::logger> logger;
  // The rotating sink opens the file itself and would follow a link planted
  // at the (by default fixed, shared) name: the name is opened here first,
  // which also creates the file 0644, and the sink is made only when that
  // found or made a regular file. Other failures, such as a missing folder
  // the sink creates, are left to the sink as before.
  std::string refusal;
  if (std::FILE* probe = KelvoUtility::OpenOwnFile(path, "a", &refusal)) std::fclose(probe);
  if (!refusal.empty()) {
    std::fprintf(stderr, "library log %s\n", refusal.c_str());
  } else {
    try {
      spdlog::file_event_handlers handlers;
      // A rotation makes a new file under the name: 0644 as well.
      handlers.before_open = [](const spdlog::filename_t& name) {
        if (std::FILE* created = KelvoUtility::OpenOwnFile(name, "a")) std::fclose(created);
      };
      auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, maxFileSize, fileCount, false, handlers);
      logger = std::make_shared<spdlog::logger>("kelvo", sink);
      logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %-7l [%t] [%!@%#] %v");
      // Filtering is ours (IsEnabled); the logger passes everything it is given.
      logger->set_level(spdlog::level::trace);
      logger->flush_on(spdlog::level::trace);
    } catch (const std::exception&) {
      logger.reset();  // a log that cannot be opened leaves the library silent
    }
  }
  {
    std::lock_guard<std::mutex> lock(gMutex);
    Logger() = logger;
    gMaxSeverity.store(maxSeverity);
    gOpen.store(logger != nullptr);
  }
  // The log opens when the library loads: a time scale left in a user's
  // environment makes every pause and time-out of the run wrong, so it is
  // the first thing the log says.
  const char* timeScaleWarning = KelvoUtility::TimeScaleEnvironmentWarning();
  if (*timeScaleWarning != '\0') Write(warning, __PRETTY_FUNCTION__, __LINE__, timeScaleWarning);
}

void Close() {
  std::lock_guard<std::mutex> lock(gMutex);
  std::shared_ptr<spdlog::logger>& logger = Logger();
  if (logger) logger->flush();
  logger.reset();
  gOpen.store(false);
}

bool IsOpen() { return gOpen.load(); }

void SetMaxSeverity(Severity severity) { gMaxSeverity.store(severity); }

Severity GetMaxSeverity() { return static_cast<Severity>(gMaxSeverity.load()); }

bool IsEnabled(Severity severity) {
  return severity != none && gOpen.load(std::memory_order_relaxed) &&
         static_cast<int>(severity) <= gMaxSeverity.load(std::memory_order_relaxed);
}

void Write(Severity severity, const char* function, int line, const std::string& message) {
  if (!IsEnabled(severity)) return;
  std::shared_ptr<spdlog::logger> logger = CurrentLogger();
  if (!logger) return;
  try {
    logger->log(spdlog::source_loc{"", line, function != nullptr ? function : ""}, ToSpdlog(severity), "{}", message);
  } catch (...) {
    // A record that cannot be written is dropped; logging never fails a call.
  }
}

void Writef(Severity severity, const char* function, int line, const char* format, ...) {
  if (!IsEnabled(severity) || format == nullptr) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  char stackBuffer[512];
  int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, args);
  va_end(args);
  std::string text;
  if (needed < 0) {
    va_end(copy);
    return;
  }
  if (static_cast<size_t>(needed) < sizeof stackBuffer) {
    text.assign(stackBuffer, static_cast<size_t>(needed));
  } else {
    std::vector<char> heap(static_cast<size_t>(needed) + 1);
    std::vsnprintf(heap.data(), heap.size(), format, copy);
    text.assign(heap.data(), static_cast<size_t>(needed));
  }
  va_end(copy);
  Write(severity, function, line, text);
}

void Flush() {
  std::shared_ptr<spdlog::logger> logger = CurrentLogger();
  if (logger) logger->flush();
}

}  // namespace KelvoLog
