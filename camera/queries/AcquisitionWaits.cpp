// Waiting for a running acquisition, releasing a waiter, and its counters.
//
// Each slot has one manual-reset image-ready event that the transport sets
// when new images arrive; a wait clears it again, so a signal that comes
// before the wait begins is not lost. CancelWait sets the event together
// with the slot's cancel flag, which makes the released wait report that no
// data arrived. No wait holds globalMutex: other threads retrieve, poll and
// abort meanwhile, and none holds a lock while it sleeps. The cancel flag is set and cleared from different
// threads, so it is only ever read and written atomically.
#include "CallFrame.h"
#include "KelvoCriticalSection.h"
#include "KelvoEvent.h"
#include "Micro.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

// The two-image cosmic-ray filter, and the mark of an accumulation that
// preparation turned into a series of single images.
constexpr int32_t kTwoImageFilter = 2;
constexpr int32_t kAccumulationAsSeries = 2;

void RaiseCancel(int slot) { __atomic_store_n(&EventCauseTerminate[slot], true, __ATOMIC_SEQ_CST); }
// Clears the slot's cancel flag and answers whether it was set.
bool TakeCancel(int slot) { return __atomic_exchange_n(&EventCauseTerminate[slot], false, __ATOMIC_SEQ_CST); }

// Waits on the slot's image-ready event; false for a time-out and for a
// slot without an event. timeoutMs is taken as an unsigned count, so -1
// waits without limit. Waits that take turns wait for the one before them.
bool WaitForImages(int slot, int timeoutMs, bool resetAlways, bool takeTurn) {
  KelvoUtility::TKelvoEvent* event = EnterEventWait(slot, takeTurn);
  if (event == nullptr) return false;
  const bool signalled = TAnEventWatcher::WaitForSingle(*event, static_cast<unsigned int>(timeoutMs)) != 0;
  if (signalled || resetAlways) event->Reset();
  LeaveEventWait(slot, takeTurn);
  return signalled;
}

unsigned int WaitResult(int slot, bool signalled) {
  const bool cancelled = TakeCancel(slot);
  return signalled && !cancelled ? STATUS_SUCCESS : STATUS_NO_DATA_AVAILABLE;
}

// The slot whose camera handle is handle, or -1. 0 marks a slot that has
// no handle, so it names none.
int SlotOfHandle(long handle) {
  if (handle == 0) return -1;
  for (int slot = 0; slot < kMaxCameraSlots; ++slot)
    if (static_cast<long>(gblhCameraHandle[slot]) == handle) return slot;
  return -1;
}

}  // namespace

extern "C" unsigned int WaitForAcquisitionTimeOut(int _iTimeOutMs) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _iTimeOutMs[ %d ]\n", _iTimeOutMs);
  call.NotInitialised().Act([&] {
    const int slot = call.Slot();
    // Waits through this call on one slot take their turns.
    const bool signalled = WaitForImages(slot, _iTimeOutMs, false, true);
    return WaitResult(slot, signalled);
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int WaitForAcquisition(void) { return WaitForAcquisitionTimeOut(-1); }

extern "C" unsigned int WaitForAcquisitionByHandleTimeOut(long cameraHandle, int _iTimeOutMs) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: cameraHandle[ %ld ]  _iTimeOutMs[ %d ]\n", cameraHandle, _iTimeOutMs);
  int slot = -1;
  call.NotInitialised()
      .Check([&] {
        slot = SlotOfHandle(cameraHandle);
        return slot < 0 ? STATUS_PARAM1_INVALID : STATUS_SUCCESS;
      })
      .Act([&] { return WaitResult(slot, WaitForImages(slot, _iTimeOutMs, true, false)); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int WaitForAcquisitionByHandle(kelvo32 cameraHandle) {
  return WaitForAcquisitionByHandleTimeOut(static_cast<long>(cameraHandle), -1);
}

extern "C" unsigned int CancelWait(void) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Act([&] {
    const int slot = call.Slot();
    RaiseCancel(slot);
    if (KelvoUtility::TKelvoEvent* event = evt[slot]) event->Set();
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int GetAcquisitionProgress(kelvo32* acc, kelvo32* series) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pl_acc[%p ]  pl_series[%p ]\n", static_cast<void*>(acc), static_cast<void*>(series));
  call.NotInitialised().Check([] {
    // Refreshes the slot's state: an acquisition that has ended reports 0.
    int scratch = 0;
    GetStatus(&scratch);
    return STATUS_SUCCESS;
  });
  call.Param(1, acc != nullptr).Param(2, series != nullptr);
  const int slot = call.Slot();
  if (!call.Decided() && mMicroStatus[slot] == kSlotAcquiring) {
    call.ActOnController([&](Micro& micro) {
      *acc = 0;
      *series = 0;
      micro.GetAcquisitionProgress(acc, series);
      // An accumulation run as a series counts its images as accumulations.
      if (mFilter.mode == kTwoImageFilter && TempMode[slot] == kAccumulationAsSeries) {
        *acc = *series;
        *series = 0;
      }
      return STATUS_SUCCESS;
    });
  } else {
    call.Act([&] {
      *acc = 0;
      *series = 0;
      return STATUS_SUCCESS;
    });
  }
  return call.Result("Result: ui ret[ %u ]  acc[ %d ]  series[ %d ]\n", call.Code(), Out(acc), Out(series));
}

extern "C" unsigned int GetTotalNumberImagesAcquired(kelvo32* index) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pl_index[%p ]\n", static_cast<void*>(index));
  call.NotInitialised().Param(1, index != nullptr).ActOnController([&](Micro& micro) {
    *index = 0;
    micro.GetTotalNumberImagesAcquired(index);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  index[ %d ]\n", call.Code(), Out(index));
}
