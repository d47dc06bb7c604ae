// The filters written the slow and obvious way, pixel by pixel, straight from
// their rules: a window is gathered and sorted, statistics are sorted whole,
// averages divide in integers. Nothing here is shared with the optimised
// filters (no median network, no level or estimate helper), so that the
// equivalence tests catch a fault in any part of them. Only those tests use
// these.
#ifndef KELVO_REFERENCE_FILTERS_H
#define KELVO_REFERENCE_FILTERS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace FilterReference {

// ---- Count conversion ----
// value = ((v - accumulations x baseline) x sensitivity) / divisor in single
// precision, stored as floor(value + 0.5); a negative result keeps its low
// bits in an unsigned pixel. Decisions of this implementation: a result that
// is not a number stores 0, one beyond +-9.2e18 stores that bound.
template <typename T>
class TCountConvertFilter {
public:
  void DoElectronCountConvert(T* data, float sensitivity, int32_t baseline, int32_t emGain, int32_t pixels,
                              int32_t accumulations) {
    if (data == nullptr || !(emGain > 0)) return;
    for (int32_t i = 0; i < pixels; ++i) {
      data[i] = Store(((static_cast<float>(data[i]) - Offset(baseline, accumulations)) * sensitivity) /
                      static_cast<float>(emGain));
    }
  }

  void DoPhotonCountConvert(T* data, float sensitivity, int32_t baseline, int32_t emGain, float qe, int32_t pixels,
                            int32_t accumulations) {
    if (data == nullptr || !(qe > 0.0f) || !(emGain >= 1)) return;
    const float divisor = static_cast<float>(emGain) * qe;
    for (int32_t i = 0; i < pixels; ++i) {
      data[i] = Store(((static_cast<float>(data[i]) - Offset(baseline, accumulations)) * sensitivity) / divisor);
    }
  }

private:
  // The 32-bit product as the hardware forms it: the low 32 bits of the
  // exact product, read as a signed number.
  static float Offset(int32_t baseline, int32_t accumulations) {
    const int64_t exact = static_cast<int64_t>(baseline) * static_cast<int64_t>(accumulations);
    int64_t low = exact % 4294967296LL;
    if (low < 0) low += 4294967296LL;
    if (low >= 2147483648LL) low -= 4294967296LL;
    return static_cast<float>(low);
  }

  static T Store(float value) {
    const double rounded = std::floor(static_cast<double>(value) + 0.5);
    int64_t whole;
    if (std::isnan(rounded)) {
      whole = 0;
    } else if (rounded > 9.2e18) {
      whole = static_cast<int64_t>(9.2e18);
    } else if (rounded < -9.2e18) {
      whole = static_cast<int64_t>(-9.2e18);
    } else {
      whole = static_cast<int64_t>(rounded);
    }
    // The low bits of the two's-complement form.
    return static_cast<T>(static_cast<uint64_t>(whole));
  }
};

// ---- Averaging ----
// running += (in - running) / factor, the difference signed and the quotient
// truncated toward zero; the first frame starts the average. A factor below
// 1 counts as 1 (a decision of this implementation).
template <typename T>
class TRecursiveFilter {
public:
  TRecursiveFilter(int pixels, int factor)
      : m_running(pixels > 0 ? static_cast<size_t>(pixels) : 0), m_factor(factor < 1 ? 1 : factor) {}

  void Reset() { m_first = true; }

  void DoRecursiveFilter(T* in, T* out) {
    if (in == nullptr) return;
    if (out == nullptr) out = in;
    for (size_t i = 0; i < m_running.size(); ++i) {
      if (m_first) {
        m_running[i] = in[i];
      } else {
        const int64_t difference = static_cast<int64_t>(in[i]) - static_cast<int64_t>(m_running[i]);
        m_running[i] = static_cast<T>(static_cast<int64_t>(m_running[i]) + difference / m_factor);
      }
      out[i] = m_running[i];
    }
    m_first = false;
  }

private:
  std::vector<T> m_running;
  int64_t m_factor;
  bool m_first = true;
};

// Every frame-count-th input is divided by the frame count (integer division
// toward zero); the inputs between write nothing.
template <typename T>
class TFrameAverageFilter {
public:
  TFrameAverageFilter(int pixels, int frames) : m_pixels(pixels > 0 ? pixels : 0), m_frames(frames) {}

  void DoFrameAverageFilter(T* in, T* out) {
    if (in == nullptr) return;
    if (out == nullptr) out = in;
    ++m_seen;
    if (m_seen != m_frames) return;
    m_seen = 0;
    for (int i = 0; i < m_pixels; ++i) out[i] = static_cast<T>(static_cast<int64_t>(in[i]) / m_frames);
  }

private:
  int m_pixels;
  int64_t m_frames;
  int64_t m_seen = 0;
};

// ---- Spurious-noise filter ----
// For each pixel, in scan order: its window (3 x 3, clipped to 2 x 3, 3 x 2
// or 2 x 2 at the edges, always including the pixel), the window median (the
// lower middle value, ordered in the pixel type), a reference level, and the
// replacement of a pixel above the level by the median when the mode is 1 or
// enough window values lie strictly below the level. In place, the windows
// read the replacements already made.
//
// Decisions of this implementation that the reference shares: the level is
// compared as the number it is (not cut to the pixel type); a threshold that
// is not a number counts as one below 2; images without two rows and two
// columns, and modes outside 1 to 4, pass unchanged; a test region that does
// not fit in the image shrinks by whole blocks, and without room for one
// block there is no estimate (0); the estimate averages at least one block.
template <typename T>
class TNoiseReductionFilter {
public:
  void DoNoiseReductionFilter(T* in, T* out, int width, int height, float threshold, int baseline, int mode) {
    if (in == nullptr || width < 1 || height < 1) return;
    m_noise = 0.0f;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    T* target = out == nullptr ? in : out;
    // With a separate output every window reads the input as it was.
    const std::vector<T> original(in, in + pixels);
    if (target != in) std::copy(original.begin(), original.end(), target);
    if (width < 2 || height < 2 || mode < 1 || mode > 4) return;
    if (mode == 4 || (baseline == 0 && (mode == 1 || mode == 2))) {
      m_noise = ImageNoise(original, width, height, mode);
    }
    const T* source = target == in ? in : original.data();
    for (int r = 0; r < height; ++r) {
      for (int k = 0; k < width; ++k) {
        const T pixel = source[static_cast<size_t>(r) * width + k];
        const T replaced = Filtered(source, width, height, r, k, pixel, threshold, baseline, mode);
        target[static_cast<size_t>(r) * width + k] = replaced;
      }
    }
  }

  float GetImageNoise() const { return m_noise; }

private:
  T Filtered(const T* image, int width, int height, int r, int k, T pixel, float threshold, int baseline,
             int mode) const {
    // Rows and columns of the window, by the position of the pixel.
    const int lastRow = height - 1, lastColumn = width - 1;
    int rowFrom, rowTo, columnFrom, columnTo;
    if (r == 0 || r == lastRow) {
      rowFrom = (r == lastRow && r > 0) ? r - 1 : r;
      rowTo = rowFrom + 1;
    } else {
      rowFrom = r - 1;
      rowTo = r + 1;
    }
    if (k == 0 || k == lastColumn) {
      columnFrom = k == lastColumn ? k - 1 : k;
      columnTo = columnFrom + 1;
    } else {
      columnFrom = k - 1;
      columnTo = k + 1;
    }
    T window[9];
    int n = 0;
    for (int y = rowFrom; y <= rowTo; ++y)
      for (int x = columnFrom; x <= columnTo; ++x) window[n++] = image[static_cast<size_t>(y) * width + x];

    T sorted[9];
    std::copy(window, window + n, sorted);
    std::sort(sorted, sorted + n);
    const T median = sorted[(n - 1) / 2];

    double level;
    if (!(threshold >= 2.0f)) {
      level = static_cast<double>(median);
    } else {
      const float t = threshold, b = static_cast<float>(baseline), s = m_noise, m = static_cast<float>(median);
      float value;
      if (mode == 1) {
        value = baseline != 0 ? t * (m - b) + b : (m - s) * t + s;
      } else if (mode == 2) {
        value = baseline != 0 ? b + t : s + t;
      } else if (mode == 3) {
        value = static_cast<float>(Spread(window, n)) * 0.5f * t + m;
      } else {
        value = s * t + m;
      }
      // Nearest integer, ties to even.
      level = std::nearbyint(static_cast<double>(value));
    }
    if (!(static_cast<double>(pixel) > level)) return pixel;
    if (mode == 1) return median;
    int below = 0;
    for (int i = 0; i < n; ++i) below += level > static_cast<double>(window[i]) ? 1 : 0;
    const int needed = n == 4 ? 2 : n == 6 ? 4 : 6;
    return below >= needed ? median : pixel;
  }

  // The window's spread with its values ordered as unsigned numbers of the
  // pixel width: 3rd - 1st smallest of 4, 4th - 1st of 6, 7th - 2nd of 9.
  static uint64_t Spread(const T* window, int n) {
    using U = std::make_unsigned_t<T>;
    U values[9];
    for (int i = 0; i < n; ++i) values[i] = static_cast<U>(window[i]);
    std::sort(values, values + n);
    const int high = n == 4 ? 2 : n == 6 ? 3 : 6;
    const int low = n == 9 ? 1 : 0;
    return static_cast<uint64_t>(values[high]) - static_cast<uint64_t>(values[low]);
  }

  // The mean of the darkest block means (modes 1 and 2) or the square root of
  // the mean of the quietest block variances (mode 4) over 10 x 10 blocks of
  // a square test region round the centre.
  static float ImageNoise(const std::vector<T>& image, int width, int height, int mode) {
    int side = (width > 900 && height > 900) ? 600 : (width > 500 && height > 500) ? 300 : 50;
    const int cx = width / 2 - width % 2, cy = height / 2 - height % 2;
    for (; side > 0; side -= 10) {
      const bool fits = cx - side / 2 >= 0 && cy - side / 2 >= 0 && cx + side / 2 <= width && cy + side / 2 <= height;
      if (fits) break;
    }
    if (side <= 0) return 0.0f;
    std::vector<int64_t> statistics;
    for (int top = cy - side / 2; top < cy + side / 2; top += 10) {
      for (int left = cx - side / 2; left < cx + side / 2; left += 10) {
        std::vector<int64_t> block;
        for (int y = top; y < top + 10; ++y)
          for (int x = left; x < left + 10; ++x) block.push_back(static_cast<int64_t>(image[static_cast<size_t>(y) * width + x]));
        int64_t sum = 0;
        for (int64_t v : block) sum += v;
        const int64_t mean = sum / 100;
        if (mode != 4) {
          statistics.push_back(mean);
          continue;
        }
        float squares = 0.0f;
        for (int64_t v : block) {
          const float d = static_cast<float>(v - mean);
          squares += d * d;
        }
        statistics.push_back(static_cast<int64_t>(squares / 100.0f));
      }
    }
    std::sort(statistics.begin(), statistics.end());
    const int blocks = static_cast<int>(statistics.size());
    int lowest = mode == 4 ? blocks / 10 : 5;
    lowest = std::min(lowest, blocks);
    if (lowest < 1) lowest = 1;
    float sum = 0.0f;
    for (int i = 0; i < lowest; ++i) sum += static_cast<float>(statistics[static_cast<size_t>(i)]);
    const float average = sum / static_cast<float>(lowest);
    return mode == 4 ? std::sqrt(average) : average;
  }

  float m_noise = 0.0f;
};

// ---- Photon counting of a series ----
// Per pixel, the images of a group whose value, in single precision, lies
// strictly between the lower and the upper threshold; each group of
// groupSize images gives one output image, and a group size of 1 counts
// every image into a single one. Counts keep the low bits of the pixel type.
template <typename T>
std::vector<T> PhotonCounts(const T* images, int imageCount, int groupSize, int pixels, float lower, float upper) {
  const int groups = groupSize > 1 ? (imageCount + groupSize - 1) / groupSize : (imageCount > 0 ? 1 : 0);
  std::vector<T> counts(static_cast<size_t>(groups) * pixels, T(0));
  for (int i = 0; i < imageCount; ++i) {
    const int group = groupSize > 1 ? i / groupSize : 0;
    for (int p = 0; p < pixels; ++p) {
      const double v = static_cast<float>(images[static_cast<size_t>(i) * pixels + p]);
      if (v > lower && v < upper) {
        T& c = counts[static_cast<size_t>(group) * pixels + p];
        c = static_cast<T>(c + 1);
      }
    }
  }
  return counts;
}

}  // namespace FilterReference

#endif
