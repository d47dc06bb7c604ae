#include "SlotFakes.h"

#include "AcqData.h"
#include "CameraSlots.h"
#include "ExportedCalls.h"

namespace slotfakes {
std::vector<int> emGainModes;

void Reset() {
  emGainModes.clear();
}

}  // namespace slotfakes

extern "C" unsigned int SetEMGainMode(int mode) {
  slotfakes::emGainModes.push_back(mode);
  return STATUS_SUCCESS;
}
