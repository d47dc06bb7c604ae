#include "FilterKernels.h"

#include <algorithm>
#include <type_traits>

#include "KelvoVectorIntrinsics.h"

namespace KelvoFilterDetail {

#if defined(__x86_64__)

namespace {

// 16-bit lanes shifted up by N within each 128-bit half, the freed low
// lanes of each half filled with `fill`'s (the same in every lane). A shift
// within the halves is one instruction, one across the register two.
template <int N>
__attribute__((target("avx2"))) inline __m256i ShiftUpInHalves(__m256i v, __m256i fill) {
  return _mm256_alignr_epi8(v, fill, 16 - 2 * N);
}

// Composes the clamps [a, b] of each lane with those of the N lanes before
// it in its half: a clamp [a1, b1] followed by [a2, b2] is
// [clamp(a1, a2, b2), clamp(b1, a2, b2)].
template <int N>
__attribute__((target("avx2"))) inline void ComposeWithEarlier(__m256i& a, __m256i& b) {
  const __m256i ae = ShiftUpInHalves<N>(a, _mm256_setzero_si256());
  const __m256i be = ShiftUpInHalves<N>(b, _mm256_set1_epi16(-1));
  const __m256i an = _mm256_min_epu16(_mm256_max_epu16(ae, a), b);
  b = _mm256_min_epu16(_mm256_max_epu16(be, a), b);
  a = an;
}

// Lane 7 in every lane of the high half, `fill`'s lane in the low half.
__attribute__((target("avx2"))) inline __m256i LowHalfLastToHigh(__m256i v, __m256i fill) {
  const __m256i lane7 = _mm256_set1_epi16(0x0F0E);
  return _mm256_shuffle_epi8(_mm256_permute2x128_si256(v, fill, 0x02), lane7);
}

// Lane-wise order of 16-bit unsigned and 32-bit signed pixels in 256-bit
// registers, for the median network below.
struct TUnsigned16x16 {
  using Pixel = std::uint16_t;
  __attribute__((target("avx2"), always_inline)) static __m256i Min(__m256i a, __m256i b) {
    return _mm256_min_epu16(a, b);
  }
  __attribute__((target("avx2"), always_inline)) static __m256i Max(__m256i a, __m256i b) {
    return _mm256_max_epu16(a, b);
  }
};
struct TSigned32x8 {
  using Pixel = std::int32_t;
  __attribute__((target("avx2"), always_inline)) static __m256i Min(__m256i a, __m256i b) {
    return _mm256_min_epi32(a, b);
  }
  __attribute__((target("avx2"), always_inline)) static __m256i Max(__m256i a, __m256i b) {
    return _mm256_max_epi32(a, b);
  }
};

template <typename P>
__attribute__((target("avx2"), always_inline)) inline __m256i Load(const P* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <typename O>
__attribute__((target("avx2"), always_inline)) inline __m256i Median3(__m256i p, __m256i q, __m256i r) {
  return O::Max(O::Min(p, q), O::Min(O::Max(p, q), r));
}

// The 4th and 5th smallest of the window of the interior pixels from k (one
// per lane) without their left neighbours: the column pair of up and down at
// k - 1 and the sorted columns at k and k + 1 (see MiddlePairWithoutLeft).
template <typename O, typename P = typename O::Pixel>
__attribute__((target("avx2"), always_inline)) inline void MiddlePair(const P* up, const P* mid, const P* down, int k,
                                                                     __m256i& r4, __m256i& r5) {
  const __m256i um = Load(up + k - 1), dm = Load(down + k - 1);
  const __m256i c0 = O::Min(um, dm), c1 = O::Max(um, dm);
  __m256i sorted[2][3];
  for (int j = 0; j < 2; ++j) {
    const __m256i u = Load(up + k + j), m = Load(mid + k + j), d = Load(down + k + j);
    const __m256i pl = O::Min(u, d), ph = O::Max(u, d);
    const __m256i t = O::Max(pl, m);
    sorted[j][0] = O::Min(pl, m);
    sorted[j][1] = O::Min(t, ph);
    sorted[j][2] = O::Max(t, ph);
  }
  // r4 and r5 are the medians of the nine with the left neighbour below
  // and above all the others, its column then (lowest, c0, c1) and (c0, c1,
  // highest). Of three sorted columns the median of nine is the median of
  // the largest column minimum, the median of the middles and the smallest
  // column maximum.
  const __m256i lows = O::Max(sorted[0][0], sorted[1][0]), highs = O::Min(sorted[0][2], sorted[1][2]);
  const __m256i middleLow = O::Min(sorted[0][1], sorted[1][1]), middleHigh = O::Max(sorted[0][1], sorted[1][1]);
  r4 = Median3<O>(lows, O::Max(middleLow, O::Min(middleHigh, c0)), O::Min(highs, c1));
  r5 = Median3<O>(O::Max(lows, c0), O::Max(middleLow, O::Min(middleHigh, c1)), highs);
}

// One vector of the median row: interior pixels k to k + 15, in place
// from the new value of pixel k - 1 in every lane of `carry`, which becomes
// that of pixel k + 15. Lanes set in `done` are pixels already done in
// place: their clamp is to their own new value, read back from the row, so
// they store it again and the first lane after them starts from the last
// of them. Into a separate output every pixel depends on the input only,
// and done ones are simply done again.
template <bool InPlace>
__attribute__((target("avx2"), always_inline)) inline void MedianVector(const std::uint16_t* up,
                                                                       const std::uint16_t* mid,
                                                                       const std::uint16_t* down, std::uint16_t* out,
                                                                       int k, __m256i done, __m256i& carry) {
  __m256i r4, r5;
  MiddlePair<TUnsigned16x16>(up, mid, down, k, r4, r5);
  const __m256i pixel = Load(mid + k);
  if constexpr (!InPlace) {
    // The windows see only input values: min(max(left input, r4), r5),
    // then the smaller of that and the pixel.
    const __m256i median = _mm256_min_epu16(_mm256_max_epu16(Load(mid + k - 1), r4), r5);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_min_epu16(median, pixel));
    return;
  }
  // In place pixel k becomes min(max(x, r4), min(r5, pixel)), x the new
  // value of pixel k - 1: a clamp of x. The clamps of each half of 16 pixels
  // are composed in three doubling steps within the half (one shuffle a
  // shift, where a shift across the halves takes two); the value carried in
  // is then clamped by the low half's whole clamp for the high half, and
  // only these two clamps wait for the previous 16.
  const __m256i lowest = _mm256_setzero_si256(), highest = _mm256_set1_epi16(-1);
  const __m256i lane7 = _mm256_set1_epi16(0x0F0E);
  __m256i b = _mm256_min_epu16(_mm256_or_si256(r5, done), pixel);
  __m256i a = _mm256_min_epu16(_mm256_or_si256(r4, done), b);
  ComposeWithEarlier<1>(a, b);
  ComposeWithEarlier<2>(a, b);
  ComposeWithEarlier<4>(a, b);
  const __m256i lowA = LowHalfLastToHigh(a, lowest), lowB = LowHalfLastToHigh(b, highest);
  const __m256i in = _mm256_min_epu16(_mm256_max_epu16(carry, lowA), lowB);
  const __m256i x = _mm256_min_epu16(_mm256_max_epu16(in, a), b);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), x);
  // Lane 15 to every lane.
  const __m256i top = _mm256_shuffle_epi8(x, lane7);
  carry = _mm256_permute2x128_si256(top, top, 0x11);
}

// Vectors read up to column k + 16 of the three rows. Rows of at least 16
// interior pixels end with a vector that overlaps the one before, pixel
// w - 2 its last, the overlapped pixels done again.
template <bool InPlace>
__attribute__((target("avx2"), always_inline)) inline int MedianVectors(const std::uint16_t* up,
                                                                       const std::uint16_t* mid,
                                                                       const std::uint16_t* down, std::uint16_t* out,
                                                                       int w) {
  // -1 in the first i lanes of the 16 from kFirstLanes + 16 - i.
  alignas(32) static constexpr std::int16_t kFirstLanes[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                               -1, -1, -1, -1, -1};
  __m256i carry = _mm256_set1_epi16(static_cast<short>(out[0]));
  int k = 1;
  for (; k + 16 <= w - 1; k += 16) MedianVector<InPlace>(up, mid, down, out, k, _mm256_setzero_si256(), carry);
  if (k > 1 && k < w - 1) {
    const int last = w - 1 - 16;
    MedianVector<InPlace>(up, mid, down, out, last, Load(kFirstLanes + 16 - (k - last)), carry);
    k = w - 1;
  }
  return k;
}

__attribute__((target("avx2"))) int MedianRow(const std::uint16_t* up, const std::uint16_t* mid,
                                              const std::uint16_t* down, std::uint16_t* out, int w) {
  return out == mid ? MedianVectors<true>(up, mid, down, out, w) : MedianVectors<false>(up, mid, down, out, w);
}

// The low 32-bit halves of four 64-bit lanes, in order.
__attribute__((target("avx2"), always_inline)) inline __m128i Narrow(__m256d lanes) {
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(lanes), evens));
}

// The median mode over separate input and output for signed 32-bit pixels,
// eight interior pixels at a time: the window median is min(max(left, r4),
// r5), its level is worked out in single precision with the steps in the
// filter's order and rounded to a whole number in the current rounding mode
// (exact in single precision), and a pixel above the level becomes the
// median. The level is compared with the pixel in 32 bits where it lies in
// their range: a level below it has every pixel above, one at 2^31 or
// beyond (or not a number) none.
__attribute__((target("avx2"))) int MedianLevelRow(const std::int32_t* up, const std::int32_t* mid,
                                                   const std::int32_t* down, std::int32_t* out, int w,
                                                   const TMedianLevel& level) {
  const __m256 t = _mm256_set1_ps(level.threshold), b = _mm256_set1_ps(level.baseline);
  const __m256 s = _mm256_set1_ps(level.noise);
  // Pixels depend on the input only, so the row ends with a vector that
  // overlaps the one before, pixel w - 2 its last.
  const int last = w - 1 - 8;
  int k = 1;
  for (; k <= last; k = k < last ? std::min(k + 8, last) : w) {
    __m256i r4, r5;
    MiddlePair<TSigned32x8>(up, mid, down, k, r4, r5);
    const __m256i pixel = Load(mid + k);
    const __m256i median = _mm256_min_epi32(_mm256_max_epi32(Load(mid + k - 1), r4), r5);
    const __m256 m = _mm256_cvtepi32_ps(median);
    const __m256 value = level.fromBaseline ? _mm256_add_ps(_mm256_mul_ps(t, _mm256_sub_ps(m, b)), b)
                                            : _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(m, s), t), s);
    const __m256 whole = _mm256_round_ps(value, _MM_FROUND_CUR_DIRECTION | _MM_FROUND_NO_EXC);
    const __m256 below = _mm256_cmp_ps(whole, _mm256_set1_ps(-2147483648.0f), _CMP_LT_OQ);
    const __m256 inside = _mm256_andnot_ps(below, _mm256_cmp_ps(whole, _mm256_set1_ps(2147483648.0f), _CMP_LT_OQ));
    const __m256i over = _mm256_cmpgt_epi32(pixel, _mm256_cvttps_epi32(whole));
    const __m256i above = _mm256_or_si256(_mm256_castps_si256(below),
                                          _mm256_and_si256(_mm256_castps_si256(inside), over));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_blendv_epi8(pixel, median, above));
  }
  return std::min(k, w - 1 > 8 ? w - 1 : 1);
}

// The median row in 512-bit registers: the same network and the same
// composition of clamps as MedianRow, 32 pixels at a time. Shifts by whole
// 32- and 64-bit units take one instruction across the register; only the
// shift by one pixel takes two.
template <int N>
__attribute__((target("avx512f,avx512bw"))) inline __m512i ShiftUp512(__m512i v, __m512i fill) {
  if constexpr (N == 1) {
    // Each 128-bit lane preceded by the one below it ([fill top lane, v's
    // lanes 0-2]).
    const __m512i carried = _mm512_alignr_epi64(v, fill, 6);
    return _mm512_alignr_epi8(v, carried, 14);
  } else if constexpr (N == 2) {
    return _mm512_alignr_epi32(v, fill, 15);
  } else {
    static_assert(N == 4 || N == 8 || N == 16, "whole 64-bit units");
    return _mm512_alignr_epi64(v, fill, 8 - N / 4);
  }
}

template <int N>
__attribute__((target("avx512f,avx512bw"))) inline void ComposeWithEarlier512(__m512i& a, __m512i& b) {
  const __m512i ae = ShiftUp512<N>(a, _mm512_setzero_si512());
  const __m512i be = ShiftUp512<N>(b, _mm512_set1_epi16(-1));
  const __m512i an = _mm512_min_epu16(_mm512_max_epu16(ae, a), b);
  b = _mm512_min_epu16(_mm512_max_epu16(be, a), b);
  a = an;
}

// Lane-wise order of 16-bit unsigned and 32-bit signed pixels in 512-bit
// registers. Loads read only the lanes of `lanes`, the others reading as 0:
// the row's last vector stops at its end.
struct TUnsigned16x32 {
  using Pixel = std::uint16_t;
  using Lanes = __mmask32;
  __attribute__((target("avx512f,avx512bw"), always_inline)) static __m512i Load(const Pixel* p, Lanes lanes) {
    return _mm512_maskz_loadu_epi16(lanes, p);
  }
  __attribute__((target("avx512f,avx512bw"), always_inline)) static __m512i Min(__m512i a, __m512i b) {
    return _mm512_min_epu16(a, b);
  }
  __attribute__((target("avx512f,avx512bw"), always_inline)) static __m512i Max(__m512i a, __m512i b) {
    return _mm512_max_epu16(a, b);
  }
};
struct TSigned32x16 {
  using Pixel = std::int32_t;
  using Lanes = __mmask16;
  __attribute__((target("avx512f,avx512bw"), always_inline)) static __m512i Load(const Pixel* p, Lanes lanes) {
    return _mm512_maskz_loadu_epi32(lanes, p);
  }
  __attribute__((target("avx512f,avx512bw"), always_inline)) static __m512i Min(__m512i a, __m512i b) {
    return _mm512_min_epi32(a, b);
  }
  __attribute__((target("avx512f,avx512bw"), always_inline)) static __m512i Max(__m512i a, __m512i b) {
    return _mm512_max_epi32(a, b);
  }
};

// MiddlePair in 512-bit registers, the lanes of `lanes` only.
template <typename O, typename P = typename O::Pixel>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void MiddlePair512(
    const P* up, const P* mid, const P* down, int k, typename O::Lanes lanes, __m512i& r4, __m512i& r5) {
  const __m512i um = O::Load(up + k - 1, lanes), dm = O::Load(down + k - 1, lanes);
  const __m512i c0 = O::Min(um, dm), c1 = O::Max(um, dm);
  __m512i sorted[2][3];
  for (int j = 0; j < 2; ++j) {
    const __m512i u = O::Load(up + k + j, lanes), m = O::Load(mid + k + j, lanes);
    const __m512i d = O::Load(down + k + j, lanes);
    const __m512i pl = O::Min(u, d), ph = O::Max(u, d);
    const __m512i t = O::Max(pl, m);
    sorted[j][0] = O::Min(pl, m);
    sorted[j][1] = O::Min(t, ph);
    sorted[j][2] = O::Max(t, ph);
  }
  const __m512i a0 = sorted[0][0], a1 = sorted[0][1], a2 = sorted[0][2];
  const __m512i b0 = sorted[1][0], b1 = sorted[1][1], b2 = sorted[1][2];
  const __m512i s1 = O::Min(O::Min(a1, b1), O::Max(a0, b0));
  const __m512i s2 = O::Min(O::Min(a2, b2), O::Min(O::Max(a0, b1), O::Max(a1, b0)));
  const __m512i s3 = O::Min(O::Min(O::Max(a0, b2), O::Max(a1, b1)), O::Max(a2, b0));
  const __m512i s4 = O::Min(O::Max(a1, b2), O::Max(a2, b1));
  r4 = O::Min(s3, O::Min(O::Max(s2, c0), O::Max(s1, c1)));
  r5 = O::Min(s4, O::Min(O::Max(s3, c0), O::Max(s2, c1)));
}

// One vector of pixels k.. of the row, the lanes of `lanes` only. Pixel k + i
// reads columns k + i - 1 to k + i + 1, so a lane inside the row reads
// inside it; lanes outside read as 0, and since a lane's result depends on
// the lanes before it only, they change nothing that is stored.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void MedianVector512(
    const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down, std::uint16_t* out, int k,
    __mmask32 lanes, __m512i& carry) {
  __m512i r4, r5;
  MiddlePair512<TUnsigned16x32>(up, mid, down, k, lanes, r4, r5);
  const __m512i pixel = TUnsigned16x32::Load(mid + k, lanes);
  if (out != mid) {
    const __m512i left = TUnsigned16x32::Load(mid + k - 1, lanes);
    const __m512i median = _mm512_min_epu16(_mm512_max_epu16(left, r4), r5);
    _mm512_mask_storeu_epi16(out + k, lanes, _mm512_min_epu16(median, pixel));
    return;
  }
  __m512i b = _mm512_min_epu16(r5, pixel);
  __m512i a = _mm512_min_epu16(r4, b);
  ComposeWithEarlier512<1>(a, b);
  ComposeWithEarlier512<2>(a, b);
  ComposeWithEarlier512<4>(a, b);
  ComposeWithEarlier512<8>(a, b);
  ComposeWithEarlier512<16>(a, b);
  const __m512i x = _mm512_min_epu16(_mm512_max_epu16(carry, a), b);
  _mm512_mask_storeu_epi16(out + k, lanes, x);
  carry = _mm512_permutexvar_epi16(_mm512_set1_epi16(31), x);
}

// Whole vectors from k = 1, then the rest of the interior in one vector of
// fewer lanes: the whole interior is done.
__attribute__((target("avx512f,avx512bw"))) int MedianRow512(const std::uint16_t* up, const std::uint16_t* mid,
                                                             const std::uint16_t* down, std::uint16_t* out, int w) {
  int k = 1;
  __m512i carry = _mm512_set1_epi16(static_cast<short>(out == mid ? out[0] : 0));
  for (; k + 32 <= w - 1; k += 32) MedianVector512(up, mid, down, out, k, ~__mmask32{0}, carry);
  if (k < w - 1) {
    MedianVector512(up, mid, down, out, k, static_cast<__mmask32>((std::uint32_t{1} << (w - 1 - k)) - 1), carry);
    k = w - 1;
  }
  return k;
}

// The median mode with a computed level (MedianLevelRow) 16 pixels at a
// time, the rest of the interior in one vector of fewer lanes. The level, a
// whole number in single precision, is compared with the pixel in 32 bits
// where it lies in their range: a level below it has every pixel above, one
// at 2^31 or beyond (or not a number) none.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void MedianLevelVector512(
    const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down, std::int32_t* out, int k,
    __mmask16 lanes, const TMedianLevel& level) {
  __m512i r4, r5;
  MiddlePair512<TSigned32x16>(up, mid, down, k, lanes, r4, r5);
  const __m512i pixel = TSigned32x16::Load(mid + k, lanes);
  const __m512i left = TSigned32x16::Load(mid + k - 1, lanes);
  const __m512i median = _mm512_min_epi32(_mm512_max_epi32(left, r4), r5);
  const __m512 m = _mm512_cvtepi32_ps(median);
  const __m512 t = _mm512_set1_ps(level.threshold);
  const __m512 value = level.fromBaseline
                           ? _mm512_add_ps(_mm512_mul_ps(t, _mm512_sub_ps(m, _mm512_set1_ps(level.baseline))),
                                           _mm512_set1_ps(level.baseline))
                           : _mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(m, _mm512_set1_ps(level.noise)), t),
                                           _mm512_set1_ps(level.noise));
  const __m512 whole = _mm512_roundscale_ps(value, _MM_FROUND_CUR_DIRECTION | _MM_FROUND_NO_EXC);
  const __mmask16 below = _mm512_cmp_ps_mask(whole, _mm512_set1_ps(-2147483648.0f), _CMP_LT_OQ);
  const __mmask16 inside = _mm512_cmp_ps_mask(whole, _mm512_set1_ps(2147483648.0f), _CMP_LT_OQ) & ~below;
  const __mmask16 above =
      below | _mm512_mask_cmpgt_epi32_mask(inside, pixel, _mm512_cvttps_epi32(whole));
  _mm512_mask_storeu_epi32(out + k, lanes, _mm512_mask_blend_epi32(above, pixel, median));
}

__attribute__((target("avx512f,avx512bw"))) int MedianLevelRow512(const std::int32_t* up, const std::int32_t* mid,
                                                                  const std::int32_t* down, std::int32_t* out, int w,
                                                                  const TMedianLevel& level) {
  int k = 1;
  for (; k + 16 <= w - 1; k += 16) MedianLevelVector512(up, mid, down, out, k, 0xFFFF, level);
  if (k < w - 1) {
    MedianLevelVector512(up, mid, down, out, k, static_cast<__mmask16>((1u << (w - 1 - k)) - 1), level);
    k = w - 1;
  }
  return k;
}

// Count conversion of eight values. The rounding floor(v + 0.5) is taken as
// floor(v), one more when v - floor(v) >= 0.5: for |v| < 2^31 the difference
// is exact or (for v just below a whole number) rounds to at most 1, never
// across 0.5. Clear of the range is false for a value outside it.
// Without Check, clear is left as it is: the caller knows every value is in
// the range.
template <bool Check = true>
__attribute__((target("avx2"), always_inline)) inline __m256i CountValues8(__m256i pixels, __m256 offset,
                                                                        __m256 sensitivity, __m256 divisor,
                                                                        __m256& clear) {
  const __m256 value = _mm256_div_ps(
      _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(pixels), offset), sensitivity), divisor);
  if constexpr (Check) {
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), value);
    clear = _mm256_and_ps(clear, _mm256_cmp_ps(magnitude, _mm256_set1_ps(2147483648.0f), _CMP_LT_OQ));
  }
  const __m256 down = _mm256_round_ps(value, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(value, down), _mm256_set1_ps(0.5f), _CMP_GE_OQ);
  // The mask is -1 where rounding goes up.
  return _mm256_sub_epi32(_mm256_cvttps_epi32(down), _mm256_castps_si256(up));
}

// Two vectors of eight 32-bit results to their low 16 bits, in order.
__attribute__((target("avx2"), always_inline)) inline __m256i Low16x16(__m256i first, __m256i second) {
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  const __m256i packed = _mm256_packus_epi32(_mm256_and_si256(first, low), _mm256_and_si256(second, low));
  // packus works within 128-bit lanes: put the quarters back in order.
  return _mm256_permute4x64_epi64(packed, 0xD8);
}

template <bool Check>
__attribute__((target("avx2"), always_inline)) inline int CountConvert16Run(const std::uint16_t* in,
                                                                           std::uint16_t* out, int n, __m256 o,
                                                                           __m256 s, __m256 d) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256 clear = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    const __m256i a = CountValues8<Check>(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)), o, s, d, clear);
    const __m256i b = CountValues8<Check>(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)), o, s, d, clear);
    if (Check && _mm256_movemask_ps(clear) != 0xFF) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Low16x16(a, b));
  }
  return i;
}

// Each step of the value (subtract, multiply, divide, each rounded once) is
// monotonic in the pixel, so every 16-bit pixel's value lies between those
// of 0 and 65535; where both are clear of the range (and so not infinite or
// not a number) no pixel's can be, and the per-pixel check is left out.
__attribute__((target("avx2"))) int CountConvert16(const std::uint16_t* in, std::uint16_t* out, int n,
                                                  float offset, float sensitivity, float divisor) {
  const __m256 o = _mm256_set1_ps(offset), s = _mm256_set1_ps(sensitivity), d = _mm256_set1_ps(divisor);
  __m256 ends = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  CountValues8(_mm256_setr_epi32(0, 65535, 0, 65535, 0, 65535, 0, 65535), o, s, d, ends);
  return _mm256_movemask_ps(ends) == 0xFF ? CountConvert16Run<false>(in, out, n, o, s, d)
                                          : CountConvert16Run<true>(in, out, n, o, s, d);
}

__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m256i CountValues16(
    __m512i pixels, __m512 offset, __m512 sensitivity, __m512 divisor, __mmask16& clear) {
  const __m512 value = _mm512_div_ps(
      _mm512_mul_ps(_mm512_sub_ps(_mm512_cvtepi32_ps(pixels), offset), sensitivity), divisor);
  clear &= _mm512_cmp_ps_mask(_mm512_abs_ps(value), _mm512_set1_ps(2147483648.0f), _CMP_LT_OQ);
  const __m512 down = _mm512_roundscale_ps(value, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __mmask16 up = _mm512_cmp_ps_mask(_mm512_sub_ps(value, down), _mm512_set1_ps(0.5f), _CMP_GE_OQ);
  const __m512i whole = _mm512_cvttps_epi32(down);
  // Low 16 bits of each.
  return _mm512_cvtepi32_epi16(_mm512_mask_add_epi32(whole, up, whole, _mm512_set1_epi32(1)));
}

__attribute__((target("avx512f,avx512bw"))) int CountConvert32(const std::uint16_t* in, std::uint16_t* out, int n,
                                                             float offset, float sensitivity, float divisor) {
  const __m512 o = _mm512_set1_ps(offset), s = _mm512_set1_ps(sensitivity), d = _mm512_set1_ps(divisor);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m512i v = _mm512_loadu_si512(in + i);
    __mmask16 clear = 0xFFFF;
    const __m256i a = CountValues16(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(v)), o, s, d, clear);
    const __m256i b = CountValues16(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(v, 1)), o, s, d, clear);
    if (clear != 0xFFFF) break;
    _mm512_storeu_si512(out + i, _mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1));
  }
  return i;
}

// Signed 32-bit pixels: the same values and rounding as the 16-bit kernels,
// kept whole.
__attribute__((target("avx2"))) int CountConvert8x32(const std::int32_t* in, std::int32_t* out, int n,
                                                    float offset, float sensitivity, float divisor) {
  const __m256 o = _mm256_set1_ps(offset), s = _mm256_set1_ps(sensitivity), d = _mm256_set1_ps(divisor);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256 clear = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    const __m256i a = CountValues8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), o, s, d, clear);
    const __m256i b = CountValues8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 8)), o, s, d, clear);
    if (_mm256_movemask_ps(clear) != 0xFF) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8), b);
  }
  return i;
}

__attribute__((target("avx512f,avx512bw"))) int CountConvert16x32(const std::int32_t* in, std::int32_t* out, int n,
                                                                float offset, float sensitivity, float divisor) {
  const __m512 o = _mm512_set1_ps(offset), s = _mm512_set1_ps(sensitivity), d = _mm512_set1_ps(divisor);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512 value =
        _mm512_div_ps(_mm512_mul_ps(_mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_loadu_si512(in + i)), o), s), d);
    if (_mm512_cmp_ps_mask(_mm512_abs_ps(value), _mm512_set1_ps(2147483648.0f), _CMP_LT_OQ) != 0xFFFF) break;
    const __m512 down = _mm512_roundscale_ps(value, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __mmask16 up = _mm512_cmp_ps_mask(_mm512_sub_ps(value, down), _mm512_set1_ps(0.5f), _CMP_GE_OQ);
    const __m512i whole = _mm512_cvttps_epi32(down);
    _mm512_storeu_si512(out + i, _mm512_mask_add_epi32(whole, up, whole, _mm512_set1_epi32(1)));
  }
  return i;
}

// Eight 32-bit results to their low 16 bits, in order.
__attribute__((target("avx2"), always_inline)) inline __m128i Low16(__m256i values) {
  const __m256i low = _mm256_and_si256(values, _mm256_set1_epi32(0xFFFF));
  return _mm_packus_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
}

__attribute__((target("avx2"), always_inline)) inline __m256i Widen8(const std::uint16_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i Widen16(const std::uint16_t* p) {
  return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Sixteen pixels a step: the two halves' results are packed into one store.
__attribute__((target("avx2"), always_inline)) inline __m256i RecursiveValues8(const std::uint16_t* in,
                                                                              const std::uint16_t* previous,
                                                                              __m256 f) {
  const __m256i r = Widen8(previous);
  const __m256i step = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(Widen8(in), r)), f));
  return _mm256_add_epi32(r, step);
}

__attribute__((target("avx2"))) int Recursive8(const std::uint16_t* in, const std::uint16_t* previous,
                                              std::uint16_t* running, std::uint16_t* out, int n, float factor) {
  const __m256 f = _mm256_set1_ps(factor);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i result = Low16x16(RecursiveValues8(in + i, previous + i, f), RecursiveValues8(in + i + 8, previous + i + 8, f));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(running + i), result);
    if (out != running) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
  }
  return i;
}

__attribute__((target("avx512f,avx512bw"))) int Recursive16(const std::uint16_t* in, const std::uint16_t* previous,
                                                           std::uint16_t* running, std::uint16_t* out, int n,
                                                           float factor) {
  const __m512 f = _mm512_set1_ps(factor);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i r = Widen16(previous + i);
    const __m512i step = _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(Widen16(in + i), r)), f));
    const __m256i result = _mm512_cvtepi32_epi16(_mm512_add_epi32(r, step));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(running + i), result);
    if (out != running) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
  }
  return i;
}

// 32-bit pixels in double precision: a pixel, its difference and the sum
// are whole numbers below 2^34, exact in a double; adding 1.5 x 2^52 to the
// sum leaves its two's-complement low 32 bits in the low half of the double,
// which is the result cut to the pixel width.
template <typename T>
__attribute__((target("avx2"), always_inline)) inline __m256d Widen4(const T* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (std::is_signed_v<T>) {
    return _mm256_cvtepi32_pd(v);
  } else {
    // The top bit flipped reads as a signed value 2^31 lower.
    return _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(v, _mm_set1_epi32(INT32_MIN))), _mm256_set1_pd(2147483648.0));
  }
}

template <typename T>
__attribute__((target("avx2"), always_inline)) inline __m128i RecursiveDouble4(const T* in, const T* previous,
                                                                              __m256d f) {
  const __m256d r = Widen4(previous);
  const __m256d step =
      _mm256_round_pd(_mm256_div_pd(_mm256_sub_pd(Widen4(in), r), f), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  return Narrow(_mm256_add_pd(_mm256_add_pd(r, step), _mm256_set1_pd(6755399441055744.0)));
}

// Most steps of a series move a pixel by far less than 2^24: then the
// difference is exact in single precision, and its division, twice as wide
// and cheaper, gives the same truncated quotient (as for 16-bit pixels; a
// factor of 2^24 or more, rounded, is still larger than the difference, and
// the quotient 0). The difference is taken in 32 bits with the pixels read
// as signed values (unsigned ones with the top bit flipped, which keeps
// their difference); a vector with a difference that overflowed or reached
// 2^24 goes the double-precision way. The input ahead is fetched early: a
// series of images is read faster than the hardware's prefetcher follows.
constexpr int kSingleLimit = 1 << 24;
constexpr int kFetchAhead = 256;

template <typename T>
__attribute__((target("avx2"))) int Recursive4x32(const T* in, const T* previous, T* running, T* out, int n,
                                                  std::int32_t factor) {
  const __m256d f = _mm256_set1_pd(static_cast<double>(factor));
  const __m256 single = _mm256_set1_ps(static_cast<float>(factor));
  const __m256i flip = _mm256_set1_epi32(std::is_signed_v<T> ? 0 : INT32_MIN);
  // d + 2^24 - 1 with the top bit flipped is above this for d outside
  // (-2^24, 2^24).
  const __m256i nearBias = _mm256_set1_epi32(kSingleLimit - 1);
  const __m256i nearLimit = _mm256_set1_epi32(INT32_MIN + 2 * kSingleLimit - 2);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(in + i + kFetchAhead), _MM_HINT_T0);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous + i));
    const __m256i sa = _mm256_xor_si256(a, flip), sb = _mm256_xor_si256(b, flip);
    const __m256i d = _mm256_sub_epi32(sa, sb);
    const __m256i overflow = _mm256_and_si256(_mm256_xor_si256(sa, sb), _mm256_xor_si256(sa, d));
    const __m256i far = _mm256_cmpgt_epi32(
        _mm256_xor_si256(_mm256_add_epi32(d, nearBias), _mm256_set1_epi32(INT32_MIN)), nearLimit);
    __m256i result;
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(overflow, far))) == 0) {
      const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(d), single));
      result = _mm256_add_epi32(b, q);
    } else {
      result = _mm256_inserti128_si256(_mm256_castsi128_si256(RecursiveDouble4(in + i, previous + i, f)),
                                       RecursiveDouble4(in + i + 4, previous + i + 4, f), 1);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(running + i), result);
    if (out != running) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
  }
  for (; i + 4 <= n; i += 4) {
    const __m128i result = RecursiveDouble4(in + i, previous + i, f);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(running + i), result);
    if (out != running) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
  }
  return i;
}

template <typename T>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512d Widen8x32(const T* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  if constexpr (std::is_signed_v<T>) {
    return _mm512_cvtepi32_pd(v);
  } else {
    return _mm512_cvtepu32_pd(v);
  }
}

template <typename T>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m256i RecursiveDouble8(const T* in,
                                                                                          const T* previous,
                                                                                          __m512d f) {
  const __m512d r = Widen8x32(previous);
  const __m512d step = _mm512_roundscale_pd(_mm512_div_pd(_mm512_sub_pd(Widen8x32(in), r), f),
                                            _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  return _mm512_cvtepi64_epi32(
      _mm512_castpd_si512(_mm512_add_pd(_mm512_add_pd(r, step), _mm512_set1_pd(6755399441055744.0))));
}

template <typename T>
__attribute__((target("avx512f,avx512bw"))) int Recursive8x32(const T* in, const T* previous, T* running, T* out,
                                                             int n, std::int32_t factor) {
  const __m512d f = _mm512_set1_pd(static_cast<double>(factor));
  const __m512 single = _mm512_set1_ps(static_cast<float>(factor));
  const __m512i flip = _mm512_set1_epi32(std::is_signed_v<T> ? 0 : INT32_MIN);
  // d + 2^24 - 1 is below this, as an unsigned number, for d inside
  // (-2^24, 2^24).
  const __m512i nearBias = _mm512_set1_epi32(kSingleLimit - 1);
  const __m512i nearLimit = _mm512_set1_epi32(2 * kSingleLimit - 1);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm_prefetch(reinterpret_cast<const char*>(in + i + kFetchAhead), _MM_HINT_T0);
    const __m512i a = _mm512_loadu_si512(in + i), b = _mm512_loadu_si512(previous + i);
    const __m512i sa = _mm512_xor_si512(a, flip), sb = _mm512_xor_si512(b, flip);
    const __m512i d = _mm512_sub_epi32(sa, sb);
    // The top bit of (sa ^ sb) & (sa ^ d) marks an overflow.
    const __m512i overflow = _mm512_ternarylogic_epi32(sa, sb, d, 0x18);
    const __mmask16 near = _mm512_cmplt_epu32_mask(_mm512_add_epi32(d, nearBias), nearLimit);
    const __mmask16 fits = _mm512_mask_cmpge_epi32_mask(near, overflow, _mm512_setzero_si512());
    __m512i result;
    if (fits == 0xFFFF) {
      const __m512i q = _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(d), single));
      result = _mm512_add_epi32(b, q);
    } else {
      result = _mm512_inserti64x4(_mm512_castsi256_si512(RecursiveDouble8(in + i, previous + i, f)),
                                  RecursiveDouble8(in + i + 8, previous + i + 8, f), 1);
    }
    _mm512_storeu_si512(running + i, result);
    if (out != running) _mm512_storeu_si512(out + i, result);
  }
  for (; i + 8 <= n; i += 8) {
    const __m256i result = RecursiveDouble8(in + i, previous + i, f);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(running + i), result);
    if (out != running) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
  }
  return i;
}

__attribute__((target("avx2"))) int Average8(const std::uint16_t* in, std::uint16_t* out, int n, float frames) {
  const __m256 f = _mm256_set1_ps(frames);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i quotient = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(Widen8(in + i)), f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Low16(quotient));
  }
  return i;
}

__attribute__((target("avx512f,avx512bw"))) int Average16(const std::uint16_t* in, std::uint16_t* out, int n,
                                                         float frames) {
  const __m512 f = _mm512_set1_ps(frames);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i quotient = _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(Widen16(in + i)), f));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_cvtepi32_epi16(quotient));
  }
  return i;
}

// Counts of values strictly between two thresholds; the comparisons are
// false for a threshold that is not a number. The counts of a vector stay in
// a register while the images are read, each in a short stretch (a block of
// its pixels) far from the others': the stretch ahead is fetched early, as
// the hardware's prefetcher is slow to follow that many short streams.
__attribute__((target("avx2"))) int CountBetween8(const std::int32_t* image, std::int64_t stride, int images,
                                                 std::int32_t* counts, int n, float lower, float upper) {
  const __m256 lo = _mm256_set1_ps(lower), hi = _mm256_set1_ps(upper);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i* c = reinterpret_cast<__m256i*>(counts + i);
    __m256i sum = _mm256_loadu_si256(c);
    for (int j = 0; j < images; ++j) {
      _mm_prefetch(reinterpret_cast<const char*>(image + j * stride + i + kFetchAhead), _MM_HINT_T0);
      const __m256 v = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(image + j * stride + i)));
      const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(lo, v, _CMP_LT_OQ), _mm256_cmp_ps(v, hi, _CMP_LT_OQ));
      // The mask is -1 where the value counts.
      sum = _mm256_sub_epi32(sum, _mm256_castps_si256(inside));
    }
    _mm256_storeu_si256(c, sum);
  }
  return i;
}

__attribute__((target("avx512f,avx512bw"))) int CountBetween16(const std::int32_t* image, std::int64_t stride,
                                                              int images, std::int32_t* counts, int n, float lower,
                                                              float upper) {
  const __m512 lo = _mm512_set1_ps(lower), hi = _mm512_set1_ps(upper);
  const __m512i one = _mm512_set1_epi32(1);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m512i sum = _mm512_loadu_si512(counts + i);
    for (int j = 0; j < images; ++j) {
      _mm_prefetch(reinterpret_cast<const char*>(image + j * stride + i + kFetchAhead), _MM_HINT_T0);
      const __m512 v = _mm512_cvtepi32_ps(_mm512_loadu_si512(image + j * stride + i));
      const __mmask16 inside = _mm512_cmp_ps_mask(lo, v, _CMP_LT_OQ) & _mm512_cmp_ps_mask(v, hi, _CMP_LT_OQ);
      sum = _mm512_mask_add_epi32(sum, inside, sum, one);
    }
    _mm512_storeu_si512(counts + i, sum);
  }
  return i;
}

// Lanes of at most 65535 keep their value in the low 16 bits.
__attribute__((target("avx2"))) std::int64_t Balance8(std::uint16_t* plane, std::int64_t n, float factor) {
  const __m256 f = _mm256_set1_ps(factor), top = _mm256_set1_ps(65535.0f), zero = _mm256_setzero_ps();
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 product = _mm256_mul_ps(_mm256_cvtepi32_ps(Widen8(plane + i)), f);
    const __m256 clamped = _mm256_max_ps(_mm256_min_ps(product, top), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + i), Low16(_mm256_cvttps_epi32(clamped)));
  }
  return i;
}

__attribute__((target("avx512f,avx512bw"))) std::int64_t Balance16(std::uint16_t* plane, std::int64_t n,
                                                                  float factor) {
  const __m512 f = _mm512_set1_ps(factor), top = _mm512_set1_ps(65535.0f), zero = _mm512_setzero_ps();
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512 product = _mm512_mul_ps(_mm512_cvtepi32_ps(Widen16(plane + i)), f);
    const __m512 clamped = _mm512_max_ps(_mm512_min_ps(product, top), zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + i), _mm512_cvtepi32_epi16(_mm512_cvttps_epi32(clamped)));
  }
  return i;
}

}  // namespace

int MedianRowAvx2(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down, std::uint16_t* out,
                  int w) {
  return MedianRow(up, mid, down, out, w);
}

int MedianRowAvx512(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down,
                    std::uint16_t* out, int w) {
  return MedianRow512(up, mid, down, out, w);
}

int MedianLevelRowAvx2(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down, std::int32_t* out,
                       int w, const TMedianLevel& level) {
  return MedianLevelRow(up, mid, down, out, w, level);
}

int MedianLevelRowAvx512(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down, std::int32_t* out,
                         int w, const TMedianLevel& level) {
  return MedianLevelRow512(up, mid, down, out, w, level);
}

int CountConvertAvx2(const std::uint16_t* in, std::uint16_t* out, int n, float offset, float sensitivity,
                     float divisor) {
  return CountConvert16(in, out, n, offset, sensitivity, divisor);
}

int CountConvertAvx512(const std::uint16_t* in, std::uint16_t* out, int n, float offset, float sensitivity,
                       float divisor) {
  return CountConvert32(in, out, n, offset, sensitivity, divisor);
}

int CountConvertAvx2(const std::int32_t* in, std::int32_t* out, int n, float offset, float sensitivity,
                     float divisor) {
  return CountConvert8x32(in, out, n, offset, sensitivity, divisor);
}

int CountConvertAvx512(const std::int32_t* in, std::int32_t* out, int n, float offset, float sensitivity,
                       float divisor) {
  return CountConvert16x32(in, out, n, offset, sensitivity, divisor);
}

int RecursiveStepAvx2(const std::uint16_t* in, const std::uint16_t* previous, std::uint16_t* running,
                      std::uint16_t* out, int n, std::int32_t factor) {
  return Recursive8(in, previous, running, out, n, static_cast<float>(factor));
}

int RecursiveStepAvx512(const std::uint16_t* in, const std::uint16_t* previous, std::uint16_t* running,
                        std::uint16_t* out, int n, std::int32_t factor) {
  return Recursive16(in, previous, running, out, n, static_cast<float>(factor));
}

int RecursiveStepAvx2(const std::uint32_t* in, const std::uint32_t* previous, std::uint32_t* running,
                      std::uint32_t* out, int n, std::int32_t factor) {
  return Recursive4x32(in, previous, running, out, n, factor);
}

int RecursiveStepAvx512(const std::uint32_t* in, const std::uint32_t* previous, std::uint32_t* running,
                        std::uint32_t* out, int n, std::int32_t factor) {
  return Recursive8x32(in, previous, running, out, n, factor);
}

int RecursiveStepAvx2(const std::int32_t* in, const std::int32_t* previous, std::int32_t* running,
                      std::int32_t* out, int n, std::int32_t factor) {
  return Recursive4x32(in, previous, running, out, n, factor);
}

int RecursiveStepAvx512(const std::int32_t* in, const std::int32_t* previous, std::int32_t* running,
                        std::int32_t* out, int n, std::int32_t factor) {
  return Recursive8x32(in, previous, running, out, n, factor);
}

int CountBetweenAvx2(const std::int32_t* image, std::int64_t stride, int images, std::int32_t* counts, int n,
                     float lower, float upper) {
  return CountBetween8(image, stride, images, counts, n, lower, upper);
}

int CountBetweenAvx512(const std::int32_t* image, std::int64_t stride, int images, std::int32_t* counts, int n,
                       float lower, float upper) {
  return CountBetween16(image, stride, images, counts, n, lower, upper);
}

int FrameAverageAvx2(const std::uint16_t* in, std::uint16_t* out, int n, float frames) {
  return Average8(in, out, n, frames);
}

int FrameAverageAvx512(const std::uint16_t* in, std::uint16_t* out, int n, float frames) {
  return Average16(in, out, n, frames);
}

std::int64_t BalanceScaleAvx2(std::uint16_t* plane, std::int64_t n, float factor) {
  return Balance8(plane, n, factor);
}

std::int64_t BalanceScaleAvx512(std::uint16_t* plane, std::int64_t n, float factor) {
  return Balance16(plane, n, factor);
}

#else

int MedianRowAvx2(const std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::uint16_t*, int) { return 1; }
int MedianRowAvx512(const std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::uint16_t*, int) {
  return 1;
}
int MedianLevelRowAvx2(const std::int32_t*, const std::int32_t*, const std::int32_t*, std::int32_t*, int,
                       const TMedianLevel&) {
  return 1;
}
int MedianLevelRowAvx512(const std::int32_t*, const std::int32_t*, const std::int32_t*, std::int32_t*, int,
                         const TMedianLevel&) {
  return 1;
}
int CountConvertAvx2(const std::uint16_t*, std::uint16_t*, int, float, float, float) { return 0; }
int CountConvertAvx512(const std::uint16_t*, std::uint16_t*, int, float, float, float) { return 0; }
int CountConvertAvx2(const std::int32_t*, std::int32_t*, int, float, float, float) { return 0; }
int CountConvertAvx512(const std::int32_t*, std::int32_t*, int, float, float, float) { return 0; }
int RecursiveStepAvx2(const std::uint16_t*, const std::uint16_t*, std::uint16_t*, std::uint16_t*, int, std::int32_t) {
  return 0;
}
int RecursiveStepAvx512(const std::uint16_t*, const std::uint16_t*, std::uint16_t*, std::uint16_t*, int,
                        std::int32_t) {
  return 0;
}
int RecursiveStepAvx2(const std::uint32_t*, const std::uint32_t*, std::uint32_t*, std::uint32_t*, int, std::int32_t) {
  return 0;
}
int RecursiveStepAvx512(const std::uint32_t*, const std::uint32_t*, std::uint32_t*, std::uint32_t*, int,
                        std::int32_t) {
  return 0;
}
int RecursiveStepAvx2(const std::int32_t*, const std::int32_t*, std::int32_t*, std::int32_t*, int, std::int32_t) {
  return 0;
}
int RecursiveStepAvx512(const std::int32_t*, const std::int32_t*, std::int32_t*, std::int32_t*, int, std::int32_t) {
  return 0;
}
int CountBetweenAvx2(const std::int32_t*, std::int64_t, int, std::int32_t*, int, float, float) { return 0; }
int CountBetweenAvx512(const std::int32_t*, std::int64_t, int, std::int32_t*, int, float, float) { return 0; }
int FrameAverageAvx2(const std::uint16_t*, std::uint16_t*, int, float) { return 0; }
int FrameAverageAvx512(const std::uint16_t*, std::uint16_t*, int, float) { return 0; }
std::int64_t BalanceScaleAvx2(std::uint16_t*, std::int64_t, float) { return 0; }
std::int64_t BalanceScaleAvx512(std::uint16_t*, std::int64_t, float) { return 0; }

#endif

}  // namespace KelvoFilterDetail
