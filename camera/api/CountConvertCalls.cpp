// Count conversion of the current camera: whether a mode can be used, the
// mode and the detection wavelength, the range of the slot's QE curve, the
// sensitivity the saved files' header records, and the QE of any sensor from
// its curve file.
#include <climits>
#include <cstdint>
#include <memory>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "CountConvert.h"
#include "Micro.h"
#include "ReadoutSpeedRoutines.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

constexpr int kLastMode = 2;

unsigned int CountConvertOffered(const TCameraCapabilities& caps) { return Supported(caps.FeaturesCountConvert()); }

// The slot's count-convert object; the capability check found it (its
// availability is the capability), so it is there while the slot holds.
TCountConvert& Converter(const TCallFrame& call) { return *Acquisition[call.Slot()]->GetCountConvertInstance(); }

// The availability rule of the settings record, with the crop flag of a head
// that keeps its baseline clamp in crop mode.
bool ModeAvailable(const TCallFrame& call, int mode) {
  return Acquisition[call.Slot()]->IsCountConvertModeAvailable(IsBaselineClampOnInCropMode(call.Slot()), mode);
}

// The sensitivity table entry of a speed index of any width: an index
// outside the int range lies outside every table.
float SensitivityAt(const TCountConvert* convert, int64_t speed, int preAmpGain, int amplifier) {
  if (convert == nullptr || speed < INT_MIN || speed > INT_MAX) return 0.0f;
  return convert->GetSensitivities(static_cast<int>(speed), preAmpGain, amplifier);
}

}  // namespace

extern "C" {

unsigned int IsCountConvertModeAvailable(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _i_mode[ %d ]\n", mode);
  call.NotInitialised()
      .Capability(CountConvertOffered, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, mode >= 0 && mode <= kLastMode)
      .ActOnController([&](ICameraFamily&) -> unsigned int {
        return ModeAvailable(call, mode) ? STATUS_SUCCESS : STATUS_COUNT_CONVERT_MODE_UNAVAILABLE;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetCountConvertMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  // The rule is asked before the range: a mode it lets through that the
  // object then refuses leaves the slot marked, as any change does.
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(CountConvertOffered, TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController([&](IAcquisitionPreparation& micro) -> unsigned int {
        if (!ModeAvailable(call, mode)) return STATUS_UNAVAILABLE;
        TCountConvert& convert = Converter(call);
        if (mode == convert.GetMode()) return STATUS_SUCCESS;
        MarkForUpload(call, micro, TPrepared::kClear);
        return convert.SetMode(mode) ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetCountConvertWavelength(float wavelength) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: wavelength[ %f]\n", static_cast<double>(wavelength));
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(CountConvertOffered, TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController([&](IAcquisitionPreparation& micro) -> unsigned int {
        TCountConvert& convert = Converter(call);
        if (wavelength == convert.GetDetectionWavelength()) return STATUS_SUCCESS;
        MarkForUpload(call, micro, TPrepared::kClear);
        return convert.SetDetectionWavelength(wavelength) == 0 ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetCountConvertWavelengthRange(float* minWavelength, float* maxWavelength) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _f_minWavelength[%p ] _f_maxWavelength[%p ]\n", static_cast<void*>(minWavelength),
              static_cast<void*>(maxWavelength));
  call.NotInitialised()
      .Capability(CountConvertOffered, TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController([&](ICameraFamily&) -> unsigned int {
        Converter(call).GetWavelengthRange(minWavelength, maxWavelength);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  min[ %f ]  max[ %f ]\n", call.Code(),
                     static_cast<double>(Out(minWavelength)), static_cast<double>(Out(maxWavelength)));
}

unsigned int GetSensitivity(int channel, int horzShift, int amplifier, int preampIndex, float* sensitivity) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _i_channel[ %d ] _i_horzShift[ %d ] _i_amplifier[ %d ] _i_preampIndex[ %d ] "
              "_f_sensitivity[%p ]\n",
              channel, horzShift, amplifier, preampIndex, static_cast<void*>(sensitivity));
  call.NotInitialised()
      .Param(5, sensitivity != nullptr)
      .ActOnController([&](ICameraFamily& family) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        *sensitivity = 0.0f;
        // A classic head keeps no sensitivity table.
        if (!acq.bFalcor) return STATUS_SUCCESS;
        int speeds = 0;
        GetNumberHSSpeeds(channel, amplifier, &speeds);
        int64_t speed = -1;
        if (family.IsFalcorUltraPresent()) {
          // A position the speed table does not hold has no sensitivity
          // (the mapping's output would name entry 0).
          int entry = 0;
          if (ktsys_MapToAcqDataSpeedIndex(channel, amplifier, horzShift, entry) == STATUS_SUCCESS) speed = entry;
        } else {
          // Position 0 is the channel's last table entry.
          speed = static_cast<int64_t>(readout::FirstEntryOf(acq, channel)) + speeds - horzShift - 1;
        }
        *sensitivity = SensitivityAt(acq.GetCountConvertInstance(), speed, preampIndex, amplifier);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  sensitivity[ %f ]\n", call.Code(),
                     static_cast<double>(Out(sensitivity)));
}

unsigned int GetQE(const char* sensor, float wavelength, unsigned int curve, float* QE) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _sz_sensor[%p ] _f_wavelength[ %f ] _pf_QE[%p ]\n", static_cast<const void*>(sensor),
              static_cast<double>(wavelength), static_cast<void*>(QE));
  // No slot: the curve file is read into an object of the general kind
  // without a configuration folder, so from the working directory.
  call.Param(1, sensor != nullptr).Act([&]() -> unsigned int {
    std::unique_ptr<TCountConvert> convert(TCountConvert::CreateInstance(0, nullptr));
    if (convert->SetSensor(sensor) != 0) return STATUS_PARAM1_INVALID;
    float value = 0.0f;
    const int column = curve > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(curve);
    const int refused = convert->GetQE(wavelength, column, &value);
    if (QE != nullptr) *QE = value;
    if (refused == 1) return STATUS_PARAM2_INVALID;
    if (refused == 2) return STATUS_PARAM3_INVALID;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  QE[ %f ]\n", call.Code(), static_cast<double>(Out(QE)));
}

}  // extern "C"
