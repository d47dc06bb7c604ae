// Level-filtered debug lines of the utility layer.
//
// A line is written only when both its function level and its debug level
// are switched on; all are off until enabled. Lines go to a file (by default
// "debug.log" in the working directory, truncated at its first open), to
// standard output, or to a caller's callback. Any thread may write; every
// line is built and written under one lock.
#ifndef KELVO_CORE_KELVODEBUGOUTPUT_H
#define KELVO_CORE_KELVODEBUGOUTPUT_H

#include <cstddef>
#include <cstdio>
#include <cstdarg>

enum TKelvoDebugFunctionLevel : int {
  FL_SDK = 0,
  FL_SDK_HELPER = 1,
  FL_IO = 2,
  FL_USB = 3,
  FL_GENERAL = 4,
  FL_KTSYS = 5,
  FL_TEST = 6,
  FL_CL = 7,
  FL_DEVICE = 8,
};
constexpr int kDebugFunctionLevelCount = 9;

enum TKelvoDebugLevel : int {
  DL_TRACE = 0,
  DL_PARAMS = 1,
  DL_ERROR = 2,
  DL_FATAL = 3,
  DL_LEVEL1 = 4,
  DL_LEVEL2 = 5,
  DL_LEVEL3 = 6,
};
constexpr int kDebugLevelCount = 7;

class TKelvoDebugOutput {
 public:
  enum OutputLocation : int { StandardOutput = 0, File = 1, Callback = 2 };
  using TCallback = void (*)(void* state, const char* line);

  static const char* const FUNCTION_LEVEL_STRINGS[kDebugFunctionLevelCount];
  static const char* const DEBUG_LEVEL_STRINGS[kDebugLevelCount];

  // −1 for a level out of range or a null file or format; 0 otherwise, also
  // when a level is switched off and nothing is written.
  static int Output(const char* file, int line, const char* function, long long pid,
                    TKelvoDebugFunctionLevel functionLevel, TKelvoDebugLevel debugLevel, const char* format, ...)
      __attribute__((format(printf, 7, 8)));
  // A negative tid writes the line as the overload without a thread id does.
  static int Output(const char* file, int line, const char* function, long long pid, long long tid,
                    TKelvoDebugFunctionLevel functionLevel, TKelvoDebugLevel debugLevel, const char* format, ...)
      __attribute__((format(printf, 8, 9)));

  static int SetFunctionLevelEnabled(int level, bool enabled);
  static int GetFunctionLevelEnabled(int level, bool& enabled);
  static int SetDebugLevelEnabled(int level, bool enabled);
  static int GetDebugLevelEnabled(int level, bool& enabled);
  static int EnableAll();
  static int DisableAll();

  // The prefix of a line ("file.line (ids): date time:\tfunction:\t") written
  // into buffer; answers its length (as snprintf counts it).
  static int ConstructPrefix(const char* file, int line, const char* function, long long pid, long long tid,
                             char* buffer, std::size_t size);
  // Writes text to the output file, opening it first when needed.
  static int FileOutput(const char* text);

  // Where lines go; nothing of the camera library changes these.
  static void SetOutputLocation(OutputLocation location);
  static void SetOutputFilename(const char* fileName);
  static void SetCallback(TCallback callback, void* state);
  // Editable: the file is closed after each line and reopened for appending.
  static void SetEditableFile(bool editable);
  // Closes the output file; the next line reopens it for appending.
  static void CloseFile();

 private:
  static int OutputV(const char* file, int line, const char* function, long long pid, long long tid,
                     int functionLevel, int debugLevel, const char* format, va_list args);
  static bool IsEnabled(int functionLevel, int debugLevel);
  static void CloseFileLocked();
};

#endif
