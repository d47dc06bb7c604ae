/*
 * Passes the core's lines and level queries on to the utility layer, turning plain int levels into
 * its enumerations. The level selectors take their counts and texts from here.
 */
#include "core/KTCoreDebugOutput.h"

#include "KelvoDebugOutput.h"
#include "KelvoMisc.h"

namespace KTCore {

void DebugOutputLine(const char* file, int line, const char* function, int functionLevel,
                     int debugLevel, const char* text) {
  // The text travels as the argument of "%s\n", so a percent sign in it prints as it stands; null
  // prints an empty line.
  TKelvoDebugOutput::Output(file, line, function, KelvoUtility::TKelvoMisc::GetPID(),
                            static_cast<long long>(KelvoUtility::TKelvoMisc::GetThreadID()),
                            static_cast<TKelvoDebugFunctionLevel>(functionLevel),
                            static_cast<TKelvoDebugLevel>(debugLevel), "%s\n",
                            text != nullptr ? text : "");
}

int FunctionLevelCount() { return kDebugFunctionLevelCount; }

const char* FunctionLevelString(int level) {
  // The bounds are checked first because the index goes straight into the table.
  return level >= 0 && level < kDebugFunctionLevelCount
             ? TKelvoDebugOutput::FUNCTION_LEVEL_STRINGS[level]
             : nullptr;
}

int DebugLevelCount() { return kDebugLevelCount; }

const char* DebugLevelString(int level) {
  return level >= 0 && level < kDebugLevelCount ? TKelvoDebugOutput::DEBUG_LEVEL_STRINGS[level]
                                                : nullptr;
}

}  // namespace KTCore
