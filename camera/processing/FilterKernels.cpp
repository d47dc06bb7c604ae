#include "FilterKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace KelvoFilterDetail {

#if defined(__x86_64__)

namespace {

// 16-bit lanes shifted up by N across the whole register (lane 0 toward
// lane 15), the freed low lanes filled with `fill`.
template <int N>
__attribute__((target("avx2"))) inline __m256i ShiftUp(__m256i v, __m256i fill) {
  // [fill low half, v low half] holds what crosses into the high half.
  const __m256i carried = _mm256_permute2x128_si256(v, fill, 0x02);
  if constexpr (N == 8) {
    return carried;
  } else {
    return _mm256_alignr_epi8(v, carried, 16 - 2 * N);
  }
}

// Composes the clamps [a, b] of each lane with those of the N lanes before:
// a clamp [a1, b1] followed by [a2, b2] is [clamp(a1, a2, b2), clamp(b1, a2, b2)].
template <int N>
__attribute__((target("avx2"))) inline void ComposeWithEarlier(__m256i& a, __m256i& b) {
  const __m256i identityLow = _mm256_setzero_si256();
  const __m256i identityHigh = _mm256_set1_epi16(-1);
  const __m256i ae = ShiftUp<N>(a, identityLow);
  const __m256i be = ShiftUp<N>(b, identityHigh);
  const __m256i an = _mm256_min_epu16(_mm256_max_epu16(ae, a), b);
  b = _mm256_min_epu16(_mm256_max_epu16(be, a), b);
  a = an;
}

__attribute__((target("avx2"))) inline __m256i Load(const std::uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The 4th and 5th smallest of the window of 16 interior pixels from k
// without their left neighbours: the column pair of up and down at k - 1 and
// the sorted columns at k and k + 1 (see MiddlePairWithoutLeft).
__attribute__((target("avx2"))) inline void MiddlePair(const std::uint16_t* up, const std::uint16_t* mid,
                                                       const std::uint16_t* down, int k, __m256i& r4, __m256i& r5) {
  const __m256i um = Load(up + k - 1), dm = Load(down + k - 1);
  const __m256i c0 = _mm256_min_epu16(um, dm), c1 = _mm256_max_epu16(um, dm);
  __m256i sorted[2][3];
  for (int j = 0; j < 2; ++j) {
    const __m256i u = Load(up + k + j), m = Load(mid + k + j), d = Load(down + k + j);
    const __m256i pl = _mm256_min_epu16(u, d), ph = _mm256_max_epu16(u, d);
    const __m256i t = _mm256_max_epu16(pl, m);
    sorted[j][0] = _mm256_min_epu16(pl, m);
    sorted[j][1] = _mm256_min_epu16(t, ph);
    sorted[j][2] = _mm256_max_epu16(t, ph);
  }
  const __m256i a0 = sorted[0][0], a1 = sorted[0][1], a2 = sorted[0][2];
  const __m256i b0 = sorted[1][0], b1 = sorted[1][1], b2 = sorted[1][2];
#define KELVO_MIN _mm256_min_epu16
#define KELVO_MAX _mm256_max_epu16
  const __m256i s1 = KELVO_MIN(KELVO_MIN(a1, b1), KELVO_MAX(a0, b0));
  const __m256i s2 = KELVO_MIN(KELVO_MIN(a2, b2), KELVO_MIN(KELVO_MAX(a0, b1), KELVO_MAX(a1, b0)));
  const __m256i s3 = KELVO_MIN(KELVO_MIN(KELVO_MAX(a0, b2), KELVO_MAX(a1, b1)), KELVO_MAX(a2, b0));
  const __m256i s4 = KELVO_MIN(KELVO_MAX(a1, b2), KELVO_MAX(a2, b1));
  r4 = KELVO_MIN(s3, KELVO_MIN(KELVO_MAX(s2, c0), KELVO_MAX(s1, c1)));
  r5 = KELVO_MIN(s4, KELVO_MIN(KELVO_MAX(s3, c0), KELVO_MAX(s2, c1)));
#undef KELVO_MIN
#undef KELVO_MAX
}

__attribute__((target("avx2"))) int MedianRow(const std::uint16_t* up, const std::uint16_t* mid,
                                              const std::uint16_t* down, std::uint16_t* out, int w) {
  // Vectors read up to column k + 16 of the three rows.
  int k = 1;
  if (out != mid) {
    // The windows see only input values: min(max(left input, r4), r5),
    // then the smaller of that and the pixel.
    for (; k + 16 <= w - 1; k += 16) {
      __m256i r4, r5;
      MiddlePair(up, mid, down, k, r4, r5);
      const __m256i left = Load(mid + k - 1);
      const __m256i pixel = Load(mid + k);
      const __m256i median = _mm256_min_epu16(_mm256_max_epu16(left, r4), r5);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_min_epu16(median, pixel));
    }
    return k;
  }
  // In place pixel k becomes min(max(x, r4), min(r5, pixel)), x the new
  // value of pixel k - 1: a clamp of x. The clamps of 16 pixels are composed
  // in four doubling steps; only applying them to the value carried in waits
  // for the previous 16.
  __m256i carry = _mm256_set1_epi16(static_cast<short>(out[0]));
  for (; k + 16 <= w - 1; k += 16) {
    __m256i r4, r5;
    MiddlePair(up, mid, down, k, r4, r5);
    const __m256i pixel = Load(mid + k);
    __m256i b = _mm256_min_epu16(r5, pixel);
    __m256i a = _mm256_min_epu16(r4, b);
    ComposeWithEarlier<1>(a, b);
    ComposeWithEarlier<2>(a, b);
    ComposeWithEarlier<4>(a, b);
    ComposeWithEarlier<8>(a, b);
    const __m256i x = _mm256_min_epu16(_mm256_max_epu16(carry, a), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), x);
    // Lane 15 to every lane.
    const __m256i top = _mm256_permute4x64_epi64(x, 0xFF);
    carry = _mm256_shuffle_epi32(_mm256_shufflehi_epi16(top, 0xFF), 0xFF);
  }
  return k;
}

}  // namespace

int MedianRowAvx2(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down, std::uint16_t* out,
                  int w) {
  return MedianRow(up, mid, down, out, w);
}

#else

int MedianRowAvx2(const std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::uint16_t*, int) { return 1; }

#endif

}  // namespace KelvoFilterDetail
