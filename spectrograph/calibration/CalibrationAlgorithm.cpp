/*
 * Turns the optical set-up into four cubic coefficients. GetConstants checks the ranges, solves
 * the grating angle for the centre wavelength, computes the wavelength at nine sample pixels and
 * fits the cubic through lfit. TestCalibration then decides whether the result is usable, so the
 * coefficients are already written when code 10 or 11 comes from there. The work is done in metres
 * and radians, and the samples go back to the caller's kind and unit before the fit.
 */
#include "CalibrationAlgorithm.h"

#include <cmath>

#include "LeastSquares.h"
#include "WavelengthConversion.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr int kTerms = 4;

}  // namespace

float TCalibrationAlgorithm::TConstants::ValueFor(float p) const { return c0 + p * (c1 + p * (c2 + p * c3)); }

unsigned int TCalibrationAlgorithm::ValidateParameters(float centre, int kind, int, float excitation, int offset,
                                                       float pixelWidth, int pixelCount, float focalLength,
                                                       float focalTilt, float angularDeviation, double linesPerMm) {
  if (centre < mcfMinFloat) return 1;
  if (kind == TWavelengthConversion::WaveTypeRamanShift && (excitation < mcfMinFloat || excitation > mcfMaxFloat))
    return 2;
  // The offset must stay below half the detector either way: 1024 pixels allow -511 to 511. A
  // count of 0 or below also answers 3, since 0 >= 0 already holds.
  if (2L * offset >= pixelCount || -2L * offset >= pixelCount) return 3;
  if (pixelWidth < mcfMinFloat || static_cast<double>(pixelWidth) > 3.402823466385289e32) return 4;
  if (pixelCount < 1 || static_cast<double>(pixelCount) > 3.402823466385289e33) return 5;
  if (std::fabs(focalLength) < mcfMinFloat || static_cast<double>(std::fabs(focalLength)) > 3.402823466385288e30)
    return 6;
  // Only the magnitude is checked, so negative tilts pass but a tilt of 0 does not.
  if (std::fabs(focalTilt) < mcfMinFloat || std::fabs(focalTilt) > 360.0f) return 7;
  if (std::fabs(angularDeviation) < mcfMinFloat || std::fabs(angularDeviation) > 360.0f) return 8;
  if (linesPerMm < 1e-6 || linesPerMm > 10000.0) return 9;
  return 0;
}

unsigned int TCalibrationAlgorithm::GetConstants(TConstants& out, float centre, int kind, int unit, float excitation,
                                                 int offset, float pixelWidth, int pixelCount, float focalLength,
                                                 float focalTilt, float angularDeviation, double linesPerMm,
                                                 bool reversed) {
  const unsigned int code = ValidateParameters(centre, kind, unit, excitation, offset, pixelWidth, pixelCount,
                                               focalLength, focalTilt, angularDeviation, linesPerMm);
  if (code != 0) return code;

  const float lambda = TWavelengthConversion::ToNm(centre, kind, unit, excitation);
  const float lambdaMetres = static_cast<float>(lambda * 1e-9);
  const float width = static_cast<float>(pixelWidth * 1e-6);
  const float phi = static_cast<float>(angularDeviation * kRadiansPerDegree);
  const float tau = static_cast<float>(focalTilt * kRadiansPerDegree);
  const double d = 1.0 / (linesPerMm * 1000.0);

  // First order: 500 nm at 1200 lines per mm gives d = 8.33e-7 m and s = 0.3 / cos(phi). Beyond 1
  // there is no arcsine, hence the code 10.
  const double s = lambdaMetres / (std::cos(phi) * 2.0 * d);
  if (std::fabs(s) < 1e-6 || std::fabs(s) > 1.0) return 10;
  const double theta = std::asin(s);

  // Both lengths are in metres, so the focal length comes out in pixels, the measure of u below:
  // 0.5 m at 25 micrometres is 20000.
  const float focalInPixels = focalLength / width;
  const int half = pixelCount / 2;
  int pixels[kSamples];
  SamplePixels(pixelCount, pixels);

  double* x = vector(1, mciMaxPoints);
  double* y = vector(1, mciMaxPoints);
  double* a = vector(1, kTerms);
  double** covar = matrix(1, kTerms, 1, kTerms);
  for (int i = 1; i <= kSamples; ++i) {
    const int p = pixels[i - 1];
    // At u = 0 beta is 0 and the two sines below add up to 2 sin(theta) cos(phi), which gives back
    // the centre wavelength.
    const double u = p - half - offset;
    const double beta = std::atan(std::cos(tau) * u / (std::sin(tau) * u + focalInPixels));
    // Reversed pairs each wavelength with the mirrored sample: pixel 1 goes to x[9], beside the
    // wavelength computed for the last sample.
    x[reversed ? kSamples + 1 - i : i] = p;
    const double nm = (std::sin(phi + theta) + std::sin(theta + beta - phi)) * d * 1e9;
    y[i] = TWavelengthConversion::FromNm(static_cast<float>(nm), kind, unit, excitation);
  }
  // The result needs no check here: a singular fit leaves all coefficients 0, which
  // TestCalibration answers with 10.
  lfit(a, x, y, kTerms, kSamples, covar);
  out.c0 = static_cast<float>(a[1]);
  out.c1 = static_cast<float>(a[2]);
  out.c2 = static_cast<float>(a[3]);
  out.c3 = static_cast<float>(a[4]);
  free_matrix(covar, 1, kTerms, 1, kTerms);
  free_vector(a, 1, kTerms);
  free_vector(y, 1, mciMaxPoints);
  free_vector(x, 1, mciMaxPoints);
  return TestCalibration(out, pixelCount);
}

void TCalibrationAlgorithm::SamplePixels(int pixelCount, int (&pixels)[kSamples]) {
  // 1024 pixels give 1, 129, ... 897, and then 1025 held at 1024. Below 8 pixels the step is 0 and
  // all samples are pixel 1, too few distinct points for a cubic.
  const int step = pixelCount / 8;
  int p = 1;
  for (int& pixel : pixels) {
    if (p > pixelCount) p = pixelCount;
    pixel = p;
    p += step;
  }
}

unsigned int TCalibrationAlgorithm::TestCalibration(const TConstants& c, int pixelCount) {
  // The ends compared are pixel 0 and pixel count + 1, one beyond the detector on each side.
  const double p0 = c.c0;
  const float x = static_cast<float>(pixelCount + 1);
  const float q = x * (c.c1 + x * (c.c2 + x * c.c3));
  const double pn = static_cast<double>(c.c0) + static_cast<double>(q);
  if (pn == p0) return 10;
  const bool rising = pn > p0;
  const double sum = static_cast<float>((c.c1 + c.c2) + c.c3);
  const double a3 = static_cast<float>(3.0f * c.c3);
  const double b2 = static_cast<float>(2.0f * c.c2);
  for (int k = 0; k < pixelCount; ++k) {
    // This is the cubic's value at k + 1 less that at k. With c1 = 1, c2 = -0.01, c3 = 0 and 60
    // pixels the ends rise by 23.79, but the step at k = 50 is 0.99 - 1 = -0.01, so the answer is
    // 11.
    const double step = ((k + 1) * a3 + b2) * k + sum;
    if ((step > 0) != rising) return 11;
  }
  return 0;
}
