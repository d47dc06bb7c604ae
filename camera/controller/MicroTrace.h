// The controller's trace lines: one record at debug severity in the library
// log, with the newline characters of the format removed, tagged with the
// operation's signature. Nothing is formatted while the log does not take
// debug records.
#ifndef KELVO_CONTROLLER_MICROTRACE_H
#define KELVO_CONTROLLER_MICROTRACE_H

#include <cstdarg>
#include <cstdio>
#include <string>

#include "KelvoLog.h"

namespace KelvoControllerTrace {

inline void Writef(const char* function, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

inline void Writef(const char* function, int line, const char* format, ...) {
  if (!KelvoLog::IsEnabled(KelvoLog::debug)) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  std::string text;
  for (const char* c = buffer; *c != '\0'; ++c)
    if (*c != '\n') text.push_back(*c);
  KelvoLog::Write(KelvoLog::debug, function, line, text);
}

}  // namespace KelvoControllerTrace

#define KELVO_TRACE(...) ::KelvoControllerTrace::Writef(__PRETTY_FUNCTION__, __LINE__, __VA_ARGS__)

#endif
