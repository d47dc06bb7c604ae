// The stand-in of the exported PrepareAcquisition, which the acquisition
// set-up calls use before it is built (SlotBringUp.h).
#include "AcqData.h"
#include "CameraSlots.h"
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
  return microProcessor[slot];
}

}  // namespace

extern "C" unsigned int PrepareAcquisition(void) {
  ++bringup::pendingCalls.prepareCalls;
  Micro* micro = CurrentController();
  if (micro == nullptr) return STATUS_NOT_INITIALISED;
  bringup::pendingCalls.preparedAtPrepare = micro->IsAcquisitionPrepared();
  if (gNeedsUpload[PCICardNum] != 0) {
    RecalculateTables();
    gNeedsUpload[PCICardNum] = 0;
  }
  micro->SetAcquisitionPrepared(true);
  return STATUS_SUCCESS;
}
