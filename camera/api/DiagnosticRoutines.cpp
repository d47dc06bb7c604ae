/*
 * Most of these calls just answer STATUS_UNAVAILABLE, and their arguments are ignored. The two
 * table calls and the slot query do real work: the table calls run the library's initialisation
 * first if it has not happened, while the slot query reads the status kept for the current slot
 * and starts nothing.
 */
#include "DiagnosticRoutines.h"

#include "CallFrame.h"
#include "CameraSlots.h"
#include "KelvoSystemTable.h"
#include "LibraryLifetime.h"

namespace {

unsigned int EnableTracesUnavailable() {
  InitialiseDebugInterface();
  return STATUS_UNAVAILABLE;
}

void CountCamerasOnFirstUse() {
  if (!gblbIsInitialised) _init();
}

}  // namespace

unsigned int ktsys_FunctionTimeDebugOutputTable(void*) { return STATUS_UNAVAILABLE; }
unsigned int ktsys_FunctionTimeDebugClearList() { return STATUS_UNAVAILABLE; }
unsigned int ktsys_StartFunctionTimeDebugging() { return STATUS_UNAVAILABLE; }
unsigned int ktsys_StopFunctionTimeDebugging() { return STATUS_UNAVAILABLE; }
unsigned int ktsys_SetDebugFunctionLevelEnabled(int, bool) { return EnableTracesUnavailable(); }
unsigned int ktsys_SetDebugLevelEnabled(int, bool) { return EnableTracesUnavailable(); }
unsigned int ktsys_GetDebugFunctionLevelEnabled(int, bool*) { return EnableTracesUnavailable(); }
unsigned int ktsys_GetDebugLevelEnabled(int, bool*) { return EnableTracesUnavailable(); }
unsigned int ktsys_SetDebugOutputLocation(int) { return EnableTracesUnavailable(); }
unsigned int ktsys_GetDebugOutputLocation(int*) { return EnableTracesUnavailable(); }
unsigned int ktsys_SetDebugOutputCallback(KelvoDebugOutputCallback, void*) { return EnableTracesUnavailable(); }

unsigned int ktsys_ResetSharedMemory() {
  CountCamerasOnFirstUse();
  const bool held = TakeInitSemaphore();
  ResetSystemTable();
  // Released only if it was taken. After a failed wait the table has been cleared without the
  // semaphore, and releasing it then would give away another holder's turn.
  if (held) ReleaseInitSemaphore();
  return STATUS_SUCCESS;
}

unsigned int ktsys_DumpSharedMemory(std::ostream& out) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: out[%p ]\n", static_cast<void*>(&out));
  CountCamerasOnFirstUse();
  DumpSystemTable(out);
  return call.Result("Result: ui ret[ %u ]\n", STATUS_SUCCESS);
}

unsigned int ktsys_IsInitialised(int* initialised) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _pi_initialised[%p ]\n", static_cast<void*>(initialised));
  call.Param(1, initialised != nullptr).Act([&]() -> unsigned int {
    // The slot is checked before it indexes mMicroStatus. An invalid slot counts as not
    // initialised, so the caller gets 0 with STATUS_SUCCESS rather than an error.
    const int state = ValidSlot(call.Slot()) ? static_cast<int>(mMicroStatus[call.Slot()]) : kSlotNotInitialised;
    *initialised = state != kSlotNotInitialised && state != kSlotInitialisingOrFailed ? 1 : 0;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}
