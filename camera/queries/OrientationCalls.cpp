// Flip and rotation of the images the current camera's retrievals hand out.
// The controller applies them as it copies each image, so they change
// nothing in the camera, need no upload and may change while it acquires;
// the settings record mirrors them for the description of saved images.
#include "AcqData.h"
#include "CallFrame.h"
#include "Micro.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

constexpr int kClockwise = 1, kAnticlockwise = 2;

AcqData& Settings(const TCallFrame& call) { return *Acquisition[call.Slot()]; }

}  // namespace

extern "C" {

unsigned int SetImageFlip(int iHFlip, int iVFlip) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: iHFlip[ %d ]  iVFlip[ %d ]\n", iHFlip, iVFlip);
  // A refused vertical flip leaves the horizontal one set.
  call.NotInitialised().ActOnController([&](Micro& micro) -> unsigned int {
    AcqData& acq = Settings(call);
    if (micro.SetDataHFlip(iHFlip) != STATUS_SUCCESS) return STATUS_PARAM1_INVALID;
    acq.mbImageFlipX = iHFlip != 0;
    if (micro.SetDataVFlip(iVFlip) != STATUS_SUCCESS) return STATUS_PARAM2_INVALID;
    acq.mbImageFlipY = iVFlip != 0;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetImageRotate(int iRotate) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: iRotate[ %d ]\n", iRotate);
  call.NotInitialised().ActOnController([&](Micro& micro) -> unsigned int {
    if (micro.SetDataRotate(iRotate) != STATUS_SUCCESS) return STATUS_PARAM1_INVALID;
    AcqData& acq = Settings(call);
    acq.mbImageClock = iRotate == kClockwise;
    acq.mbImageAntiClock = iRotate == kAnticlockwise;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetImageFlip(int* iHFlip, int* iVFlip) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: iHFlip[%p ]  iVFlip[%p ]\n", static_cast<void*>(iHFlip), static_cast<void*>(iVFlip));
  call.NotInitialised().Param(1, iHFlip != nullptr).Param(2, iVFlip != nullptr).ActOnController([&](Micro& micro) {
    micro.GetDataHFlip(iHFlip);
    return micro.GetDataVFlip(iVFlip);
  });
  return call.Result("Result: ui ret[ %u ]  HFlip[ %d ]  vFlip[ %d ]\n", call.Code(), Out(iHFlip), Out(iVFlip));
}

unsigned int GetImageRotate(int* iRotate) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: iRotate[%p ]\n", static_cast<void*>(iRotate));
  call.NotInitialised().Param(1, iRotate != nullptr).ActOnController([&](Micro& micro) {
    return micro.GetDataRotate(iRotate);
  });
  return call.Result("Result: ui ret[ %u ]  rotate[ %d ]\n", call.Code(), Out(iRotate));
}

}  // extern "C"
