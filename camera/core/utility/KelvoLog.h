// The camera library's log file.
//
// Severities as the library numbers them: 0 none, 1 fatal, 2 error,
// 3 warning, 4 info, 5 debug, 6 verbose. A record is written when the log is
// open and its severity is at most the maximum severity. The check is one
// atomic load, so KELVO_LOG costs no formatting for a disabled severity.
#ifndef KELVO_CORE_KELVOLOG_H
#define KELVO_CORE_KELVOLOG_H

#include <cstddef>
#include <string>

namespace KelvoLog {

enum Severity : int {
  none = 0,
  fatal = 1,
  error = 2,
  warning = 3,
  info = 4,
  debug = 5,
  verbose = 6,
};

constexpr std::size_t kDefaultMaxFileSize = 104857600;  // 100 MiB

// Opens (or reopens) the log on path with the given maximum severity. At the
// size limit the file rolls over; with fileCount 0 it starts again empty.
// When KELVO_TIME_SCALE is set in the environment, the first record is a
// warning that says so (KelvoClock.h).
void Initialise(const std::string& path, Severity maxSeverity, std::size_t maxFileSize = kDefaultMaxFileSize,
                std::size_t fileCount = 0);
// Closes the log; later records are dropped until it is opened again.
void Close();
bool IsOpen();

void SetMaxSeverity(Severity severity);
Severity GetMaxSeverity();

bool IsEnabled(Severity severity);

// Writes one record; function and line name its origin.
void Write(Severity severity, const char* function, int line, const std::string& message);
// printf-style variant of Write.
void Writef(Severity severity, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Makes sure the records written so far are in the file.
void Flush();

}  // namespace KelvoLog

#define KELVO_LOG(severity, ...)                                                     \
  do {                                                                               \
    if (::KelvoLog::IsEnabled(severity))                                             \
      ::KelvoLog::Writef(severity, __PRETTY_FUNCTION__, __LINE__, __VA_ARGS__);      \
  } while (0)

#endif
