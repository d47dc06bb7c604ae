// The spurious-noise filter and data-averaging settings of the current
// camera. The calls only record values: the controller hands them to the
// camera's engine or to the acquisition memory's filters when it next sets
// up an acquisition. The noise-filter settings may change while acquiring;
// the averaging settings, which size what the acquisition memory does,
// may not.
#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "NoiseFilter.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

constexpr unsigned int kNoiseFilterModes = 7;
constexpr int kFrameCountLimit = 10;
constexpr int kAveragingFactorLimit = 10;

unsigned int NoiseFilterOffered(const TCameraCapabilities& caps) {
  return caps.FeaturesRealTimeSpuriousNoiseFilter() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
}

// The noise-filter calls' checks before their parameter.
TCallFrame& NoiseFilterChecks(TCallFrame& call) {
  return call.NotInitialised().Capability(NoiseFilterOffered, TCallFrame::kUnsupportedWithoutCapabilities);
}

// action(TNoiseFilter&) on the slot's filter; a slot whose initialisation
// made none has no filter to set.
template <class Action>
TCallFrame& ActOnNoiseFilter(TCallFrame& call, Action action) {
  return call.ActOnController([&](Micro&) -> unsigned int {
    TNoiseFilter* filter = Acquisition[call.Slot()]->GetNoiseFilterInstance();
    return filter != nullptr ? static_cast<unsigned int>(action(*filter))
                             : static_cast<unsigned int>(STATUS_UNSUPPORTED);
  });
}

// The averaging getters: the stored value of field into value.
template <class Value>
unsigned int GetAveraging(TCallFrame& call, Value* value, Value AcqData::*field) {
  call.NotInitialised().Acquiring(IsAcquiring).Param(1, value != nullptr).ActOnController([&](Micro&) -> unsigned int {
    *value = Acquisition[call.Slot()]->*field;
    return STATUS_SUCCESS;
  });
  return call.Code();
}

// The frame count and factor setters: nothing to do for the stored value,
// else store it through the record's own range check. Neither marks the
// slot for upload.
unsigned int SetAveraging(TCallFrame& call, int value, int low, int high, int32_t AcqData::*field,
                          bool (AcqData::*store)(int)) {
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, value >= low && value <= high)
      .ActOnController([&](Micro&) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        if (acq.*field == value) return STATUS_SUCCESS;
        return (acq.*store)(value) ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
      });
  return call.Code();
}

}  // namespace

extern "C" {

unsigned int Filter_SetMode(unsigned int _ui_mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _ui_mode[ %i ]\n", _ui_mode);
  NoiseFilterChecks(call).Param(1, _ui_mode < kNoiseFilterModes);
  ActOnNoiseFilter(call, [&](TNoiseFilter& filter) {
    // A mode the camera cannot run in real time keeps the previous one.
    return filter.SetChosenFilter(_ui_mode) ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int Filter_GetMode(unsigned int* _pui_mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _pui_mode[ %p ]\n", static_cast<void*>(_pui_mode));
  NoiseFilterChecks(call).Param(1, _pui_mode != nullptr);
  ActOnNoiseFilter(call, [&](TNoiseFilter& filter) {
    filter.GetChosenFilter(_pui_mode);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  mode[ %u ]\n", call.Code(), Out(_pui_mode));
}

unsigned int Filter_SetThreshold(float _f_threshold) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _f_threshold[ %f ]\n", static_cast<double>(_f_threshold));
  NoiseFilterChecks(call);
  ActOnNoiseFilter(call, [&](TNoiseFilter& filter) {
    // A threshold outside the mode's range is stored corrected and refused.
    return filter.SetNoiseThreshold(_f_threshold) ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int Filter_GetThreshold(float* _pf_threshold) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _pf_threshold[ %p ]\n", static_cast<void*>(_pf_threshold));
  NoiseFilterChecks(call).Param(1, _pf_threshold != nullptr);
  ActOnNoiseFilter(call, [&](TNoiseFilter& filter) {
    filter.GetNoiseThreshold(_pf_threshold);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  threshold[ %f ]\n", call.Code(), static_cast<double>(Out(_pf_threshold)));
}

unsigned int Filter_SetDataAveragingMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  constexpr int kOff = 0, kRecursive = 5, kFrameAverage = 6;
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, mode == kOff || mode == kRecursive || mode == kFrameAverage)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        if (acq.mAveragingFilterMode == static_cast<uint32_t>(mode)) return STATUS_SUCCESS;
        MarkForUpload(call, micro, TPrepared::kClear);
        return acq.SetAveragingFilterMode(static_cast<unsigned int>(mode)) ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int Filter_GetDataAveragingMode(int* mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[%p ]\n", static_cast<void*>(mode));
  call.NotInitialised().Acquiring(IsAcquiring).Param(1, mode != nullptr).ActOnController([&](Micro&) -> unsigned int {
    *mode = static_cast<int>(Acquisition[call.Slot()]->mAveragingFilterMode);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  mode[ %d ]\n", call.Code(), Out(mode));
}

unsigned int Filter_SetAveragingFrameCount(int frames) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: frames[ %d ]\n", frames);
  SetAveraging(call, frames, 0, kFrameCountLimit, &AcqData::mAveragingFrameCount, &AcqData::SetFrameCount);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int Filter_GetAveragingFrameCount(int* frames) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: frames[%p ]\n", static_cast<void*>(frames));
  GetAveraging(call, frames, &AcqData::mAveragingFrameCount);
  return call.Result("Result: ui ret[ %u ]  frames[ %d ]\n", call.Code(), Out(frames));
}

unsigned int Filter_SetAveragingFactor(int averagingFactor) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: averagingFactor[ %d ]\n", averagingFactor);
  SetAveraging(call, averagingFactor, 1, kAveragingFactorLimit, &AcqData::mAveragingFactor,
               &AcqData::SetAveragingFactor);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int Filter_GetAveragingFactor(int* averagingFactor) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: averagingFactor[%p ]\n", static_cast<void*>(averagingFactor));
  GetAveraging(call, averagingFactor, &AcqData::mAveragingFactor);
  return call.Result("Result: ui ret[ %u ]  averagingFactor[ %d ]\n", call.Code(), Out(averagingFactor));
}

}  // extern "C"
