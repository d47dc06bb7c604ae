/*
 * Answers GetStartUpTime from two settable globals; after Reset the call returns
 * STATUS_UNAVAILABLE, yet still writes 0 seconds through a non-null pointer.
 */
#include "StartupFakes.h"

#include "AcqData.h"
#include "ExportedCalls.h"
#include "Micro.h"
#include "kelvostatus.h"

namespace startupfakes {
unsigned int startUpResult = STATUS_UNAVAILABLE;
float startUpSeconds = 0.0f;
std::vector<std::string> calls;

void Reset() {
  startUpResult = STATUS_UNAVAILABLE;
  startUpSeconds = 0.0f;
  calls.clear();
}
}  // namespace startupfakes

extern "C" unsigned int GetStartUpTime(float* time) {
  if (time != nullptr) *time = startupfakes::startUpSeconds;
  return startupfakes::startUpResult;
}
