// Log lines of the core through the debug-log bridge.
#ifndef KTCORE_CORE_KTCORELOG_H
#define KTCORE_CORE_KTCORELOG_H

#include "ktcore.h"

#include <cstdint>

namespace KTCore {
int64_t ProcessId();
int64_t ThreadId();
}  // namespace KTCore

// Nothing is formatted, and the arguments are not evaluated, while the
// debug-log library is absent: the core's hot paths log on every call, so a
// failed lookup costs one flag test from then on.
#define KT_LIB_LOG(functionLevel, debugLevel, ...)                                        \
  do {                                                                                     \
    if (!TKelvoLibDebugOutput::mbLibraryFailToLoad &&                                      \
        (TKelvoLibDebugOutput::mbOpen || TKelvoLibDebugOutput::Open())) {                  \
      TKelvoLibDebugOutput::Output(__FILE__, __LINE__, __func__, KTCore::ProcessId(),      \
                                   KTCore::ThreadId(), (functionLevel), (debugLevel),      \
                                   __VA_ARGS__);                                           \
    }                                                                                      \
  } while (0)

#endif
