// The cosmic-ray filters that whole-acquisition retrieval runs on 32-bit
// data, and the cubic spline they repair with (the spectrum merge uses it
// too).
#ifndef KELVO_API_COSMICRAYFILTER_H
#define KELVO_API_COSMICRAYFILTER_H

#include <cstdint>

class AcqData;

// The single-image filter over n values holding images equal images one
// after another, laid out as acq's sub-image list describes; the process's
// filter parameters. Reads and writes only the n values.
void RayRemove1(int32_t* data, uint64_t n, uint64_t images, const AcqData& acq);
// The two-image filter over images images of pixels values each: each pair
// of consecutive images is scaled to each other and the brighter of two
// values that differ beyond the photon noise is repaired. With sum the
// first image receives the sum of all repaired images.
void RayRemove2(int32_t* data, uint64_t pixels, uint64_t images, bool sum);

// The chord height of values[first..last]: the deviation of largest
// magnitude (with its sign) from the line through the end points.
float cheight(const int32_t* values, int first, int last);
// The width of the feature in values between first and last (truncated), at
// half its chord height.
float FWHM(const int32_t* values, float first, float last);

// The interpolating cubic spline through the n knots (x[i], y[i]), n of
// four or more with x rising, ends matched to the cubic through the four
// knots nearest each end; fills b1, b2, b3 with n coefficients each.
void SplineCoefficients(int n, const float* x, const float* y, float* b1, float* b2, float* b3);
// The spline's value at u, searching the knots 1 to n - 1 for the first
// that u does not exceed.
float SplineInterpolate(float u, int n, const float* x, const float* y, const float* b1, const float* b2,
                        const float* b3);

#endif
