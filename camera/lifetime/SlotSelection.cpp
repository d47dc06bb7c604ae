#include "SlotSelection.h"

#include "CallFrame.h"
#include "CameraSlots.h"
#include "KelvoLog.h"
#include "KelvoSystemTable.h"
#include "LibraryLifetime.h"
#include "PatternGenerator.h"
#include "SlotOwner.h"
#include "TriggerBoard.h"

int32_t TriggerBoardNum = 0;
DeviceTrigger* TriggerBoard[kMaxCameraSlots] = {};
int32_t mTriggerStatus[kMaxCameraSlots] = {};

namespace {

constexpr char kUsbCamera = 'U', kPciCamera = 'P', kTriggerBoard = 'T';

// The claim of (kind, index): the table's answer, and this process's line
// when nobody holds the device yet. A line that does not fit refuses the
// claim, which would otherwise leave the device to any other process.
// Without the table nothing can be claimed, though no other process holds
// the device: the request fails (the load logged why).
unsigned int Claim(char kind, int index, bool& owner) {
  owner = false;
  if (!SystemTableAttached()) {
    KELVO_LOG(KelvoLog::error, "System table not attached: device %c %d not claimed", kind, index);
    return STATUS_REQUEST_FAILED;
  }
  unsigned int result = IsSystemAvailable(kind, index, &owner);
  if (result == STATUS_SUCCESS && !owner && AddSystemToSharedMemory(kind, index) != 0) result = STATUS_UNAVAILABLE;
  return result;
}

unsigned int ClaimAndSelect(char kind, int system, bool* iAmOwner, void (*select)(int)) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: system[ %d ]\n", system);
  bool owner = false;
  call.Act([&]() -> unsigned int {
    const unsigned int result = Claim(kind, system, owner);
    if (result == STATUS_SUCCESS) select(system);
    return result;
  });
  if (iAmOwner != nullptr) *iAmOwner = owner;
  return call.Result("Result: ui ret[ %u ]  iAmOwner[ %d ]\n", call.Code(), owner ? 1 : 0);
}

void SelectCamera(int system) {
  NoteSlotOwner(system);
  // Other threads read the current slot at the start of every call; a
  // claim of the slot that is current already leaves it unwritten.
  if (PCICardNum != system) PCICardNum = system;
  patternGenerator[system].SetCurrentSystem(system);
}

void SelectTriggerBoard(int system) { TriggerBoardNum = system; }

}  // namespace

unsigned int SetCurrentSystemIndex(int system, bool* iAmOwner) {
  const char kind = system < gblnNumberUSBCameras ? kUsbCamera : kPciCamera;
  return ClaimAndSelect(kind, system, iAmOwner, SelectCamera);
}

unsigned int SetCurrentTriggerIndex(int system, bool* iAmOwner) {
  return ClaimAndSelect(kTriggerBoard, system, iAmOwner, SelectTriggerBoard);
}

unsigned int TriggerBoard_Initialize() {
  KELVO_CALL_FRAME(call);
  if (initSemaphore == nullptr) InitialiseLibrary();
  const bool held = TakeInitSemaphore();
  bool owner = false;
  const int board = TriggerBoardNum;
  const unsigned int result = SetCurrentTriggerIndex(board, &owner);
  if (result == STATUS_SUCCESS && !owner && ValidSlot(board) && TriggerBoard[board] == nullptr) {
    TriggerBoard[board] = new DeviceTrigger(board);
    mTriggerStatus[board] = 1;
  }
  if (held) ReleaseInitSemaphore();
  // The claim's answer is the call's: a refused claim is not reported as
  // success.
  call.Act([&] { return result; });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int TriggerBoard_ShutDown() {
  KELVO_CALL_FRAME(call);
  const int board = TriggerBoardNum;
  call.Params("TriggerBoardNum[ %d ]\n", board);
  const bool held = TakeInitSemaphore();
  RemoveSystemFromSharedMemory(kTriggerBoard, board);
  if (ValidSlot(board)) {
    delete TriggerBoard[board];
    TriggerBoard[board] = nullptr;
    mTriggerStatus[board] = 0;
  }
  if (held) ReleaseInitSemaphore();
  return call.Result("Result: ui ret[ %u ]\n", STATUS_SUCCESS);
}
