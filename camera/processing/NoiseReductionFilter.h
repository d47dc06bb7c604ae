// Software spurious-noise filter over the 3 x 3 neighbourhood of each pixel
// (clipped to 2 x 3, 3 x 2 or 2 x 2 at the edges), in place or into a
// separate output. Modes: 1 median, 2 level above, 3 interquartile range,
// 4 noise threshold.
#ifndef KELVO_NOISE_REDUCTION_FILTER_H
#define KELVO_NOISE_REDUCTION_FILTER_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "FilterKernels.h"
#include "KelvoCpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace KelvoFilterDetail {

// nearbyint without the library call (which saves and restores the floating
// point environment on every pixel): adding and taking away 2^52 with the
// value's sign leaves no fraction bits, rounded as the current rounding mode
// rounds. Values of 2^52 or more are whole numbers already; NaN stays NaN.
inline double RoundToInteger(double x) {
  if (!(std::fabs(x) < 4503599627370496.0)) {
    return x;
  }
  const double shift = std::copysign(4503599627370496.0, x);
  return (x + shift) - shift;
}

// The interior-row kernels of the noise filter, apart so that the compiler
// knows their rows do not overlap and vectorises them. They order keys:
// unsigned 16-bit pixels become signed 16-bit keys of the same order (top bit
// flipped), which the vector units compare directly; other pixels are their
// own keys.
template <typename T>
struct TPixelKey {
  using Key = T;
  static Key To(T v) { return v; }
  static T From(Key k) { return k; }
};
template <>
struct TPixelKey<uint16_t> {
  using Key = int16_t;
  static Key To(uint16_t v) { return static_cast<int16_t>(v ^ 0x8000u); }
  static uint16_t From(Key k) { return static_cast<uint16_t>(static_cast<uint16_t>(k) ^ 0x8000u); }
};

// Each column j of three rows sorted: (up, down) as a pair, and with the
// middle row as a triple.
template <typename T, typename K = typename TPixelKey<T>::Key>
void SortColumns(const T* __restrict up, const T* __restrict mid, const T* __restrict down, K* __restrict pairLo,
                 K* __restrict pairHi, K* __restrict lo, K* __restrict md, K* __restrict hi, int w) {
  using P = TPixelKey<T>;
  for (int j = 0; j < w; ++j) {
    const K u = P::To(up[j]), d = P::To(down[j]), m = P::To(mid[j]);
    const K pl = std::min(u, d);
    const K ph = std::max(u, d);
    const K t = std::max(pl, m);
    pairLo[j] = pl;
    pairHi[j] = ph;
    lo[j] = std::min(pl, m);
    md[j] = std::min(t, ph);
    hi[j] = std::max(t, ph);
  }
}

// For k = 1 to w - 2, the 4th and 5th smallest of the eight values of
// columns k and k + 1 (sorted triples) and the pair of column k - 1. The
// n-th smallest of two sorted lists A and B is the least, over i + j = n, of
// max(i-th of A, j-th of B): first for the six values of the two triples
// (their 2nd to 5th smallest), then with the pair.
template <typename K>
void MiddlePairWithoutLeft(const K* __restrict pairLo, const K* __restrict pairHi, const K* __restrict lo,
                           const K* __restrict md, const K* __restrict hi, K* __restrict r4, K* __restrict r5,
                           int w) {
  for (int k = 1; k < w - 1; ++k) {
    const K a0 = lo[k], a1 = md[k], a2 = hi[k];
    const K b0 = lo[k + 1], b1 = md[k + 1], b2 = hi[k + 1];
    const K c0 = pairLo[k - 1], c1 = pairHi[k - 1];
    const K s1 = std::min(std::min(a1, b1), std::max(a0, b0));
    const K s2 = std::min(std::min(a2, b2), std::min(std::max(a0, b1), std::max(a1, b0)));
    const K s3 = std::min(std::min(std::max(a0, b2), std::max(a1, b1)), std::max(a2, b0));
    const K s4 = std::min(std::max(a1, b2), std::max(a2, b1));
    r4[k] = std::min(s3, std::min(std::max(s2, c0), std::max(s1, c1)));
    r5[k] = std::min(s4, std::min(std::max(s3, c0), std::max(s2, c1)));
  }
}

// Median mode into a separate output: every interior pixel k becomes the
// smaller of itself and its window median min(max(left input, r4), r5).
template <typename T, typename K = typename TPixelKey<T>::Key>
void MedianMinimum(const T* __restrict mid, const K* __restrict r4, const K* __restrict r5, T* __restrict out,
                   int w) {
  using P = TPixelKey<T>;
  for (int k = 1; k < w - 1; ++k) {
    out[k] = P::From(std::min(std::min(std::max(P::To(mid[k - 1]), r4[k]), r5[k]), P::To(mid[k])));
  }
}

// Median mode in place: pixel k becomes min(max(x, r4), min(r5, pixel)), x
// being the new value of pixel k - 1, from k = 1 (x = row[0]) to w - 2.
template <typename T, typename K = typename TPixelKey<T>::Key>
void MedianMinimumInPlace(T* __restrict row, const K* __restrict r4, const K* __restrict r5, int w) {
  using P = TPixelKey<T>;
  K left = P::To(row[0]);
  for (int k = 1; k < w - 1; ++k) {
    left = std::min(std::max(left, r4[k]), std::min(r5[k], P::To(row[k])));
    row[k] = P::From(left);
  }
}

// Median mode at the first or last pixel c of a row, n its neighbour in the
// row: the smaller of the pixel and the lower middle (3rd smallest) of the
// six values of columns c and n of up, mid and down, without a branch on
// the values. A missing row (null, above the first row or below the last)
// stands for one value at or below all and one at or above all, which
// leave the 2nd smallest of the other four: the clipped window's median.
template <typename T>
T EdgeMedianMinimum(const T* up, const T* mid, const T* down, int c, int n) {
  const T lowest = std::numeric_limits<T>::lowest(), highest = std::numeric_limits<T>::max();
  const auto sorted = [](T u, T m, T d, T (&column)[3]) {
    const T pl = std::min(u, d), ph = std::max(u, d), t = std::max(pl, m);
    column[0] = std::min(pl, m);
    column[1] = std::min(t, ph);
    column[2] = std::max(t, ph);
  };
  T a[3], b[3];
  sorted(up != nullptr ? up[c] : lowest, mid[c], down != nullptr ? down[c] : highest, a);
  sorted(up != nullptr ? up[n] : highest, mid[n], down != nullptr ? down[n] : lowest, b);
  // The 3rd smallest of two sorted triples: the least, over i + j = 3, of
  // the larger of the i-th of one and the j-th of the other.
  const T third = std::min(std::min(a[2], b[2]), std::min(std::max(a[0], b[1]), std::max(a[1], b[0])));
  return std::min(mid[c], third);
}

#if defined(__SSE2__)
// The same for 16-bit pixels, eight at a time. Each step x -> min(max(x, a), b)
// (a <= b) is a clamp, and clamps compose into clamps: [a1, b1] then [a2, b2]
// is [clamp(a1, a2, b2), clamp(b1, a2, b2)]. So within eight pixels the
// composed clamps of every prefix are found in three doubling steps, and
// only their application to the value carried in waits for the previous
// eight.
template <>
inline void MedianMinimumInPlace<uint16_t, int16_t>(uint16_t* __restrict row, const int16_t* __restrict r4,
                                                    const int16_t* __restrict r5, int w) {
  using P = TPixelKey<uint16_t>;
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  // Lanes shifted in at the low end compose as the identity clamp.
  const __m128i lowest1 = _mm_set_epi16(0, 0, 0, 0, 0, 0, 0, INT16_MIN);
  const __m128i lowest2 = _mm_set_epi16(0, 0, 0, 0, 0, 0, INT16_MIN, INT16_MIN);
  const __m128i lowest4 = _mm_set_epi16(0, 0, 0, 0, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN);
  const __m128i highest1 = _mm_set_epi16(0, 0, 0, 0, 0, 0, 0, INT16_MAX);
  const __m128i highest2 = _mm_set_epi16(0, 0, 0, 0, 0, 0, INT16_MAX, INT16_MAX);
  const __m128i highest4 = _mm_set_epi16(0, 0, 0, 0, INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX);
  __m128i carry = _mm_set1_epi16(P::To(row[0]));
  int k = 1;
  for (; k + 8 <= w - 1; k += 8) {
    const __m128i pixels = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k)), flip);
    __m128i b = _mm_min_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r5 + k)), pixels);
    __m128i a = _mm_min_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r4 + k)), b);
    __m128i ae = _mm_or_si128(_mm_slli_si128(a, 2), lowest1);
    __m128i be = _mm_or_si128(_mm_slli_si128(b, 2), highest1);
    __m128i an = _mm_min_epi16(_mm_max_epi16(ae, a), b);
    b = _mm_min_epi16(_mm_max_epi16(be, a), b);
    a = an;
    ae = _mm_or_si128(_mm_slli_si128(a, 4), lowest2);
    be = _mm_or_si128(_mm_slli_si128(b, 4), highest2);
    an = _mm_min_epi16(_mm_max_epi16(ae, a), b);
    b = _mm_min_epi16(_mm_max_epi16(be, a), b);
    a = an;
    ae = _mm_or_si128(_mm_slli_si128(a, 8), lowest4);
    be = _mm_or_si128(_mm_slli_si128(b, 8), highest4);
    an = _mm_min_epi16(_mm_max_epi16(ae, a), b);
    b = _mm_min_epi16(_mm_max_epi16(be, a), b);
    a = an;
    const __m128i x = _mm_min_epi16(_mm_max_epi16(carry, a), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + k), _mm_xor_si128(x, flip));
    carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(x, 0xFF), 0xFF);
  }
  int16_t left = static_cast<int16_t>(_mm_cvtsi128_si32(carry));
  for (; k < w - 1; ++k) {
    left = std::min(std::max(left, r4[k]), std::min(r5[k], P::To(row[k])));
    row[k] = P::From(left);
  }
}
#endif

}  // namespace KelvoFilterDetail

// Order statistics of small windows by fixed compare-and-exchange sequences.
template <typename T>
class TFindMedian {
public:
  // 2nd smallest of 4.
  static T MedianOf4(T a, T b, T c, T d) {
    Sort(a, b);
    Sort(c, d);
    return std::min(std::max(a, c), std::min(b, d));
  }
  // 3rd smallest of 6.
  static T MedianOf6(T p0, T p1, T p2, T p3, T p4, T p5) {
    Sort(p1, p2); Sort(p4, p5); Sort(p0, p2); Sort(p3, p5); Sort(p0, p1); Sort(p3, p4);
    Sort(p1, p4); Sort(p0, p3); Sort(p2, p5); Sort(p1, p3); Sort(p2, p4); Sort(p2, p3);
    return p2;
  }
  // 5th smallest of 9.
  static T MedianOf9(T p0, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T p8) {
    Sort(p1, p2); Sort(p4, p5); Sort(p7, p8);
    Sort(p0, p1); Sort(p3, p4); Sort(p6, p7);
    Sort(p1, p2); Sort(p4, p5); Sort(p7, p8);
    Sort(p0, p3); Sort(p5, p8); Sort(p4, p7);
    Sort(p3, p6); Sort(p1, p4); Sort(p2, p5);
    Sort(p4, p7); Sort(p4, p2); Sort(p6, p4);
    Sort(p4, p2);
    return p4;
  }

private:
  static void Sort(T& a, T& b) {
    const T lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
  }
};

template <typename T>
class TNoiseReductionFilter {
public:
  void DoNoiseReductionFilter(T* in, T* out, int width, int height, float threshold, int baseline, int mode);

  // The estimate of the last call: a dark level (modes 1 and 2) or a noise
  // standard deviation (mode 4); 0 when none was made.
  float GetImageNoise() const { return mf_imageNoise; }

private:
  float CalculateImageNoise(const T* image) const;
  int64_t ReferenceLevel(T median, uint64_t spread) const;
  void Process2DData(const T* src, T* dst);
  void PrepareInteriorRow(const T* src, int r);
  void SortRowPart(const T* up, const T* mid, const T* down, int n);
  void FilterInteriorRow(const T* src, T* dst, int r);
  void FilterInteriorRowWide(KelvoFilterDetail::TMedianRow kernel, const T* up, const T* mid, const T* down,
                             T* out);
  void ProcessEdgePixel(const T* src, T* dst, int r, int k);
  // Decides the output of one pixel from its window.
  inline T Decide(const T* window, int n, T median, T pixel) const;

  int mi_mode = 0;
  int mi_width = 0;
  int mi_height = 0;
  int mi_baseline = 0;
  float mf_threshold = 0.0f;
  bool mb_levelIsMedian = true;
  float mf_imageNoise = 0.0f;
  // Per-row working columns of the interior pass, kept between calls.
  using Key = typename KelvoFilterDetail::TPixelKey<T>::Key;
  std::vector<Key> m_rowWork;
  // The stand-in row beyond the first and last rows of the vector kernel.
  std::vector<T> m_outsideRow;
};

// ---- Implementation ----

template <typename T>
void TNoiseReductionFilter<T>::DoNoiseReductionFilter(T* in, T* out, int width, int height, float threshold,
                                                       int baseline, int mode) {
  if (in == nullptr || width < 1 || height < 1) {
    return;
  }
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  mi_mode = mode;
  mi_width = width;
  mi_height = height;
  mi_baseline = baseline;
  mf_threshold = threshold;
  mf_imageNoise = 0.0f;
  // A threshold below 2 (or one that is not a number) makes the window
  // median the level.
  mb_levelIsMedian = !(threshold >= 2.0f);
  if (out == in) {
    out = nullptr;
  }
  // Images without two rows and two columns have no window of the filter,
  // and modes outside 1 to 4 replace nothing: the data pass unchanged.
  if (width < 2 || height < 2 || mode < 1 || mode > 4) {
    if (out != nullptr) {
      std::memcpy(out, in, pixels * sizeof(T));
    }
    return;
  }
  if (mode == 4 || (baseline == 0 && (mode == 1 || mode == 2))) {
    mf_imageNoise = CalculateImageNoise(in);
  }
  // Modes 2 to 4 with the median as the level replace nothing: fewer than
  // half of any window's values lie strictly below its lower middle value.
  if (mode != 1 && mb_levelIsMedian) {
    if (out != nullptr) {
      std::memcpy(out, in, pixels * sizeof(T));
    }
    return;
  }
  if (out == nullptr) {
    Process2DData(in, in);
  } else {
    Process2DData(in, out);
  }
}

template <typename T>
float TNoiseReductionFilter<T>::CalculateImageNoise(const T* image) const {
  const int w = mi_width, h = mi_height;
  int side = (w > 900 && h > 900) ? 600 : (w > 500 && h > 500) ? 300 : 50;
  const int cx = w / 2 - w % 2;
  const int cy = h / 2 - h % 2;
  // A test region that does not lie inside the image shrinks by whole blocks
  // until it does; an image without room for one 10 x 10 block has no estimate.
  while (side > 0 && (cx - side / 2 < 0 || cy - side / 2 < 0 || cx + side / 2 > w || cy + side / 2 > h)) {
    side -= 10;
  }
  if (side <= 0) {
    return 0.0f;
  }
  const int left = cx - side / 2, top = cy - side / 2, blocksPerSide = side / 10;
  std::vector<int64_t> stats;
  stats.reserve(static_cast<size_t>(blocksPerSide) * blocksPerSide);
  // The sums of a row of blocks from the column sums of its ten rows, each
  // row read whole and in order.
  std::vector<int64_t> columnSums(static_cast<size_t>(side));
  for (int br = 0; br < blocksPerSide; ++br) {
    std::fill(columnSums.begin(), columnSums.end(), int64_t{0});
    for (int y = 0; y < 10; ++y) {
      const T* row = image + static_cast<size_t>(top + br * 10 + y) * w + left;
      for (int x = 0; x < side; ++x) columnSums[static_cast<size_t>(x)] += static_cast<int64_t>(row[x]);
    }
    for (int bc = 0; bc < blocksPerSide; ++bc) {
      const T* block = image + static_cast<size_t>(top + br * 10) * w + (left + bc * 10);
      int64_t sum = 0;
      for (int x = 0; x < 10; ++x) sum += columnSums[static_cast<size_t>(bc * 10 + x)];
      const int64_t mean = sum / 100;
      if (mi_mode != 4) {
        stats.push_back(mean);
        continue;
      }
      float squares = 0.0f;
      for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
          const float d = static_cast<float>(static_cast<int64_t>(block[static_cast<size_t>(y) * w + x]) - mean);
          squares += d * d;
        }
      }
      stats.push_back(static_cast<int64_t>(squares / 100.0f));
    }
  }
  const int blocks = static_cast<int>(stats.size());
  int lowest = mi_mode == 4 ? blocks / 10 : 5;
  lowest = std::max(1, std::min(lowest, blocks));
  std::partial_sort(stats.begin(), stats.begin() + lowest, stats.end());
  float sum = 0.0f;
  for (int i = 0; i < lowest; ++i) sum += static_cast<float>(stats[i]);
  const float average = sum / static_cast<float>(lowest);
  return mi_mode == 4 ? std::sqrt(average) : average;
}

// The level is held wider than the pixel type, so that a level below 0 or
// above the pixel range compares as the number it is.
template <typename T>
int64_t TNoiseReductionFilter<T>::ReferenceLevel(T median, uint64_t spread) const {
  if (mb_levelIsMedian) {
    return static_cast<int64_t>(median);
  }
  const float t = mf_threshold, b = static_cast<float>(mi_baseline), s = mf_imageNoise;
  const float m = static_cast<float>(median);
  float level;
  switch (mi_mode) {
    case 1: level = mi_baseline != 0 ? t * (m - b) + b : (m - s) * t + s; break;
    case 2: level = mi_baseline != 0 ? b + t : s + t; break;
    case 3: level = static_cast<float>(spread) * 0.5f * t + m; break;
    default: level = s * t + m; break;
  }
  const double rounded = KelvoFilterDetail::RoundToInteger(static_cast<double>(level));
  if (!(rounded < 9.2e18)) {
    return INT64_MAX;
  }
  if (rounded < -9.2e18) {
    return INT64_MIN;
  }
  return static_cast<int64_t>(rounded);
}

template <typename T>
inline T TNoiseReductionFilter<T>::Decide(const T* window, int n, T median, T pixel) const {
  uint64_t spread = 0;
  if (mi_mode == 3 && !mb_levelIsMedian) {
    // The spread orders the values as unsigned numbers of the pixel width.
    using U = std::make_unsigned_t<T>;
    U sorted[9];
    for (int i = 0; i < n; ++i) {
      // Insertion into the sorted prefix: at most nine values.
      const U v = static_cast<U>(window[i]);
      int j = i;
      for (; j > 0 && sorted[j - 1] > v; --j) sorted[j] = sorted[j - 1];
      sorted[j] = v;
    }
    spread = n == 4 ? static_cast<U>(sorted[2] - sorted[0])
             : n == 6 ? static_cast<U>(sorted[3] - sorted[0])
                      : static_cast<U>(sorted[6] - sorted[1]);
  }
  const int64_t level = ReferenceLevel(median, spread);
  if (static_cast<int64_t>(pixel) <= level) {
    return pixel;
  }
  if (mi_mode == 1) {
    return median;
  }
  const int needed = n == 4 ? 2 : n == 6 ? 4 : 6;
  int below = 0;
  for (int i = 0; i < n; ++i) below += level > static_cast<int64_t>(window[i]) ? 1 : 0;
  return below >= needed ? median : pixel;
}

template <typename T>
void TNoiseReductionFilter<T>::ProcessEdgePixel(const T* src, T* dst, int r, int k) {
  const int w = mi_width;
  const int r0 = std::max(r - 1, 0), r1 = std::min(r + 1, mi_height - 1);
  const int k0 = std::max(k - 1, 0), k1 = std::min(k + 1, w - 1);
  T window[9];
  int n = 0;
  for (int y = r0; y <= r1; ++y)
    for (int x = k0; x <= k1; ++x) window[n++] = src[static_cast<size_t>(y) * w + x];
  T median;
  if (n == 4) {
    median = TFindMedian<T>::MedianOf4(window[0], window[1], window[2], window[3]);
  } else if (n == 6) {
    median = TFindMedian<T>::MedianOf6(window[0], window[1], window[2], window[3], window[4], window[5]);
  } else {
    median = TFindMedian<T>::MedianOf9(window[0], window[1], window[2], window[3], window[4], window[5], window[6],
                                       window[7], window[8]);
  }
  const size_t at = static_cast<size_t>(r) * w + k;
  dst[at] = Decide(window, n, median, src[at]);
}

// Rows top to bottom, pixels left to right; in place (src == dst) the windows
// of later pixels see the replacements of earlier ones. The first and last
// columns take their clipped windows pixel by pixel, and so do the first and
// last rows but on the wide path; the interior rows go through
// FilterInteriorRow or FilterInteriorRowWide.
template <typename T>
void TNoiseReductionFilter<T>::Process2DData(const T* src, T* dst) {
  const int w = mi_width, h = mi_height;
  // 16-bit median mode with the median as the level: the vector kernel does
  // the interior of each row in one pass, the row pass below what is left.
  KelvoFilterDetail::TMedianRow medianRow = nullptr;
  if constexpr (std::is_same_v<T, uint16_t>) {
    if (mi_mode == 1 && mb_levelIsMedian && w > 2) {
      medianRow = KelvoUtility::WidestKernel<KelvoFilterDetail::TMedianRow>(
          {{KelvoUtility::TVectorLevel::Avx512, KelvoFilterDetail::MedianRowAvx512},
           {KelvoUtility::TVectorLevel::Avx2, KelvoFilterDetail::MedianRowAvx2}});
    }
  }
  const bool wide = medianRow != nullptr;
  // Signed 32-bit median mode with a computed level into a separate output:
  // the vector kernel (AVX-512 or AVX2) does the interior rows, window by
  // window from the input; the pixels it leaves take their windows one by
  // one.
  KelvoFilterDetail::TMedianLevelRow levelRow = nullptr;
  KelvoFilterDetail::TMedianLevel level{};
  if constexpr (std::is_same_v<T, int32_t>) {
    if (mi_mode == 1 && !mb_levelIsMedian && src != dst && w > 2) {
      levelRow = KelvoUtility::WidestKernel<KelvoFilterDetail::TMedianLevelRow>(
          {{KelvoUtility::TVectorLevel::Avx512, KelvoFilterDetail::MedianLevelRowAvx512},
           {KelvoUtility::TVectorLevel::Avx2, KelvoFilterDetail::MedianLevelRowAvx2}});
    }
    level = {mf_threshold, static_cast<float>(mi_baseline), mf_imageNoise, mi_baseline != 0};
  }
  if (wide) {
    // The first and last rows go through the kernel too, with a row of
    // 0, 0, max repeated in place of the missing one: every three columns
    // add two values below or equal to all and one above or equal to all,
    // so the 5th smallest of the nine is the 3rd smallest of the six.
    m_outsideRow.resize(static_cast<size_t>(w));
    for (int k = 0; k < w; ++k) m_outsideRow[static_cast<size_t>(k)] = k % 3 == 2 ? T(0xFFFF) : T(0);
  }
  for (int r = 0; r < h; ++r) {
    const T* mid = src + static_cast<size_t>(r) * w;
    if (wide) {
      const T* up = r == 0 ? m_outsideRow.data() : mid - w;
      const T* down = r == h - 1 ? m_outsideRow.data() : mid + w;
      T* o = dst + static_cast<size_t>(r) * w;
      const T* above = r == 0 ? nullptr : up;
      const T* below = r == h - 1 ? nullptr : down;
      o[0] = KelvoFilterDetail::EdgeMedianMinimum(above, mid, below, 0, 1);
      FilterInteriorRowWide(medianRow, up, mid, down, o);
      // In place mid is o, and pixel w - 2 holds its new value.
      o[w - 1] = KelvoFilterDetail::EdgeMedianMinimum(above, mid, below, w - 1, w - 2);
      continue;
    }
    if (r == 0 || r == h - 1) {
      for (int k = 0; k < w; ++k) ProcessEdgePixel(src, dst, r, k);
      continue;
    }
    if (levelRow != nullptr) {
      ProcessEdgePixel(src, dst, r, 0);
      if constexpr (std::is_same_v<T, int32_t>) {
        T* o = dst + static_cast<size_t>(r) * w;
        int k = levelRow(mid - w, mid, mid + w, o, w, level);
        for (; k < w; ++k) ProcessEdgePixel(src, dst, r, k);
      }
      continue;
    }
    // Computed before (r, 0) is replaced: the row pass leaves out the left
    // neighbour of every pixel, which the sequential pass supplies.
    if (w > 2) {
      PrepareInteriorRow(src, r);
    }
    ProcessEdgePixel(src, dst, r, 0);
    if (w > 2) {
      FilterInteriorRow(src, dst, r);
    }
    ProcessEdgePixel(src, dst, r, w - 1);
  }
}

// The median mode of 16-bit pixels with the median as the level, interior
// pixels of the row mid between up and down, into out (mid itself in place):
// the vector kernel (AVX-512 or AVX2, chosen once for the image) from pixel
// 1, then the row pass from the first pixel it left, run on the rest of the
// row as if it were a row of its own starting one pixel to the left (that
// pixel, already done, is the left neighbour of the first).
template <typename T>
void TNoiseReductionFilter<T>::FilterInteriorRowWide(KelvoFilterDetail::TMedianRow kernel, const T* up,
                                                     const T* mid, const T* down, T* out) {
  if constexpr (std::is_same_v<T, uint16_t>) {
    const int w = mi_width;
    T* o = out;
    const int done = kernel(up, mid, down, o, w);
    if (done >= w - 1) {
      return;
    }
    const int from = done - 1;
    const int rest = w - from;
    SortRowPart(up + from, mid + from, down + from, rest);
    const Key* r4 = m_rowWork.data() + static_cast<size_t>(rest) * 5;
    const Key* r5 = r4 + rest;
    if (o != mid) {
      KelvoFilterDetail::MedianMinimum(mid + from, r4, r5, o + from, rest);
    } else {
      KelvoFilterDetail::MedianMinimumInPlace(o + from, r4, r5, rest);
    }
  }
}

// For the interior pixels k of row r, the 4th and 5th smallest of the eight
// window values other than the left neighbour (r, k - 1). Whatever value x
// the left neighbour holds when pixel k is reached, the window median (5th
// smallest of nine) is then min(max(x, 4th), 5th): so the medians of a whole
// row are computed in straight vectorisable loops from sorted columns, and
// only this clamp waits for the replacement of the left neighbour.
template <typename T>
void TNoiseReductionFilter<T>::PrepareInteriorRow(const T* src, int r) {
  const int w = mi_width;
  const T* up = src + static_cast<size_t>(r - 1) * w;
  SortRowPart(up, up + w, up + 2 * w, w);
}

// The working columns of n pixels of three rows: the sorted columns, then
// r4 and r5 from offset 5 n.
template <typename T>
void TNoiseReductionFilter<T>::SortRowPart(const T* up, const T* mid, const T* down, int n) {
  m_rowWork.resize(static_cast<size_t>(n) * 7);
  Key* pairLo = m_rowWork.data();
  Key* pairHi = pairLo + n;
  Key* lo = pairHi + n;
  Key* md = lo + n;
  Key* hi = md + n;
  Key* r4 = hi + n;
  Key* r5 = r4 + n;
  KelvoFilterDetail::SortColumns(up, mid, down, pairLo, pairHi, lo, md, hi, n);
  KelvoFilterDetail::MiddlePairWithoutLeft(pairLo, pairHi, lo, md, hi, r4, r5, n);
}

template <typename T>
void TNoiseReductionFilter<T>::FilterInteriorRow(const T* src, T* dst, int r) {
  const int w = mi_width;
  using P = KelvoFilterDetail::TPixelKey<T>;
  const Key* r4 = m_rowWork.data() + static_cast<size_t>(w) * 5;
  const Key* r5 = r4 + w;
  const T* up = src + static_cast<size_t>(r - 1) * w;
  const T* mid = up + w;
  const T* down = mid + w;
  T* o = dst + static_cast<size_t>(r) * w;
  if (mi_mode == 1 && mb_levelIsMedian) {
    // A pixel above its window median becomes the median: min(pixel, median).
    if (src != dst) {
      // The windows see only input values: no pixel waits for another.
      KelvoFilterDetail::MedianMinimum(mid, r4, r5, o, w);
      return;
    }
    KelvoFilterDetail::MedianMinimumInPlace(o, r4, r5, w);
    return;
  }
  // Modes 1 to 4 with a computed level (modes 2 to 4 with the median as the
  // level replace nothing and never come here).
  for (int k = 1; k < w - 1; ++k) {
    // In place, o[k - 1] is the left neighbour's replacement; else the input.
    const T left = src == dst ? o[k - 1] : mid[k - 1];
    const T m = P::From(std::min(std::max(P::To(left), r4[k]), r5[k]));
    const T p = mid[k];
    if (mi_mode == 3) {
      // The level is the median plus a part of the spread that is never
      // negative: a pixel at or below the median's level stays without the
      // spread being needed.
      if (static_cast<int64_t>(p) <= static_cast<int64_t>(static_cast<float>(m))) {
        o[k] = p;
        continue;
      }
    } else if (static_cast<int64_t>(p) <= ReferenceLevel(m, 0)) {
      o[k] = p;
      continue;
    } else if (mi_mode == 1) {
      o[k] = m;
      continue;
    }
    const T window[9] = {up[k - 1], up[k], up[k + 1], left, p, mid[k + 1], down[k - 1], down[k], down[k + 1]};
    o[k] = Decide(window, 9, m, p);
  }
}

#endif
