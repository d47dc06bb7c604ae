#include "WavelengthConversion.h"

#include <cmath>

namespace {

constexpr float kInvalid = -1.0f;

// A Raman shift as far from the excitation as no wavelength is has no
// answer but the invalid one.
float Finite(float value) { return std::isfinite(value) ? value : kInvalid; }

}  // namespace

float TWavelengthConversion::ToNm(float value, int kind, int unit, float excitation) {
  if (kind == WaveTypeAbsolute) {
    if (value <= 0.0f) return kInvalid;
    switch (unit) {
      case WaveUnitMicrometre:
        return value / MicrometerConvertConstant;
      case WaveUnitWavenumber:
        return 1.0f / (CentimeterConvertConstant * value);
      case WaveUnitElectronVolt:
        return ElectronVoltsConvertConstant / value;
      default:
        return value;
    }
  }
  if (kind == WaveTypeRamanShift) {
    if (value == 0.0f) return excitation;
    if (excitation <= 0.0f) return kInvalid;
    const float w = 1.0f / (CentimeterConvertConstant * value);
    return Finite(w * excitation / (w - excitation));
  }
  return kInvalid;
}

float TWavelengthConversion::FromNm(float nm, int kind, int unit, float excitation) {
  if (nm <= 0.0f) return kInvalid;
  if (kind == WaveTypeAbsolute) {
    switch (unit) {
      case WaveUnitMicrometre:
        return nm * MicrometerConvertConstant;
      case WaveUnitWavenumber:
        return 1.0f / (CentimeterConvertConstant * nm);
      case WaveUnitElectronVolt:
        return ElectronVoltsConvertConstant / nm;
      default:
        return nm;
    }
  }
  if (kind == WaveTypeRamanShift) {
    if (excitation <= 0.0f) return kInvalid;
    return (nm - excitation) / (nm * excitation * CentimeterConvertConstant);
  }
  return kInvalid;
}
