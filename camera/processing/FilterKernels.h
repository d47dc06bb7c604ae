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
// did not do (at most w - 1). Only for VectorLevel() Avx2; elsewhere it does
// nothing and returns 1.
int MedianRowAvx2(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down, std::uint16_t* out,
                  int w);

}  // namespace KelvoFilterDetail

#endif
