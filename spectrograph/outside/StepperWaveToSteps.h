// The step position of a grating drive for a wavelength: a polynomial in
// the wavelength scaled by the grating's line density gives the sine of the
// grating angle, which becomes steps of one turn, with a periodic correction.
#ifndef KELVO_SPECTRO_OUTSIDE_STEPPERWAVETOSTEPS_H
#define KELVO_SPECTRO_OUTSIDE_STEPPERWAVETOSTEPS_H

#include <cstdint>

class TStepperWaveToSteps {
 public:
  // coefficients[0] multiplies the fourth power, coefficients[4] is the
  // constant term; totalSteps is one turn of the drive.
  TStepperWaveToSteps(const float coefficients[5], float amplitude, float phase, float frequency,
                      uint64_t totalSteps);

  // The linear step position of x (wavelength / 1200 nm times lines per
  // mm) past the zero order at offset; the structure version's major number
  // picks the form of the correction. Zero order and angles without a sine
  // (|polynomial| > 1) give the offset.
  int ToSteps(float x, int offset, int major) const;

 private:
  float mC[5];
  float mAmplitude, mPhase, mFrequency;
  uint64_t mTotalSteps;
};

#endif
