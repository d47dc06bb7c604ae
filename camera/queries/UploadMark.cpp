#include "UploadMark.h"

#include "CallFrame.h"
#include "AcquisitionPreparation.h"
#include "SlotState.h"

void MarkForUpload(const TCallFrame& call, IAcquisitionPreparation& micro, TPrepared prepared) {
  const int slot = call.Slot();
  // The controller step hands over a controller only for a slot in range.
  if (slot < 0 || slot >= kMaxCameraSlots) return;
  gNeedsUpload[slot] = 1;
  if (prepared == TPrepared::kClear) micro.SetAcquisitionPrepared(false);
}
