#include "SlotFakes.h"

#include "AcqData.h"
#include "CameraSlots.h"
#include "ExportedCalls.h"

namespace slotfakes {
int getStatusCalls = 0;
bool getStatusEndsAcquisition = false;

void Reset() {
  getStatusCalls = 0;
  getStatusEndsAcquisition = false;
}

}  // namespace slotfakes

extern "C" unsigned int GetStatus(int* status) {
  ++slotfakes::getStatusCalls;
  *status = STATUS_IDLE;
  if (slotfakes::getStatusEndsAcquisition && mMicroStatus[PCICardNum] == kSlotAcquiring)
    mMicroStatus[PCICardNum] = kSlotIdle;
  return STATUS_SUCCESS;
}
