// The core's own debug output (the utility layer's level-filtered lines), kept
// behind plain functions: its level enumerations share their names with the
// bridge's in ktcore.h, so the two headers never meet in one file.
#ifndef KTCORE_CORE_KTCOREDEBUGOUTPUT_H
#define KTCORE_CORE_KTCOREDEBUGOUTPUT_H

namespace KTCore {

// One line "text\n" at the given levels, when both are enabled.
void DebugOutputLine(const char* file, int line, const char* function, int functionLevel,
                     int debugLevel, const char* text);

// Display texts of the function levels and debug levels; null outside them.
int FunctionLevelCount();
const char* FunctionLevelString(int level);
int DebugLevelCount();
const char* DebugLevelString(int level);

}  // namespace KTCore

#endif
