/*
 * Supplies the process and thread numbers that KT_LIB_LOG puts on each line.
 */
#include "core/KTCoreLog.h"

#include "KelvoMisc.h"

namespace KTCore {

int64_t ProcessId() { return KelvoUtility::TKelvoMisc::GetPID(); }

int64_t ThreadId() { return static_cast<int64_t>(KelvoUtility::TKelvoMisc::GetThreadID()); }

}  // namespace KTCore
