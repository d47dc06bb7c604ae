// Post-processing of caller buffers: count conversion, noise filter and
// photon counting over a series of images, always into a separate output.
#ifndef KELVO_POST_PROCESS_H
#define KELVO_POST_PROCESS_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "AveragingFilters.h"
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
  static void Clear(T* out, int32_t outSize) { std::fill(out, out + outSize, T(0)); }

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
  Clear(out, outSize);
  std::copy(in, in + values, out);
  // With no images the image size is not bounded by the buffers: it is only
  // used, as a 32-bit count, once an image shows that it fits.
  const int64_t imageValues = static_cast<int64_t>(height) * width;
  const int32_t perImage = images > 0 ? static_cast<int32_t>(imageValues) : 0;
  for (int32_t i = 0; i < images; ++i) {
    T* image = out + static_cast<int64_t>(i) * perImage;
    if (mode == 1) {
      m_convert.DoElectronCountConvert(image, sensitivity, baseline, emGain, perImage, 1);
    } else if (mode == 2) {
      m_convert.DoPhotonCountConvert(image, sensitivity, baseline, emGain, qe, perImage, 1);
    } else {
      return -1;
    }
  }
  return mode == 1 || mode == 2 ? 0 : -1;
}

template <typename T>
int32_t TPostProcess<T>::PostProcessNoiseFilter(const T* in, T* out, int32_t outSize, int32_t baseline,
                                                int32_t mode, float threshold, int32_t height, int32_t width) {
  const int64_t values = Values(1, height, width);
  if (in == nullptr || out == nullptr || values < 0 || outSize < values) {
    return -1;
  }
  Clear(out, outSize);
  // With a separate output the input is only read.
  m_noise.DoNoiseReductionFilter(const_cast<T*>(in), out, width, height, threshold, baseline, mode);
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
  Clear(out, outSize);
  T* target = out;
  for (int64_t first = 0; first < images; first += groupSize) {
    const int64_t last = std::min<int64_t>(images, first + groupSize);
    for (int64_t i = first; i < last; ++i) {
      const T* image = in + static_cast<int64_t>(i) * perImage;
      for (int64_t p = 0; p < perImage; ++p) {
        const float v = static_cast<float>(image[p]);
        if (lower < v && v < upper) {
          target[p] = static_cast<T>(target[p] + 1);
        }
      }
    }
    if (groupSize > 1) {
      target += perImage;
    }
  }
  return 0;
}

#endif
