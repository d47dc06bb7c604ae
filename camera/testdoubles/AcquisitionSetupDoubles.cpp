// Stand-in of the exported SetTriggerMode, which the acquisition set-up calls
// use before it is built (SlotBringUp.h).
#include "AcqData.h"
#include "ExportedCalls.h"
#include "Micro.h"
#include "SlotBringUp.h"
#include "SlotState.h"
#include "kelvostatus.h"

namespace bringup {
TPendingCalls pendingCalls;
}  // namespace bringup

namespace {

Micro* CurrentController() {
  const int slot = PCICardNum;
  if (!ValidSlot(slot) || mMicroStatus[slot] == kSlotNotInitialised || Acquisition[slot] == nullptr) return nullptr;
  return SlotController(slot);
}

}  // namespace

extern "C" unsigned int SetTriggerMode(int mode) {
  ++bringup::pendingCalls.triggerModeCalls;
  if (CurrentController() == nullptr) return STATUS_NOT_INITIALISED;
  const unsigned int answer = bringup::pendingCalls.triggerModeAnswer;
  if (answer == STATUS_SUCCESS) Acquisition[PCICardNum]->trigger_source = static_cast<uint8_t>(mode);
  return answer;
}
