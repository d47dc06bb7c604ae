// The straightforward per-pixel forms of the count conversion and the noise
// filter, kept as the behaviour the optimised filters must reproduce bit for
// bit. Only the equivalence tests use them.
#ifndef KELVO_REFERENCE_FILTERS_H
#define KELVO_REFERENCE_FILTERS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "NoiseReductionFilter.h"

namespace FilterReference {

// Counts to electrons or photons, in place.
template <typename T>
class TCountConvertFilter {
public:
  void DoElectronCountConvert(T* data, float sensitivity, int32_t baseline, int32_t emGain, int32_t pixels,
                              int32_t accumulations) {
    if (data == nullptr || emGain <= 0) {
      return;
    }
    Convert(data, sensitivity, Offset(baseline, accumulations), static_cast<float>(emGain), pixels);
  }

  void DoPhotonCountConvert(T* data, float sensitivity, int32_t baseline, int32_t emGain, float qe, int32_t pixels,
                            int32_t accumulations) {
    if (data == nullptr || !(qe > 0.0f) || emGain < 1) {
      return;
    }
    Convert(data, sensitivity, Offset(baseline, accumulations), static_cast<float>(emGain) * qe, pixels);
  }

private:
  static float Offset(int32_t baseline, int32_t accumulations) {
    // The product is taken as 32-bit integers wrap, without overflowing.
    return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(accumulations) * static_cast<uint32_t>(baseline)));
  }

  // floor(value + 0.5) of ((v - offset) * sensitivity) / divisor, evaluated in
  // single precision; a negative result keeps its two's-complement low bits.
  // Results beyond the 64-bit range saturate instead of converting out of range.
  static void Convert(T* data, float sensitivity, float offset, float divisor, int32_t pixels) {
    for (int32_t i = 0; i < pixels; ++i) {
      const float value = ((static_cast<float>(data[i]) - offset) * sensitivity) / divisor;
      double rounded = std::floor(static_cast<double>(value) + 0.5);
      if (!(rounded > -9.2e18)) {
        rounded = std::isnan(rounded) ? 0.0 : -9.2e18;
      } else if (rounded > 9.2e18) {
        rounded = 9.2e18;
      }
      data[i] = static_cast<T>(static_cast<int64_t>(rounded));
    }
  }
};



// The median networks are unchanged: those of the filter itself serve.
template <typename T>
using TFindMedian = ::TFindMedian<T>;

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
  for (int br = 0; br < blocksPerSide; ++br) {
    for (int bc = 0; bc < blocksPerSide; ++bc) {
      const T* block = image + static_cast<size_t>(top + br * 10) * w + (left + bc * 10);
      int64_t sum = 0;
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) sum += static_cast<int64_t>(block[static_cast<size_t>(y) * w + x]);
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
  const double rounded = std::nearbyint(static_cast<double>(level));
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
// of later pixels see the replacements of earlier ones.
template <typename T>
void TNoiseReductionFilter<T>::Process2DData(const T* src, T* dst) {
  const int w = mi_width, h = mi_height;
  for (int r = 0; r < h; ++r) {
    if (r == 0 || r == h - 1) {
      for (int k = 0; k < w; ++k) ProcessEdgePixel(src, dst, r, k);
      continue;
    }
    ProcessEdgePixel(src, dst, r, 0);
    const T* up = src + static_cast<size_t>(r - 1) * w;
    const T* mid = up + w;
    const T* down = mid + w;
    T* o = dst + static_cast<size_t>(r) * w;
    if (mi_mode == 1 && mb_levelIsMedian) {
      // The common case: a pixel above its window median becomes the median.
      for (int k = 1; k < w - 1; ++k) {
        const T m = TFindMedian<T>::MedianOf9(up[k - 1], up[k], up[k + 1], mid[k - 1], mid[k], mid[k + 1],
                                              down[k - 1], down[k], down[k + 1]);
        const T p = mid[k];
        o[k] = p > m ? m : p;
      }
    } else {
      for (int k = 1; k < w - 1; ++k) {
        const T window[9] = {up[k - 1], up[k], up[k + 1], mid[k - 1], mid[k], mid[k + 1], down[k - 1], down[k], down[k + 1]};
        const T m = TFindMedian<T>::MedianOf9(window[0], window[1], window[2], window[3], window[4], window[5],
                                              window[6], window[7], window[8]);
        o[k] = Decide(window, 9, m, mid[k]);
      }
    }
    if (w > 1) {
      ProcessEdgePixel(src, dst, r, w - 1);
    }
  }
}


}  // namespace FilterReference

#endif
