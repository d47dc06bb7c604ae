/*
 * Answers two cooling queries for a slot from its controller and a per-slot real-time flag, and
 * notes the slot of each call. gLock guards the flags and the list of calls, and is released
 * before the controller is asked.
 */
#include "TemperatureQueriesDouble.h"

#include <mutex>

#include "Micro.h"
#include "SlotState.h"
#include "TemperatureQueries.h"
#include "kelvostatus.h"

namespace temperaturequeries {
namespace {

std::mutex gLock;
bool gRealTime[kMaxCameraSlots] = {};
std::vector<int> gAsked;

}  // namespace

void SetRealTimeView(int slot, bool on) {
  std::lock_guard<std::mutex> lock(gLock);
  if (slot >= 0 && slot < kMaxCameraSlots) gRealTime[slot] = on;
}

std::vector<int> AskedSlots() {
  std::lock_guard<std::mutex> lock(gLock);
  return gAsked;
}

void Clear() {
  std::lock_guard<std::mutex> lock(gLock);
  gAsked.clear();
  for (bool& on : gRealTime) on = false;
}

}  // namespace temperaturequeries

using temperaturequeries::gAsked;
using temperaturequeries::gLock;
using temperaturequeries::gRealTime;

unsigned int ktsys_IsVacuumCoolingSlot(int slot, int* answer) {
  *answer = 1;
  {
    std::lock_guard<std::mutex> lock(gLock);
    // Noted before the range check, so AskedSlots also lists slots that were refused.
    gAsked.push_back(slot);
  }
  // The range test must come first, as it keeps a bad slot from indexing mMicroStatus.
  if (slot < 0 || slot >= kMaxCameraSlots || mMicroStatus[slot] == kSlotNotInitialised) return STATUS_NOT_INITIALISED;
  if (Micro* micro = SlotController(slot); micro != nullptr && !micro->IsVacuumCooling()) *answer = 0;
  return STATUS_SUCCESS;
}

unsigned int ktsys_GetTemperatureToleranceSlot(int slot, float* tolerance) {
  *tolerance = 2.5f;
  bool realTime = false;
  {
    std::lock_guard<std::mutex> lock(gLock);
    gAsked.push_back(slot);
    if (slot >= 0 && slot < kMaxCameraSlots) realTime = gRealTime[slot];
  }
  if (slot < 0 || slot >= kMaxCameraSlots || mMicroStatus[slot] == kSlotNotInitialised) return STATUS_NOT_INITIALISED;
  // The flag wins over the controller; a slot with neither keeps 2.5.
  if (realTime)
    *tolerance = 0.0001f;
  else if (Micro* micro = SlotController(slot); micro != nullptr && !micro->IsVacuumCooling())
    *tolerance = 1.5f;
  return STATUS_SUCCESS;
}
