/*
 * Stores the exception's message, either as given or formatted printf-style, for what() to return.
 */
#include "ktcore.h"

#include <cstdarg>
#include <cstdio>

TKTCoreException::TKTCoreException(const std::string& message) noexcept : mMessage(message) {}

TKTCoreException::TKTCoreException(const char* format, ...) noexcept {
  char text[512];
  text[0] = '\0';
  // A null format skips the formatting and leaves the message empty.
  if (format != nullptr) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
  }
  mMessage = text;
}

TKTCoreException::~TKTCoreException() = default;

const char* TKTCoreException::what() const noexcept { return mMessage.c_str(); }
