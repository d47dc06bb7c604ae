// Baseline clamp and offset of the current camera: recorded in its settings
// and programmed into the head with the next upload.
#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

// Applied to the offset as passed, before rounding: 1000 and -1000 are accepted, while 1001 is
// refused rather than rounded down to 1000.
constexpr int kOffsetLimit = 1000;
// Integer division drops the remainder: 250 / 100 * 100 gives 200, -250 gives -200, and 99 gives
// 0.
constexpr int kOffsetStep = 100;

unsigned int ClampOffered(const TCameraCapabilities& caps) {
  return caps.GetFunctionBaselineClamp() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
}

}  // namespace

extern "C" {

// Answers from the recorded settings without asking the head, and has no acquiring check, so it
// can be called during an acquisition. The capability check comes before the null test, so it
// decides first.
unsigned int GetBaselineClamp(int* state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[%p ]\n", static_cast<void*>(state));
  call.NotInitialised()
      .Failed()
      .Capability(ClampOffered, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, state != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        *state = Acquisition[call.Slot()]->mBaselineClamp;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  state[ %d ]\n", call.Code(), Out(state));
}

// Unlike the getter, this refuses during an acquisition, and that refusal comes before the test of
// state.
unsigned int SetBaselineClamp(int state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[ %d ]\n", state);
  call.NotInitialised()
      .Capability(ClampOffered, TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, state == 0 || state == 1)
      .ActOnController([&](Micro& micro) -> unsigned int {
        Acquisition[call.Slot()]->mBaselineClamp = state;
        // The setting is stored before the mark is made, so the upload that follows finds the new
        // value.
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetBaselineOffset(int offset) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: offset[ %d ]\n", offset);
  call.NotInitialised()
      .Capability(
          [](const TCameraCapabilities& caps) {
            // A camera lacking this function gives STATUS_UNAVAILABLE, whereas a slot without a
            // capability object gives STATUS_UNSUPPORTED.
            return caps.SetFunctionBaselineOffset() ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, offset >= -kOffsetLimit && offset <= kOffsetLimit)
      .ActOnController([&](Micro& micro) -> unsigned int {
        // Whole steps only, toward zero.
        Acquisition[call.Slot()]->mBaselineOffset = offset / kOffsetStep * kOffsetStep;
        MarkForUpload(call, micro, TPrepared::kKeep);
        // Success does not tell the caller that the stored offset was rounded.
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
