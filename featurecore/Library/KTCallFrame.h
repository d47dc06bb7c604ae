// The boundary of every KT_ call: nothing thrown inside (by a device library,
// a feature, a user callback or the allocator) leaves the library; it is
// logged and turned into the call's failure code.
#ifndef KTCORE_LIBRARY_KTCALLFRAME_H
#define KTCORE_LIBRARY_KTCALLFRAME_H

#include "core/KTCoreLog.h"

#include <exception>

namespace KTCore {

template <typename Body>
int GuardedCall(const char* call, int failureCode, Body body) {
  try {
    return body();
  } catch (const std::exception& error) {
    KT_LIB_LOG(DFL_SDK, DL_Error, "%s: %s\n", call, error.what());
  } catch (...) {
    KT_LIB_LOG(DFL_SDK, DL_Error, "%s: unknown exception\n", call);
  }
  return failureCode;
}

}  // namespace KTCore

#endif
