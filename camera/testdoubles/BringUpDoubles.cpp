// What the bring-up's real parts call of the exported calls that are not
// built yet, answered as the idle slot a bring-up leaves: the status poll
// finds no acquisition (and returns an ended one's slot to idle), the EM gain
// mode and the start-up time are not offered, and the binning limits are the
// detector's size.
#include "AcqData.h"
#include "ExportedCalls.h"
#include "SlotState.h"
#include "kelvostatus.h"

extern "C" unsigned int GetStatus(int* status) {
  const int slot = PCICardNum;
  if (slot >= 0 && slot < kMaxCameraSlots && mMicroStatus[slot] == kSlotAcquiring) mMicroStatus[slot] = kSlotIdle;
  if (status != nullptr) *status = STATUS_IDLE;
  return STATUS_SUCCESS;
}

extern "C" unsigned int SetEMGainMode(int) { return STATUS_UNSUPPORTED; }

extern "C" unsigned int GetStartUpTime(float* time) {
  if (time != nullptr) *time = 0.0f;
  return STATUS_UNAVAILABLE;
}

extern "C" unsigned int GetMaximumBinning(int, int direction, int* value) {
  const int slot = PCICardNum;
  const AcqData* acq = slot >= 0 && slot < kMaxCameraSlots ? Acquisition[slot] : nullptr;
  if (value == nullptr) return STATUS_PARAM3_INVALID;
  if (acq == nullptr) return STATUS_NOT_INITIALISED;
  *value = direction == 0 ? acq->no_horizontal_pixels : acq->no_vertical_pixels;
  return STATUS_SUCCESS;
}
