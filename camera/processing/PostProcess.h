// Post-processing of caller buffers: count conversion, noise filter and
// photon counting over a series of images, always into a separate output.
#ifndef KELVO_POST_PROCESS_H
#define KELVO_POST_PROCESS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "AveragingFilters.h"
#include "FilterKernels.h"
#include "KelvoCpu.h"
#include "NoiseReductionFilter.h"

template <typename T>
class TPostProcess {
public:
  // Each returns 0, or -1 for a count-convert mode other than 1 and 2, and
  // for buffers that are missing or do not hold the images (the output size
  // counts values, not bytes).
  int32_t PostProcessCountConvert(const T* in, T* out, int32_t outSize, int32_t images, int32_t baseline,
                                  int32_t mode, int32_t emGain, float qe, float sensitivity, int32_t height,
                                  int32_t width);
  int32_t PostProcessNoiseFilter(const T* in, T* out, int32_t outSize, int32_t baseline, int32_t mode,
                                 float threshold, int32_t height, int32_t width);
  int32_t PostProcessPhotonCounting(const T* in, T* out, int32_t outSize, int32_t images, int32_t groupSize,
                                    int32_t thresholdCount, const float* thresholds, int32_t height, int32_t width);
  // The running average of a series of images of `pixels` values each, one
  // output image per input: the first starts the average. The factor is at
  // least 1; the caller sizes the buffers.
  static void RecursiveAverage(const T* in, T* out, int32_t images, int32_t pixels, int32_t factor);

private:
  // Values of images x height x width, or -1 when a count is negative or the
  // product does not fit the interface's 32-bit sizes.
  static int64_t Values(int64_t images, int64_t height, int64_t width) {
    if (images < 0 || height < 0 || width < 0) {
      return -1;
    }
    if (images == 0 || height == 0 || width == 0) {
      return 0;
    }
    // Each factor is below 2^31: once the first product is in the 32-bit
    // range the second cannot overflow 64 bits.
    const int64_t rows = images * height;
    if (rows > INT32_MAX) {
      return -1;
    }
    const int64_t v = rows * width;
    return v > INT32_MAX ? -1 : v;
  }
  // Moves in over out (which may be in or overlap it).
  static void Move(const T* in, T* out, int64_t values) {
    if (in != out && values > 0) {
      std::memmove(out, in, sizeof(T) * static_cast<size_t>(values));
    }
  }
  // Adds to counts[i] the images j < `images` (at image + j * stride) for
  // which lower < (float) value < upper; the vector kernel, where there is
  // one, does the pixels it can.
  using TCountBetween = int (*)(const T*, int64_t, int, int32_t*, int, float, float);
  static void CountBetween(TCountBetween kernel, const T* image, int64_t stride, int images, int32_t* counts, int n,
                           float lower, float upper);

  TNoiseReductionFilter<T> m_noise;
  TCountConvertFilter<T> m_convert;
};

// The buffers hold `images` separate images; each is converted with the
// baseline subtracted once.
template <typename T>
int32_t TPostProcess<T>::PostProcessCountConvert(const T* in, T* out, int32_t outSize, int32_t images,
                                                 int32_t baseline, int32_t mode, int32_t emGain, float qe,
                                                 float sensitivity, int32_t height, int32_t width) {
  const int64_t values = Values(images, height, width);
  if (in == nullptr || out == nullptr || values < 0 || outSize < values) {
    return -1;
  }
  // Every value beyond the images is cleared; out may be in, so only after
  // the images are written.
  const auto clearBeyond = [&] { std::fill(out + values, out + outSize, T(0)); };
  if (mode != 1 && mode != 2) {
    // No conversion: the plain copy of the input.
    Move(in, out, values);
    clearBeyond();
    return -1;
  }
  // With no images the image size is not bounded by the buffers: it is only
  // used, as a 32-bit count, once an image shows that it fits.
  const int64_t imageValues = static_cast<int64_t>(height) * width;
  const int32_t perImage = images > 0 ? static_cast<int32_t>(imageValues) : 0;
  for (int32_t i = 0; i < images; ++i) {
    const int64_t at = static_cast<int64_t>(i) * perImage;
    if (mode == 1) {
      m_convert.DoElectronCountConvert(in + at, out + at, sensitivity, baseline, emGain, perImage, 1);
    } else {
      m_convert.DoPhotonCountConvert(in + at, out + at, sensitivity, baseline, emGain, qe, perImage, 1);
    }
  }
  clearBeyond();
  return 0;
}

template <typename T>
int32_t TPostProcess<T>::PostProcessNoiseFilter(const T* in, T* out, int32_t outSize, int32_t baseline,
                                                int32_t mode, float threshold, int32_t height, int32_t width) {
  const int64_t values = Values(1, height, width);
  if (in == nullptr || out == nullptr || values < 0 || outSize < values) {
    return -1;
  }
  // With a separate output the input is only read; the filter writes every
  // value of the image, and out may be in, so the rest is cleared after.
  m_noise.DoNoiseReductionFilter(const_cast<T*>(in), out, width, height, threshold, baseline, mode);
  std::fill(out + values, out + outSize, T(0));
  return 0;
}

// Counts, per pixel, the images whose value lies strictly between the two
// thresholds; each group of groupSize images fills one output image (a group
// size of 1 counts every image into the first).
template <typename T>
int32_t TPostProcess<T>::PostProcessPhotonCounting(const T* in, T* out, int32_t outSize, int32_t images,
                                                   int32_t groupSize, int32_t, const float* thresholds,
                                                   int32_t height, int32_t width) {
  const int64_t values = Values(images, height, width);
  if (in == nullptr || out == nullptr || thresholds == nullptr || values < 0 || groupSize < 1) {
    return -1;
  }
  const int64_t perImage = static_cast<int64_t>(height) * width;
  const int64_t outputImages =
      groupSize > 1 ? (static_cast<int64_t>(images) + groupSize - 1) / groupSize : (images > 0 ? 1 : 0);
  if (outSize < outputImages * perImage) {
    return -1;
  }
  const float lower = thresholds[0], upper = thresholds[1];
  // Block by block of pixels, the counts of a group gather in a small array
  // and are written once its images are read: the inputs stream past once
  // and out may be in (an output image is never an input image still to be
  // read).
  constexpr int64_t kBlock = 4096, kImagesAtOnce = 4;
  int32_t counts[kBlock];
  // Signed 32-bit pixels have vector kernels, chosen once for every block.
  TCountBetween kernel = nullptr;
  if constexpr (std::is_same_v<T, int32_t>) {
    kernel = KelvoUtility::WidestKernel<TCountBetween>(
        {{KelvoUtility::TVectorLevel::Avx512, KelvoFilterDetail::CountBetweenAvx512},
         {KelvoUtility::TVectorLevel::Avx2, KelvoFilterDetail::CountBetweenAvx2}});
  }
  const int64_t perGroup = groupSize > 1 ? groupSize : images;
  T* target = out;
  for (int64_t first = 0; first < images; first += perGroup, target += perImage) {
    const int64_t last = std::min<int64_t>(images, first + perGroup);
    for (int64_t start = 0; start < perImage; start += kBlock) {
      const int n = static_cast<int>(std::min(kBlock, perImage - start));
      std::fill(counts, counts + n, 0);
      for (int64_t i = first; i < last; i += kImagesAtOnce) {
        const int together = static_cast<int>(std::min(kImagesAtOnce, last - i));
        CountBetween(kernel, in + i * perImage + start, perImage, together, counts, n, lower, upper);
      }
      // Counts keep the low bits of the pixel width.
      for (int k = 0; k < n; ++k) target[start + k] = static_cast<T>(counts[k]);
    }
  }
  std::fill(out + outputImages * perImage, out + outSize, T(0));
  return 0;
}

template <typename T>
void TPostProcess<T>::CountBetween(TCountBetween kernel, const T* image, int64_t stride, int images, int32_t* counts,
                                   int n, float lower, float upper) {
  int i = kernel != nullptr ? kernel(image, stride, images, counts, n, lower, upper) : 0;
  for (; i < n; ++i) {
    for (int j = 0; j < images; ++j) {
      const float v = static_cast<float>(image[j * stride + i]);
      counts[i] += (lower < v && v < upper) ? 1 : 0;
    }
  }
}

template <typename T>
void TPostProcess<T>::RecursiveAverage(const T* in, T* out, int32_t images, int32_t pixels, int32_t factor) {
  if (images <= 0 || pixels <= 0) {
    return;
  }
  Move(in, out, pixels);
  // The average after each image is that image's output.
  for (int32_t i = 1; i < images; ++i) {
    const int64_t at = static_cast<int64_t>(i) * pixels;
    KelvoFilterDetail::RecursiveStep<T>(in + at, out + at - pixels, out + at, out + at, pixels, factor);
  }
}

#endif
