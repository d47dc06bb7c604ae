// The cosmic-ray filter's mode and parameters, one set for the whole
// library. Retrieval reads them while it holds globalMutex; the calls here
// refuse while the slot acquires.
#include "CallFrame.h"
#include "CameraSlots.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

constexpr int kLastFilterMode = 2;
bool InPercentRange(int value) { return value >= 1 && value <= 100; }

}  // namespace

extern "C" unsigned int SetFilterMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  call.NotInitialised().Acquiring(IsAcquiring).Param(1, mode >= 0 && mode <= kLastFilterMode).Act([&] {
    mFilter.mode = mode;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int GetFilterMode(int* mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pi_mode[%p ]\n", static_cast<void*>(mode));
  call.NotInitialised().Param(1, mode != nullptr).Acquiring(IsAcquiring).Act([&] {
    *mode = mFilter.mode;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  mode[ %d ]", call.Code(), Out(mode));
}

extern "C" unsigned int SetFilterParameters(int width, float sensitivity, int range, float accept, int smooth,
                                            int noise) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: width[ %d ]  sensitivity[ %f ]  range[ %d ]  accept[ %f ]  smooth[ %d ]  noise[ %d ]", width,
              static_cast<double>(sensitivity), range, static_cast<double>(accept), smooth, noise);
  // A threshold that is not a number is refused as a negative one.
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, InPercentRange(width))
      .Param(2, sensitivity >= 0.0f)
      .Param(3, InPercentRange(range))
      .Param(4, accept >= 0.0f)
      .Param(5, InPercentRange(smooth))
      .Param(6, noise >= 0)
      .Act([&] {
        mFilter.parameter1 = width;
        mFilter.parameter2 = sensitivity;
        mFilter.parameter3 = range;
        mFilter.parameter4 = accept;
        mFilter.parameter5 = smooth;
        mFilter.parameter6 = noise;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}
