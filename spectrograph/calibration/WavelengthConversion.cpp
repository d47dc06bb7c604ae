/*
 * Converts single values to and from nanometres, choosing the formula by kind first and, for
 * absolute wavelengths, by unit. ToNm and FromNm mirror each other, sharing one reciprocal formula
 * for wavenumbers and electron-volts.
 */
#include "WavelengthConversion.h"

#include <cmath>

namespace {

constexpr float kInvalid = -1.0f;

// A Raman shift as far from the excitation as no wavelength is has no
// answer but the invalid one.
float Finite(float value) { return std::isfinite(value) ? value : kInvalid; }

// Wavenumbers and electron-volts convert the same way in both directions.
float Reciprocal(float value, int unit) {
  // 20000 cm-1 gives 500 nm and 500 nm gives 20000 cm-1; 2 eV gives 619.926 nm.
  return unit == TWavelengthConversion::WaveUnitWavenumber
             ? 1.0f / (TWavelengthConversion::CentimeterConvertConstant * value)
             : TWavelengthConversion::ElectronVoltsConvertConstant / value;
}

bool IsReciprocal(int unit) {
  return unit == TWavelengthConversion::WaveUnitWavenumber || unit == TWavelengthConversion::WaveUnitElectronVolt;
}

}  // namespace

float TWavelengthConversion::ToNm(float value, int kind, int unit, float excitation) {
  if (kind == WaveTypeAbsolute) {
    if (value <= 0.0f) return kInvalid;
    if (IsReciprocal(unit)) return Reciprocal(value, unit);
    return unit == WaveUnitMicrometre ? value / MicrometerConvertConstant : value;
  }
  if (kind == WaveTypeRamanShift) {
    // Answered before the division below, which a shift of 0 would make infinite.
    if (value == 0.0f) return excitation;
    if (excitation <= 0.0f) return kInvalid;
    // The shift as a wavelength of its own: 2000 cm-1 is 5000 nm, and with 500 nm excitation the
    // result is 5000 * 500 / 4500 = 555.56 nm. A negative shift lands below the excitation.
    const float w = 1.0f / (CentimeterConvertConstant * value);
    return Finite(w * excitation / (w - excitation));
  }
  return kInvalid;
}

float TWavelengthConversion::FromNm(float nm, int kind, int unit, float excitation) {
  // This also carries an invalid -1 from ToNm through as -1.
  if (nm <= 0.0f) return kInvalid;
  if (kind == WaveTypeAbsolute) {
    if (IsReciprocal(unit)) return Reciprocal(nm, unit);
    return unit == WaveUnitMicrometre ? nm * MicrometerConvertConstant : nm;
  }
  if (kind == WaveTypeRamanShift) {
    if (excitation <= 0.0f) return kInvalid;
    return (nm - excitation) / (nm * excitation * CentimeterConvertConstant);
  }
  return kInvalid;
}
