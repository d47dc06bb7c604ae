// The status poll of a camera slot (GetStatus: the current one). Only an acquiring slot asks its
// controller: the scan state tells whether the acquisition still runs, has
// ended (the slot returns to idle) or lost its spool (the acquisition is
// aborted and the slot returns to idle). An idle or failed slot reports idle
// without taking the controller lock, so a poll answers at once while
// another thread holds it for a long request.
#include "AcquisitionStatus.h"
#include "CallFrame.h"
#include "KelvoLog.h"
#include "CameraController.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

// The controller's scan states: 0 to 2 no acquisition runs, 3 one runs, 4
// the spool fell behind and the acquisition must stop.
constexpr unsigned int kScanLastEnded = 2;
constexpr unsigned int kScanRunning = 3;
constexpr unsigned int kScanSpoolFailed = 4;

// With globalMutex held, on a slot that was acquiring: the status the scan
// state stands for, the slot returned to idle when the acquisition is over.
// A scan state that cannot be read tells nothing: the camera may still run,
// so the slot stays acquiring, status is not written and the read's failure
// is the answer.
unsigned int AcquiringStatus(int slot, ITransportController& micro, int* status) {
  if (mMicroStatus[slot] != kSlotAcquiring) {
    *status = STATUS_IDLE;
    return STATUS_SUCCESS;
  }
  unsigned int scan = 0;
  const unsigned int read = micro.GetScanStatus(&scan);
  if (read != STATUS_SUCCESS) {
    KELVO_LOG(KelvoLog::warning, "Scan state unread[ %u ] on slot[ %d ]", read, slot);
    return read;
  }
  if (scan <= kScanLastEnded) {
    mMicroStatus[slot] = kSlotIdle;
    *status = STATUS_IDLE;
  } else if (scan == kScanRunning) {
    *status = STATUS_ACQUIRING;
  } else if (scan == kScanSpoolFailed) {
    micro.AbortAcquisition();
    mMicroStatus[slot] = kSlotIdle;
    *status = STATUS_SPOOL_FAILED;
  } else {
    // A driver may answer a state this library does not know. The camera may
    // still be running, so the slot stays acquiring and the caller is told so.
    KELVO_LOG(KelvoLog::warning, "Unknown scan state[ %u ] on slot[ %d ]", scan, slot);
    *status = STATUS_ACQUIRING;
  }
  return STATUS_SUCCESS;
}

// GetStatus's checks and answer in the frame of the call that asks.
unsigned int StatusIn(TCallFrame& call, int* status) {
  call.Params("Params: pi_status[%p ]\n", status);
  call.NotInitialised().Param(1, status != nullptr);
  if (ValidSlot(call.Slot()) && mMicroStatus[call.Slot()] == kSlotAcquiring) {
    call.ActOnController([&](ITransportController& micro) { return AcquiringStatus(call.Slot(), micro, status); });
  } else {
    call.Act([&] {
      *status = STATUS_IDLE;
      return STATUS_SUCCESS;
    });
  }
  return call.Result("Result: ui ret[ %u ]  status[ %d ]\n", call.Code(), Out(status));
}

}  // namespace

unsigned int GetStatusOfSlot(int slot, int* status) {
  KELVO_SLOT_CALL_FRAME(call, slot);
  return StatusIn(call, status);
}

extern "C" unsigned int GetStatus(int* status) {
  KELVO_CALL_FRAME(call);
  return StatusIn(call, status);
}
