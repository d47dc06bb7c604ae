// Vector kernels of the software filters that need instructions beyond the
// processor baseline; the filters pick them at run time (KelvoCpu.h) and keep
// their plain loops for every other processor and for the pieces the kernels
// leave.
#ifndef KELVO_PROCESSING_FILTERKERNELS_H
#define KELVO_PROCESSING_FILTERKERNELS_H

#include <cstdint>

namespace KelvoFilterDetail {

// The median mode of the noise filter with the window median as the level,
// over the interior pixels k = 1, 2, ... of one row of 16-bit pixels: each
// becomes the smaller of itself and its window median. up, mid and down are
// the rows r - 1, r and r + 1 as the filter sees them; out is the output row,
// or mid itself when filtering in place (then pixel k - 1 holds its
// replacement when pixel k is reached, and out[0] the replacement of the
// first pixel). Works in whole vectors from k = 1 and returns the first k it
// did not do (at most w - 1): the AVX2 kernel ends a row of at least 16
// interior pixels with a vector that overlaps the one before, and does
// nothing in a shorter one; the AVX-512 kernel ends the row with a vector of
// fewer lanes. Both so do every interior pixel of the rows they take. Only
// for VectorLevel() Avx2 and Avx512 respectively; elsewhere they do nothing
// and return 1.
int MedianRowAvx2(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down, std::uint16_t* out,
                  int w);
int MedianRowAvx512(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down,
                    std::uint16_t* out, int w);
// Either of them, picked once for all the rows of an image.
using TMedianRow = int (*)(const std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::uint16_t*, int);

// The median mode of the noise filter with a level worked out from the
// window median m: threshold * (m - baseline) + baseline when fromBaseline,
// else (m - noise) * threshold + noise. Over the interior pixels k = 1, 2,
// ... of one row of signed 32-bit pixels into a separate output: a pixel
// above the level of its window (rounded to a whole number) becomes the
// median. up, mid and down are the input rows r - 1, r and r + 1. Works in
// whole vectors from k = 1, the last overlapping the one before, and returns
// the first k it did not do: w - 1 (the whole interior) for a row of at
// least ten pixels, else 1; the AVX-512 kernel ends the row with a vector of
// fewer lanes and so does every interior pixel. Only for VectorLevel() Avx2
// and Avx512 respectively; elsewhere they do nothing and return 1.
struct TMedianLevel {
  float threshold, baseline, noise;
  bool fromBaseline;
};
int MedianLevelRowAvx2(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down, std::int32_t* out,
                       int w, const TMedianLevel& level);
int MedianLevelRowAvx512(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down,
                         std::int32_t* out, int w, const TMedianLevel& level);
// Either of them, picked once for all the rows of an image.
using TMedianLevelRow = int (*)(const std::int32_t*, const std::int32_t*, const std::int32_t*, std::int32_t*, int,
                                const TMedianLevel&);

// Count conversion of 16-bit and signed 32-bit pixels from in to out (out
// may be in): each becomes floor(value + 0.5), value = ((pixel - offset) *
// sensitivity) / divisor in single precision, the steps in that order, 16-bit
// pixels keeping the low 16 bits. Works in whole vectors from pixel 0 and
// stops before the first vector that holds a value outside the 32-bit range
// (or not a number) or that would run past n; returns the pixels done. The
// caller converts the rest. Only for VectorLevel() Avx2 and Avx512
// respectively; elsewhere they do nothing and return 0.
int CountConvertAvx2(const std::uint16_t* in, std::uint16_t* out, int n, float offset, float sensitivity,
                     float divisor);
int CountConvertAvx512(const std::uint16_t* in, std::uint16_t* out, int n, float offset, float sensitivity,
                       float divisor);
int CountConvertAvx2(const std::int32_t* in, std::int32_t* out, int n, float offset, float sensitivity,
                     float divisor);
int CountConvertAvx512(const std::int32_t* in, std::int32_t* out, int n, float offset, float sensitivity,
                       float divisor);

// The averaging filters in whole vectors from pixel 0; they return the
// pixels done (the caller does the rest) and do nothing but return 0 below
// their vector level (Avx2, Avx512). A recursive step makes running[i] =
// previous[i] + q, q = (in[i] - previous[i]) / factor truncated toward zero,
// and copies it to out[i] unless out is running; 16-bit pixels divide in
// single precision, 32-bit ones too where their differences stay below 2^24
// (the same quotients), the others in double (exact for their differences).
// previous may be running, and out may be in. A frame average makes out[i] =
// (int32) ((float) in[i] / frames). Results keep the low bits of their pixel
// width.
int RecursiveStepAvx2(const std::uint16_t* in, const std::uint16_t* previous, std::uint16_t* running,
                      std::uint16_t* out, int n, std::int32_t factor);
int RecursiveStepAvx512(const std::uint16_t* in, const std::uint16_t* previous, std::uint16_t* running,
                        std::uint16_t* out, int n, std::int32_t factor);
int RecursiveStepAvx2(const std::uint32_t* in, const std::uint32_t* previous, std::uint32_t* running,
                      std::uint32_t* out, int n, std::int32_t factor);
int RecursiveStepAvx512(const std::uint32_t* in, const std::uint32_t* previous, std::uint32_t* running,
                        std::uint32_t* out, int n, std::int32_t factor);
int RecursiveStepAvx2(const std::int32_t* in, const std::int32_t* previous, std::int32_t* running,
                      std::int32_t* out, int n, std::int32_t factor);
int RecursiveStepAvx512(const std::int32_t* in, const std::int32_t* previous, std::int32_t* running,
                        std::int32_t* out, int n, std::int32_t factor);
int FrameAverageAvx2(const std::uint16_t* in, std::uint16_t* out, int n, float frames);
int FrameAverageAvx512(const std::uint16_t* in, std::uint16_t* out, int n, float frames);

// A colour plane's balance in place: each 16-bit value becomes (int32)
// min(max((float) value * factor, 0), 65535) for a finite factor, in whole
// vectors from value 0; returns the values done (the caller does the rest)
// and does nothing but return 0 below its vector level (Avx2, Avx512).
std::int64_t BalanceScaleAvx2(std::uint16_t* plane, std::int64_t n, float factor);
std::int64_t BalanceScaleAvx512(std::uint16_t* plane, std::int64_t n, float factor);

// Photon counting of signed 32-bit pixels: counts[i] grows by the number of
// images j < `images` (image j at image + j * stride) for which lower <
// (float) value < upper, in whole vectors from pixel 0; returns the pixels
// done (the caller does the rest) and does nothing but return 0 below its
// vector level (Avx2, Avx512).
int CountBetweenAvx2(const std::int32_t* image, std::int64_t stride, int images, std::int32_t* counts, int n,
                     float lower, float upper);
int CountBetweenAvx512(const std::int32_t* image, std::int64_t stride, int images, std::int32_t* counts, int n,
                       float lower, float upper);

}  // namespace KelvoFilterDetail

#endif
