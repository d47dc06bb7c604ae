// Conversions between nanometres and the other units and kinds of value the
// calibration accepts, in single precision. -1 for an invalid input.
#ifndef KELVO_SPECTRO_CALIBRATION_WAVELENGTHCONVERSION_H
#define KELVO_SPECTRO_CALIBRATION_WAVELENGTHCONVERSION_H

class TWavelengthConversion {
 public:
  // 0 an absolute wavelength; 1 a Raman shift in cm-1 from an excitation
  // wavelength in nanometres.
  enum eWaveType { WaveTypeAbsolute = 0, WaveTypeRamanShift = 1 };
  // For absolute wavelengths; any other value is nanometres.
  enum eWaveUnit { WaveUnitMicrometre = 0, WaveUnitWavenumber = 1, WaveUnitElectronVolt = 2, WaveUnitNanometre = 3 };

  static constexpr float MicrometerConvertConstant = 0.001f;
  static constexpr float CentimeterConvertConstant = 1e-7f;
  static constexpr float ElectronVoltsConvertConstant = 1239.852f;

  static float ToNm(float value, int kind, int unit, float excitation);
  static float FromNm(float nm, int kind, int unit, float excitation);
};

#endif
