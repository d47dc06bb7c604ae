// Merge: spectra taken in several spectral orders, each with its own
// pixel-to-wavelength calibration, resampled onto one uniform wavelength
// grid by cubic spline or straight lines and added where they overlap. It
// needs no camera hardware and only refuses while the slot is not ready.
#include <cstdint>
#include <vector>

#include "CallFrame.h"
#include "CameraSlots.h"
#include "CosmicRayFilter.h"
#include "KelvoMath.h"
#include "kelvo.h"

namespace {

// The fewest points a spectrum needs: the spline's ends use four knots, a
// straight line two.
constexpr int kSplinePoints = 4;
constexpr int kLinePoints = 2;

// One spectrum on its calibrated wavelengths, with its spline when fitted.
struct TSpectrum {
  std::vector<float> x, y, b1, b2, b3;
};

// The calibration polynomial of one spectrum at pixel position pixel.
float Wavelength(const float* c, float pixel) { return ((c[3] * pixel + c[2]) * pixel + c[1]) * pixel + c[0]; }

// The spectrum's value at w by straight lines between its points.
float LineValue(const TSpectrum& s, float w) {
  const int n = static_cast<int>(s.x.size());
  int k = 0;
  while (k < n - 1 && !(s.x[k] > w)) ++k;
  if (k == 0) return s.y[0];
  return s.y[k - 1] + (s.y[k] - s.y[k - 1]) * (w - s.x[k - 1]) / (s.x[k] - s.x[k - 1]);
}

void MergeSpectra(const kelvo32* array, int orders, int n, int pixels, const float* coeff, bool spline, int hbin,
                  kelvo32* output, float* start, float* step) {
  std::vector<TSpectrum> spectra(static_cast<std::size_t>(orders));
  for (int r = 0; r < orders; ++r) {
    TSpectrum& s = spectra[static_cast<std::size_t>(r)];
    s.x.resize(static_cast<std::size_t>(n));
    s.y.resize(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      s.x[j] = Wavelength(coeff + 4 * r, static_cast<float>(static_cast<int64_t>(hbin) * j + 1));
      s.y[j] = static_cast<float>(array[static_cast<int64_t>(r) * n + j]);
    }
    if (spline) {
      s.b1.resize(s.x.size());
      s.b2.resize(s.x.size());
      s.b3.resize(s.x.size());
      SplineCoefficients(n, s.x.data(), s.y.data(), s.b1.data(), s.b2.data(), s.b3.data());
    }
  }
  const float first = coeff[0] + coeff[1] + coeff[2] + coeff[3];
  const float last = Wavelength(coeff + 4 * (orders - 1), static_cast<float>(static_cast<int64_t>(n - 1) * hbin + 1));
  const double delta = (static_cast<double>(last) - first) / (pixels - 1);
  float w = first;
  for (int p = 0; p < pixels; ++p) {
    int64_t sum = 0;
    for (const TSpectrum& s : spectra) {
      if (!(s.x.front() <= w && w <= s.x.back())) continue;
      const float value = spline ? SplineInterpolate(w, n, s.x.data(), s.y.data(), s.b1.data(), s.b2.data(),
                                                     s.b3.data())
                                 : LineValue(s, w);
      // A zero width between two knots gives no finite value: saturated,
      // never an undefined conversion.
      sum += KelvoUtility::TKelvoMath::Cast2Int(value);
    }
    output[p] = static_cast<kelvo32>(KelvoUtility::TKelvoMath::keepWithinMinMax<int64_t>(sum, INT32_MIN, INT32_MAX));
    w += static_cast<float>(delta);
  }
  *start = first;
  *step = static_cast<float>(delta);
}

}  // namespace

extern "C" unsigned int Merge(const kelvo32* array, kelvo32 nOrder, kelvo32 nPoint, kelvo32 nPixel, float* coeff,
                              kelvo32 fit, kelvo32 hbin, kelvo32* output, float* start, float* step) {
  KELVO_CALL_FRAME(call);
  call.Params(
      "Params: array[%p ]  nOrder[ %d ]  nPoint[ %d ]  nPixel[ %d ]  coeff[%p ]  fit[ %d ]  hbin[ %d ]  "
      "output[%p ]  start[%p ]  step[%p ]\n",
      static_cast<const void*>(array), nOrder, nPoint, nPixel, static_cast<void*>(coeff), fit, hbin,
      static_cast<void*>(output), static_cast<void*>(start), static_cast<void*>(step));
  const bool spline = fit == 0;
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Failed()
      .Param(1, array != nullptr)
      .Param(2, nOrder > 0)
      .Param(5, coeff != nullptr)
      .Param(8, output != nullptr)
      .Param(9, start != nullptr)
      .Param(10, step != nullptr)
      // Spectra too short for the fit, or a grid of fewer than two pixels,
      // would be read past their ends.
      .Param(3, [&] { return nPoint / nOrder >= (spline ? kSplinePoints : kLinePoints); })
      .Param(4, nPixel >= 2)
      .Act([&] {
        MergeSpectra(array, nOrder, nPoint / nOrder, nPixel, coeff, spline, hbin, output, start, step);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  start[ %f ]  step[ %f ]\n", call.Code(),
                     static_cast<double>(Out(start)), static_cast<double>(Out(step)));
}
