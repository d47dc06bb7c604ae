// Software averaging and count conversion over whole images, run in place on
// each new image during an acquisition (unsigned 16-bit and 32-bit pixels) or
// by the post-processing calls (signed 32-bit pixels).
#ifndef KELVO_AVERAGING_FILTERS_H
#define KELVO_AVERAGING_FILTERS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "FilterKernels.h"
#include "KelvoCpu.h"

namespace KelvoFilterDetail {

// a / b truncated toward zero, for |a| below 2^33 and b >= 1. Division in
// floating point vectorises where integer division does not; the precision
// is enough: a quotient that is not a whole number lies at least 1/b from
// one, more than the rounding error of the division.
template <typename T>
inline int64_t TruncatingDivide(int64_t a, int32_t b) {
  if constexpr (sizeof(T) <= 2) {
    return static_cast<int64_t>(static_cast<float>(a) / static_cast<float>(b));
  } else {
    return static_cast<int64_t>(static_cast<double>(a) / static_cast<double>(b));
  }
}

// One step of the running average over n pixels: running[i] = previous[i] +
// (in[i] - previous[i]) / factor, copied to out[i] unless out is running.
// previous may be running (the on-line filter keeps its own average) or the
// output of the step before (the average of a series is its last output).
// factor is at least 1.
template <typename T>
void RecursiveStep(const T* in, const T* previous, T* running, T* out, int n, int32_t factor) {
  int i = 0;
  if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t>) {
    using TStep = int (*)(const T*, const T*, T*, T*, int, int32_t);
    const TStep step = KelvoUtility::WidestKernel<TStep>(
        {{KelvoUtility::TVectorLevel::Avx512, RecursiveStepAvx512},
         {KelvoUtility::TVectorLevel::Avx2, RecursiveStepAvx2}});
    if (step != nullptr) {
      i = step(in, previous, running, out, n, factor);
    }
  }
  for (; i < n; ++i) {
    T next;
    if constexpr (sizeof(T) <= 2) {
      // 16-bit pixels: differences fit 32 bits and divide in single precision.
      const int32_t diff = static_cast<int32_t>(in[i]) - static_cast<int32_t>(previous[i]);
      next = static_cast<T>(static_cast<int32_t>(previous[i]) +
                            static_cast<int32_t>(static_cast<float>(diff) / static_cast<float>(factor)));
    } else {
      const int64_t diff = static_cast<int64_t>(in[i]) - static_cast<int64_t>(previous[i]);
      next = static_cast<T>(static_cast<int64_t>(previous[i]) + TruncatingDivide<T>(diff, factor));
    }
    running[i] = next;
    out[i] = next;
  }
}

}  // namespace KelvoFilterDetail

// Running average: running += (in - running) / factor, the first frame after
// construction or Reset starting it.
template <typename T>
class TRecursiveFilter {
public:
  // The factor is at least 1; a smaller one is taken as 1.
  TRecursiveFilter(int pixels, int factor)
      : m_running(pixels > 0 ? static_cast<size_t>(pixels) : 0), mi_pixels(pixels > 0 ? pixels : 0),
        mi_factor(factor < 1 ? 1 : factor) {}

  void Reset() { mb_firstFrame = true; }

  void DoRecursiveFilter(T* in, T* out) {
    if (in == nullptr) {
      return;
    }
    if (out == nullptr) {
      out = in;
    }
    T* running = m_running.data();
    const int n = mi_pixels;
    // An empty image has no running array (its data pointer may be null).
    if (n == 0) {
      return;
    }
    if (mb_firstFrame) {
      std::memcpy(running, in, sizeof(T) * static_cast<size_t>(n));
      if (out != in) {
        std::memcpy(out, in, sizeof(T) * static_cast<size_t>(n));
      }
      mb_firstFrame = false;
      return;
    }
    KelvoFilterDetail::RecursiveStep<T>(in, running, running, out, n, mi_factor);
  }

private:
  std::vector<T> m_running;
  int mi_pixels;
  int mi_factor;
  bool mb_firstFrame = true;
};

// Every frame-count-th input (which is expected to hold the sum of that many
// frames) is divided by the frame count; the inputs between produce nothing.
template <typename T>
class TFrameAverageFilter {
public:
  TFrameAverageFilter(int pixels, int frames) : mi_pixels(pixels > 0 ? pixels : 0), mi_frames(frames) {}

  void DoFrameAverageFilter(T* in, T* out) { DoFrameAverageFilter(in, out, 1); }

  // Counts inputs at once, the last of which is in. When the count
  // reaches the frame count, once or several times, the input is divided
  // once: the sum in it is divided, never the average again.
  void DoFrameAverageFilter(T* in, T* out, uint64_t inputs) {
    if (in == nullptr || inputs == 0) {
      return;
    }
    if (out == nullptr) {
      out = in;
    }
    if (!Reached(inputs)) {
      return;
    }
    const int32_t frames = mi_frames;
    if constexpr (sizeof(T) <= 2) {
      const float f = static_cast<float>(frames);
      int i = 0;
      if constexpr (std::is_same_v<T, uint16_t>) {
        using TAverage = int (*)(const T*, T*, int, float);
        const TAverage average = KelvoUtility::WidestKernel<TAverage>(
            {{KelvoUtility::TVectorLevel::Avx512, KelvoFilterDetail::FrameAverageAvx512},
             {KelvoUtility::TVectorLevel::Avx2, KelvoFilterDetail::FrameAverageAvx2}});
        if (average != nullptr) {
          i = average(in, out, mi_pixels, f);
        }
      }
      for (; i < mi_pixels; ++i) {
        out[i] = static_cast<T>(static_cast<int32_t>(static_cast<float>(in[i]) / f));
      }
    } else {
      for (int i = 0; i < mi_pixels; ++i) {
        out[i] = static_cast<T>(KelvoFilterDetail::TruncatingDivide<T>(static_cast<int64_t>(in[i]), frames));
      }
    }
  }

  // The same over sums kept wider than the pixels: a slot in which the
  // camera sums frames wraps in its pixel width long before 64 bits do. When
  // the count reaches the frame count each sum becomes its quotient, and out
  // gets it in the pixel width; otherwise nothing changes. The quotient of a
  // sum inside the pixel range is the one the form above gives.
  void DoFrameAverageFilter(uint64_t* sum, T* out, uint64_t inputs) {
    if (out == nullptr || !Reached(inputs)) {
      return;
    }
    const auto frames = static_cast<uint64_t>(mi_frames);
    for (int i = 0; i < mi_pixels; ++i) {
      sum[i] /= frames;
      out[i] = static_cast<T>(sum[i]);
    }
  }

private:
  // Counts inputs; true when the count reached the frame count, once or
  // several times. A frame count below 1 is never reached.
  bool Reached(uint64_t inputs) {
    if (inputs == 0 || mi_frames < 1) {
      return false;
    }
    const uint64_t seen = static_cast<uint64_t>(mi_seen) + inputs;
    mi_seen = static_cast<int>(seen % static_cast<uint64_t>(mi_frames));
    return seen >= static_cast<uint64_t>(mi_frames);
  }

  int mi_pixels;
  int mi_frames;
  int mi_seen = 0;
};

// Counts to electrons or photons, in place.
template <typename T>
class TCountConvertFilter {
public:
  void DoElectronCountConvert(T* data, float sensitivity, int32_t baseline, int32_t emGain, int32_t pixels,
                              int32_t accumulations) {
    DoElectronCountConvert(data, data, sensitivity, baseline, emGain, pixels, accumulations);
  }

  void DoPhotonCountConvert(T* data, float sensitivity, int32_t baseline, int32_t emGain, float qe, int32_t pixels,
                            int32_t accumulations) {
    DoPhotonCountConvert(data, data, sensitivity, baseline, emGain, qe, pixels, accumulations);
  }

  // The same from in to out (which may be in); settings that convert nothing
  // leave out a copy of in.
  void DoElectronCountConvert(const T* in, T* out, float sensitivity, int32_t baseline, int32_t emGain,
                              int32_t pixels, int32_t accumulations) {
    if (in == nullptr || out == nullptr) {
      return;
    }
    if (emGain <= 0) {
      Copy(in, out, pixels);
      return;
    }
    ConvertImage(in, out, sensitivity, Offset(baseline, accumulations), static_cast<float>(emGain), pixels);
  }

  void DoPhotonCountConvert(const T* in, T* out, float sensitivity, int32_t baseline, int32_t emGain, float qe,
                            int32_t pixels, int32_t accumulations) {
    if (in == nullptr || out == nullptr) {
      return;
    }
    if (!(qe > 0.0f) || emGain < 1) {
      Copy(in, out, pixels);
      return;
    }
    ConvertImage(in, out, sensitivity, Offset(baseline, accumulations), static_cast<float>(emGain) * qe, pixels);
  }

private:
  static void Copy(const T* in, T* out, int32_t pixels) {
    if (in != out && pixels > 0) {
      std::memmove(out, in, sizeof(T) * static_cast<size_t>(pixels));
    }
  }

  // 16-bit and signed 32-bit pixels: with vector registers the arithmetic
  // runs in whole vectors; a vector that holds a value outside the 32-bit
  // range, and the tail, go through the plain conversion. Without, a large
  // 16-bit image is converted through a table of every value's result, made
  // with the same arithmetic.
  void ConvertImage(const T* in, T* out, float sensitivity, float offset, float divisor, int32_t pixels) {
    if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, int32_t>) {
      using TConvert = int (*)(const T*, T*, int, float, float, float);
      const TConvert convert = KelvoUtility::WidestKernel<TConvert>(
          {{KelvoUtility::TVectorLevel::Avx512, KelvoFilterDetail::CountConvertAvx512},
           {KelvoUtility::TVectorLevel::Avx2, KelvoFilterDetail::CountConvertAvx2}});
      if (convert != nullptr) {
        // The plain conversion's blocks give each value the same result as
        // the kernels, so it may take any span.
        constexpr int32_t kSpan = 32;
        int32_t done = 0;
        while (done < pixels) {
          done += convert(in + done, out + done, pixels - done, offset, sensitivity, divisor);
          const int32_t rest = std::min(kSpan, pixels - done);
          Convert(in + done, out + done, sensitivity, offset, divisor, rest);
          done += rest;
        }
        return;
      }
    }
    if constexpr (std::is_same_v<T, uint16_t>) {
      constexpr int32_t kValues = 65536;
      if (pixels >= 4 * kValues) {
        m_table.resize(kValues);
        for (int32_t v = 0; v < kValues; ++v) m_table[static_cast<size_t>(v)] = static_cast<T>(v);
        Convert(m_table.data(), m_table.data(), sensitivity, offset, divisor, kValues);
        LookUp(in, out, m_table.data(), pixels);
        return;
      }
    }
    Convert(in, out, sensitivity, offset, divisor, pixels);
  }

  // Four pixels are read and written as one 64-bit word: a quarter of the
  // pixel loads and stores, which bound the pixel-by-pixel loop.
  static void LookUp(const T* in, T* out, const T* __restrict table, int32_t pixels) {
    int32_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
      uint64_t word;
      std::memcpy(&word, in + i, sizeof word);
      uint64_t result = 0;
      for (int lane = 0; lane < 4; ++lane) {
        result |= static_cast<uint64_t>(table[(word >> (16 * lane)) & 0xFFFFu]) << (16 * lane);
      }
      std::memcpy(out + i, &result, sizeof result);
    }
    for (; i < pixels; ++i) out[i] = table[static_cast<std::make_unsigned_t<T>>(in[i])];
  }

  static float Offset(int32_t baseline, int32_t accumulations) {
    // The product is taken as 32-bit integers wrap, without overflowing.
    return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(accumulations) * static_cast<uint32_t>(baseline)));
  }

  // floor(value + 0.5) of ((v - offset) * sensitivity) / divisor, evaluated in
  // single precision; a negative result keeps its two's-complement low bits.
  // Results beyond the 64-bit range saturate instead of converting out of range.
  //
  // Block by block: the values first, then, when all of them lie inside the
  // 32-bit range (the usual case), the rounding in integer arithmetic; else
  // the block is rounded value by value in double precision.
  static void Convert(const T* in, T* out, float sensitivity, float offset, float divisor, int32_t pixels) {
    constexpr int32_t kBlock = 1024;
    float value[kBlock];
    for (int32_t start = 0; start < pixels; start += kBlock) {
      const int32_t n = std::min(kBlock, pixels - start);
      int outside = 0;
      {
        // in may be out: the block is read whole before it is written.
        const T* __restrict s = in + start;
        for (int32_t i = 0; i < n; ++i) {
          const float v = ((static_cast<float>(s[i]) - offset) * sensitivity) / divisor;
          value[i] = v;
          outside |= !(std::fabs(v) < 2147483648.0f);
        }
      }
      T* __restrict d = out + start;
      if (outside == 0) {
        for (int32_t i = 0; i < n; ++i) d[i] = static_cast<T>(RoundHalfUp32(value[i]));
      } else {
        for (int32_t i = 0; i < n; ++i) d[i] = static_cast<T>(RoundHalfUp64(value[i]));
      }
    }
  }

  // floor(v + 0.5) for |v| < 2^31: with t = v truncated, v - t is exact, and
  // the result is t, one more when the fraction is at least 0.5, one less when
  // it is below -0.5.
  static int32_t RoundHalfUp32(float v) {
    const int32_t t = static_cast<int32_t>(v);
    const float fraction = v - static_cast<float>(t);
    return t + static_cast<int32_t>(fraction >= 0.5f) - static_cast<int32_t>(fraction < -0.5f);
  }

  static int64_t RoundHalfUp64(float v) {
    double rounded = std::floor(static_cast<double>(v) + 0.5);
    if (!(rounded > -9.2e18)) {
      rounded = std::isnan(rounded) ? 0.0 : -9.2e18;
    } else if (rounded > 9.2e18) {
      rounded = 9.2e18;
    }
    return static_cast<int64_t>(rounded);
  }

  std::vector<T> m_table;
};

#endif
