// The pixel calibration: the grating equation at nine pixels spread over the
// detector, a cubic in the 1-based pixel number fitted to them, and the
// checks that the cubic is usable.
//
// Codes (0 success): 1 centre wavelength, 2 excitation, 3 offset, 4 pixel
// width, 5 pixel count, 6 focal length, 7 focal tilt, 8 angular deviation,
// 9 lines per mm out of range; 10 no diffraction angle for the centre
// wavelength, or a cubic with the same value at both ends of the detector;
// 11 a cubic that turns back over the detector.
#ifndef KELVO_SPECTRO_CALIBRATION_CALIBRATIONALGORITHM_H
#define KELVO_SPECTRO_CALIBRATION_CALIBRATIONALGORITHM_H

class TCalibrationAlgorithm {
 public:
  struct TConstants {
    float c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    // The wavelength at the 1-based pixel p, in single precision.
    float ValueFor(float p) const;
  };

  static constexpr float mcfMinFloat = 1e-6f;
  static constexpr float mcfMaxFloat = 3.4028235e37f;
  static constexpr int mciMaxPoints = 51;

  // Centre and excitation in the given unit and kind; pixel width in
  // micrometres; focal length in metres; the angles in degrees.
  static unsigned int GetConstants(TConstants& out, float centre, int kind, int unit, float excitation, int offset,
                                   float pixelWidth, int pixelCount, float focalLength, float focalTilt,
                                   float angularDeviation, double linesPerMm, bool reversed);
  static unsigned int ValidateParameters(float centre, int kind, int unit, float excitation, int offset,
                                         float pixelWidth, int pixelCount, float focalLength, float focalTilt,
                                         float angularDeviation, double linesPerMm);
  static unsigned int TestCalibration(const TConstants& constants, int pixelCount);

  static constexpr int kSamples = 9;
  // The 1-based pixels the grating equation is evaluated at: from pixel 1
  // in steps of an eighth of the detector, the last ones held at its end.
  static void SamplePixels(int pixelCount, int (&pixels)[kSamples]);
};

#endif
