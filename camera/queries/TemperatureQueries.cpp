/*
 * Answers for a camera slot whether its head is vacuum cooled and which temperature tolerance it
 * is judged by. Both answers are preset before the call frame is entered, to 1 and 2.5, and the
 * controller's part only replaces them, so the presets stand when the slot is not initialised. The
 * plain forms pass PCICardNum as the slot.
 */
#include "TemperatureQueries.h"

#include "CallFrame.h"
#include "KelvoSystemSettings.h"
#include "Micro.h"

namespace {

// A head that is not vacuum cooled cannot hold its target as closely, and is
// judged by steady readings instead.
constexpr float kVacuumTolerance = 2.5f;
constexpr float kAirTolerance = 1.5f;
constexpr float kRealTimeTolerance = 0.0001f;

}  // namespace

unsigned int ktsys_IsVacuumCoolingSlot(int slot, int* answer) {
  if (answer == nullptr) return STATUS_PARAM1_INVALID;
  *answer = 1;
  KELVO_SLOT_CALL_FRAME(call, slot);
  call.NotInitialised().ActOnController([&](Micro& micro) -> unsigned int {
    if (!micro.IsVacuumCooling()) *answer = 0;
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_GetTemperatureToleranceSlot(int slot, float* tolerance) {
  if (tolerance == nullptr) return STATUS_PARAM1_INVALID;
  *tolerance = kVacuumTolerance;
  KELVO_SLOT_CALL_FRAME(call, slot);
  call.NotInitialised().ActOnController([&](Micro& micro) -> unsigned int {
    // The real-time setting is asked first, so it gives 0.0001 whatever the cooling.
    if (KelvoUtility::TKelvoSystemSettings(micro.GetDetectorINIPath()).ViewRealtimeTemp())
      *tolerance = kRealTimeTolerance;
    else if (!micro.IsVacuumCooling())
      *tolerance = kAirTolerance;
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_IsVacuumCooling(int* answer) { return ktsys_IsVacuumCoolingSlot(PCICardNum, answer); }

unsigned int ktsys_GetTemperatureTolerance(float* tolerance) {
  return ktsys_GetTemperatureToleranceSlot(PCICardNum, tolerance);
}
