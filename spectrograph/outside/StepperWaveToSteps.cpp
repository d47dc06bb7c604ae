/*
 * Turns a scaled wavelength into a whole step position: polynomial, arcsine, share of a turn, then
 * periodic correction. The object holds only its constants, so calls do not affect each other.
 */
#include "StepperWaveToSteps.h"

#include <cmath>

TStepperWaveToSteps::TStepperWaveToSteps(const float coefficients[5], float amplitude, float phase, float frequency,
                                         uint64_t totalSteps)
    : mAmplitude(amplitude), mPhase(phase), mFrequency(frequency), mTotalSteps(totalSteps) {
  for (int i = 0; i < 5; ++i) mC[i] = coefficients[i];
}

int TStepperWaveToSteps::ToSteps(float x, int offset, int major) const {
  // The cast truncates, so 0.9 also counts as zero order.
  if (static_cast<int>(x) == 0) return offset;
  const float p = mC[4] + mC[3] * x + mC[2] * x * x + mC[1] * x * x * x + mC[0] * x * x * x * x;
  // No angle has a sine beyond +-1: such a value stays at the zero order.
  if (p > 1.0f || p < -1.0f) return offset;
  // A sine of 0.5 is 30 degrees, so 360000 steps per turn give 30000.
  const long double v =
      static_cast<long double>(mTotalSteps) * (std::asin(static_cast<double>(p)) * 57.29577951308232) / 360.0L;
  long double r;
  if (std::fabs(x) < 0.001f) {
    r = offset;
  } else {
    const long double correction =
        mAmplitude * std::sin(static_cast<long double>(mPhase) + v * 6.283185307179586L / mFrequency);
    if (major >= 2) {
      r = offset + v - correction;
    } else {
      // Below major 2 the correction is added, and the sum is held at zero before the offset.
      long double s = v + correction;
      if (s < 0) s = 0;
      r = offset + s;
    }
  }
  // Rounds halves away from zero, since the cast truncates: -2.5 gives -3.
  r = r < 0 ? r - 0.5L : r + 0.5L;
  return static_cast<int>(r);
}
