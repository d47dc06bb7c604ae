/*
 * Defines GetStatus and SetEMGainMode with C linkage; each notes its use in slotfakes globals,
 * which carry over from test to test until Reset clears them.
 */
#include "SlotFakes.h"

#include "AcqData.h"
#include "CameraSlots.h"
#include "ExportedCalls.h"

namespace slotfakes {
int getStatusCalls = 0;
bool getStatusEndsAcquisition = false;
std::vector<int> emGainModes;

void Reset() {
  getStatusCalls = 0;
  getStatusEndsAcquisition = false;
  emGainModes.clear();
}

}  // namespace slotfakes

extern "C" unsigned int GetStatus(int* status) {
  ++slotfakes::getStatusCalls;
  *status = STATUS_IDLE;
  // The caller is told idle either way; only a slot in the acquiring state is moved.
  if (slotfakes::getStatusEndsAcquisition && mMicroStatus[PCICardNum] == kSlotAcquiring)
    mMicroStatus[PCICardNum] = kSlotIdle;
  return STATUS_SUCCESS;
}

extern "C" unsigned int SetEMGainMode(int mode) {
  slotfakes::emGainModes.push_back(mode);
  return STATUS_SUCCESS;
}
