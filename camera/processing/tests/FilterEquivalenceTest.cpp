// The optimised filters against their plain per-pixel forms written from the
// rules (ReferenceFilters.h) on random images: every output value and every
// estimate must match bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "AveragingFilters.h"
#include "KelvoCpu.h"
#include "NoiseReductionFilter.h"
#include "PostProcess.h"
#include "ReferenceFilters.h"

namespace {

// Values drawn from a few ranges: narrow (many equal values), noise with
// sparse hot pixels, the whole range of the type, and (kind 3) one level
// per image with a step of at most 1 either way: between two images the
// differences lie around 2^24 or 2^25 on both sides, or reach from one end
// of the 32-bit range to the other, where taken in 32 bits they wrap to a
// few steps; twice 2^30 is a noise level at the end of the range.
template <typename T>
std::vector<T> RandomImage(std::mt19937& rng, size_t pixels, int kind) {
  const uint32_t levels[] = {0, 1u << 24, 1u << 25, 1u << 30, 0x7FFFFFFFu, 0x80000000u};
  const uint32_t level = levels[rng() % 6];
  std::vector<T> v(pixels);
  for (T& x : v) {
    switch (kind) {
      case 0: x = static_cast<T>(100 + rng() % 4); break;
      case 1: x = static_cast<T>(500 + rng() % 60 + (rng() % 50 == 0 ? 3000 : 0)); break;
      case 3: x = static_cast<T>(level + rng() % 3 - 1); break;
      default: x = static_cast<T>(rng()); break;
    }
  }
  return v;
}

// The plain filter's result is made once per case and every kernel level
// given must match it.
template <typename T>
void CheckNoiseFilter(std::mt19937& rng, int w, int h, const std::vector<KelvoUtility::TVectorLevel>& levels) {
  const float thresholds[] = {0.0f, 1.0f, 2.0f, 3.5f, 20.0f, 1e30f, std::numeric_limits<float>::infinity(),
                              std::nanf("")};
  const int baselines[] = {0, 5, 520, -7};
  for (int kind = 0; kind < 4; ++kind) {
    const std::vector<T> image = RandomImage<T>(rng, static_cast<size_t>(w) * h, kind);
    for (int mode = 0; mode <= 5; ++mode) {
      for (float t : thresholds) {
        const int baseline = baselines[rng() % 4];
        for (bool inPlace : {true, false}) {
          std::vector<T> expected = image, expectedOut(image.size(), T(7));
          FilterReference::TNoiseReductionFilter<T> reference;
          reference.DoNoiseReductionFilter(expected.data(), inPlace ? nullptr : expectedOut.data(), w, h, t, baseline,
                                           mode);
          const float e = reference.GetImageNoise();
          for (KelvoUtility::TVectorLevel level : levels) {
            KelvoUtility::TVectorLevelCap cap(level);
            std::vector<T> actual = image, actualOut(image.size(), T(7));
            TNoiseReductionFilter<T> filter;
            filter.DoNoiseReductionFilter(actual.data(), inPlace ? nullptr : actualOut.data(), w, h, t, baseline,
                                          mode);
            const auto what = [&] {
              return ::testing::Message() << w << "x" << h << " kind " << kind << " mode " << mode << " threshold "
                                          << t << " baseline " << baseline << (inPlace ? " in place" : " separate")
                                          << " vector level " << static_cast<int>(level);
            };
            ASSERT_EQ(actual, expected) << what();
            ASSERT_EQ(actualOut, expectedOut) << what();
            const float a = filter.GetImageNoise();
            ASSERT_TRUE(a == e || (std::isnan(a) && std::isnan(e))) << what();
          }
        }
      }
    }
  }
}

// The filter works on a copy that starts one pixel past an aligned
// allocation and is followed by guard pixels it must leave alone.
template <typename T>
void CheckCountConvert(std::mt19937& rng, size_t pixels) {
  struct Setting {
    float sensitivity;
    int32_t baseline, emGain, accumulations;
    float qe;
  } settings[] = {
      {1.0f, 0, 1, 1, 1.0f},        {0.37f, 100, 3, 2, 0.8f},         {2.5f, 500, 1, 1, 0.3f},
      {4.1f, -20, 7, 3, 55.0f},     {3e4f, 0, 1, 1, 1.0f},            {1e30f, 0, 1, 1, 1.0f},
      {-1.5f, 60000, 2, 1, 1.5f},   {std::nanf(""), 0, 1, 1, 1.0f},   {0.5f, 1 << 30, 1, 4, 1.0f},
      {std::numeric_limits<float>::infinity(), 10, 1, 1, 2.0f},
      // Values of one vector on both sides of the 32-bit range.
      {4e4f, 0, 1, 1, 1.0f},        {-4e4f, 7, 1, 1, 1.0f},
  };
  constexpr size_t kGuard = 40;
  const T guard = static_cast<T>(0x5A5A);
  for (int kind = 0; kind < 3; ++kind) {
    const std::vector<T> image = RandomImage<T>(rng, pixels, kind);
    for (const Setting& s : settings) {
      for (bool photons : {false, true}) {
        FilterReference::TCountConvertFilter<T> reference;
        TCountConvertFilter<T> filter;
        const int32_t n = static_cast<int32_t>(pixels);
        std::vector<T> expected = image;
        std::vector<T> padded(1 + pixels + kGuard, guard);
        std::copy(image.begin(), image.end(), padded.begin() + 1);
        if (photons) {
          reference.DoPhotonCountConvert(expected.data(), s.sensitivity, s.baseline, s.emGain, s.qe, n,
                                         s.accumulations);
          filter.DoPhotonCountConvert(padded.data() + 1, s.sensitivity, s.baseline, s.emGain, s.qe, n,
                                      s.accumulations);
        } else {
          reference.DoElectronCountConvert(expected.data(), s.sensitivity, s.baseline, s.emGain, n, s.accumulations);
          filter.DoElectronCountConvert(padded.data() + 1, s.sensitivity, s.baseline, s.emGain, n, s.accumulations);
        }
        const auto what = [&] {
          return ::testing::Message() << (photons ? "photons " : "electrons ") << pixels << " kind " << kind
                                      << " sensitivity " << s.sensitivity;
        };
        ASSERT_EQ(std::vector<T>(padded.begin() + 1, padded.begin() + 1 + n), expected) << what();
        ASSERT_EQ(padded.front(), guard) << what();
        ASSERT_EQ(std::vector<T>(padded.end() - kGuard, padded.end()), std::vector<T>(kGuard, guard)) << what();
      }
    }
  }
}

// The vector levels the processor runs, widest first, down to the portable
// loops.
std::vector<KelvoUtility::TVectorLevel> EveryVectorLevel() {
  std::vector<KelvoUtility::TVectorLevel> levels;
  for (int l = static_cast<int>(KelvoUtility::DetectedVectorLevel()); l >= 0; --l) {
    levels.push_back(static_cast<KelvoUtility::TVectorLevel>(l));
  }
  return levels;
}

template <typename T>
void CheckAveraging(std::mt19937& rng, int pixels) {
  const size_t n = static_cast<size_t>(pixels);
  for (int kind = 0; kind < 4; ++kind) {
    std::vector<std::vector<T>> frames;
    for (int f = 0; f < 7; ++f) frames.push_back(RandomImage<T>(rng, n, f % 2 == 0 || kind == 3 ? kind : 2));
    for (bool inPlace : {true, false}) {
      // A factor below 1 counts as 1; factors around 2^24 and the largest.
      for (int factor : {1, 2, 3, 4, 7, 1000, 0, (1 << 24) - 1, 1 << 24, std::numeric_limits<int>::max()}) {
        FilterReference::TRecursiveFilter<T> reference(pixels, factor);
        TRecursiveFilter<T> filter(pixels, factor);
        for (size_t f = 0; f < frames.size(); ++f) {
          if (f == 4) {
            reference.Reset();
            filter.Reset();
          }
          std::vector<T> expected = frames[f], actual = frames[f];
          std::vector<T> expectedOut(n, T(9)), actualOut(n, T(9));
          reference.DoRecursiveFilter(expected.data(), inPlace ? nullptr : expectedOut.data());
          filter.DoRecursiveFilter(actual.data(), inPlace ? nullptr : actualOut.data());
          ASSERT_EQ(actual, expected) << "recursive " << pixels << " kind " << kind << " factor " << factor
                                      << " frame " << f;
          ASSERT_EQ(actualOut, expectedOut) << "recursive " << pixels << " kind " << kind << " factor " << factor
                                            << " frame " << f;
        }
      }
      // A frame count that is never reached writes nothing.
      for (int count : {1, 2, 3, 0, -2}) {
        FilterReference::TFrameAverageFilter<T> reference(pixels, count);
        TFrameAverageFilter<T> filter(pixels, count);
        for (size_t f = 0; f < frames.size(); ++f) {
          std::vector<T> expected = frames[f], actual = frames[f];
          std::vector<T> expectedOut(n, T(9)), actualOut(n, T(9));
          reference.DoFrameAverageFilter(expected.data(), inPlace ? nullptr : expectedOut.data());
          filter.DoFrameAverageFilter(actual.data(), inPlace ? nullptr : actualOut.data());
          ASSERT_EQ(actual, expected) << "frame average " << pixels << " kind " << kind << " count " << count;
          ASSERT_EQ(actualOut, expectedOut) << "frame average " << pixels << " kind " << kind << " count " << count;
        }
      }
    }
  }
}

}  // namespace

TEST(FilterEquivalence, AveragingMatchesThePlainFiltersOnRandomFrames) {
  std::mt19937 rng(7);
  for (KelvoUtility::TVectorLevel level : EveryVectorLevel()) {
    KelvoUtility::TVectorLevelCap cap(level);
    SCOPED_TRACE(::testing::Message() << "vector level " << static_cast<int>(level));
    // Around the vector widths (4, 8 and 16 pixels, and a vector of each
    // after the widest).
    for (int pixels : {1, 7, 8, 9, 15, 17, 28, 33, 1025}) {
      CheckAveraging<uint16_t>(rng, pixels);
      CheckAveraging<uint32_t>(rng, pixels);
      CheckAveraging<int32_t>(rng, pixels);
    }
  }
}

TEST(FilterEquivalence, NoiseFilterMatchesThePlainFilterOnRandomImages) {
  std::mt19937 rng(2024);
  // Sizes around the clipped edge windows, the vector widths (rows of 16
  // and 32 pixels in the AVX2 kernel, 32 and 64 in the AVX-512 one, each
  // stopping one vector and a pixel short of the row's end) and the test
  // region of the estimate (50, 53 when odd).
  const int sizes[][2] = {{2, 2},   {3, 2},   {2, 5},   {3, 3},   {5, 4},   {9, 7},    {17, 3},  {18, 4},
                          {19, 5},  {33, 12}, {34, 6},  {35, 5},  {50, 50}, {53, 57},  {64, 61}, {66, 5},
                          {67, 4},  {100, 9}, {129, 6}, {40, 1}, {40, 2}};
  // Every kernel level the processor runs, down to the plain row pass (which
  // uses nothing beyond the baseline). 16-bit pixels, and signed 32-bit ones
  // in the median mode with a computed level, have vector kernels; unsigned
  // 32-bit pixels go the plain way at the widest and the lowest level.
  const std::vector<KelvoUtility::TVectorLevel> levels = EveryVectorLevel();
  std::vector<KelvoUtility::TVectorLevel> ends = {levels.front()};
  if (levels.back() != levels.front()) ends.push_back(levels.back());
  for (const auto& s : sizes) {
    CheckNoiseFilter<uint16_t>(rng, s[0], s[1], levels);
    CheckNoiseFilter<int32_t>(rng, s[0], s[1], levels);
    CheckNoiseFilter<uint32_t>(rng, s[0], s[1], ends);
  }
  // Rows whose interior ends in every length of a short last vector: the
  // AVX-512 kernels finish each row with one vector of fewer lanes (32
  // 16-bit or 16 32-bit pixels), the AVX2 16-bit one with a vector of 16
  // that overlaps the one before (in place, its overlapped pixels keep
  // their new values and carry the last of them on).
  for (int w = 3; w <= 67; ++w) {
    CheckNoiseFilter<uint16_t>(rng, w, 3, levels);
    if (w <= 35) CheckNoiseFilter<int32_t>(rng, w, 3, levels);
  }
}

TEST(FilterEquivalence, CountConversionMatchesThePlainFilter) {
  std::mt19937 rng(99);
  for (KelvoUtility::TVectorLevel level : EveryVectorLevel()) {
    KelvoUtility::TVectorLevelCap cap(level);
    SCOPED_TRACE(::testing::Message() << "vector level " << static_cast<int>(level));
    // Around the vector widths (16 and 32 pixels) and the block size.
    for (size_t pixels : {1u, 7u, 15u, 16u, 17u, 31u, 33u, 65u, 1023u, 1025u, 3000u}) {
      CheckCountConvert<uint16_t>(rng, pixels);
      CheckCountConvert<uint32_t>(rng, pixels);
      CheckCountConvert<int32_t>(rng, pixels);
    }
    // Large enough for the 16-bit value table.
    CheckCountConvert<uint16_t>(rng, 4 * 65536 + 5);
  }
}

TEST(FilterEquivalence, CountConversionOfEveryIntegerAndHalfMatches) {
  // Every 16-bit value with scales that put results on and around halves.
  std::vector<uint16_t> all(65536);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint16_t>(i);
  for (KelvoUtility::TVectorLevel level : EveryVectorLevel()) {
    KelvoUtility::TVectorLevelCap cap(level);
    for (float sensitivity : {0.5f, 0.25f, 1.0f / 3.0f, 0.1f, 7.0f, 65536.0f, 40000.0f}) {
      for (int32_t baseline : {32768, 0, 65535}) {
        std::vector<uint16_t> expected = all, actual = all;
        FilterReference::TCountConvertFilter<uint16_t>().DoElectronCountConvert(expected.data(), sensitivity,
                                                                                baseline, 1, 65536, 1);
        TCountConvertFilter<uint16_t>().DoElectronCountConvert(actual.data(), sensitivity, baseline, 1, 65536, 1);
        ASSERT_EQ(actual, expected) << "level " << static_cast<int>(level) << " sensitivity " << sensitivity
                                    << " baseline " << baseline;
      }
    }
  }
}

TEST(FilterEquivalence, PhotonCountingOfASeriesMatchesThePlainCount) {
  std::mt19937 rng(5);
  constexpr int kImages = 9;
  const float nan = std::nanf("");
  const float thresholds[][2] = {{520.0f, 4000.0f}, {-3e9f, 3e9f}, {0.0f, 2147483520.0f}, {nan, 4000.0f}};
  for (KelvoUtility::TVectorLevel level : EveryVectorLevel()) {
    KelvoUtility::TVectorLevelCap cap(level);
    SCOPED_TRACE(::testing::Message() << "vector level " << static_cast<int>(level));
    // Around the vector widths (8 and 16 pixels) and the pixel block (4096);
    // groups of 1 (all into one), 3 and 9 images, read up to four at once.
    for (int pixels : {1, 7, 15, 17, 33, 4097}) {
      for (int kind = 1; kind < 3; ++kind) {
        const std::vector<int32_t> images = RandomImage<int32_t>(rng, static_cast<size_t>(pixels) * kImages, kind);
        for (const auto& t : thresholds) {
          for (int group : {1, 3, kImages}) {
            const std::vector<int32_t> expected =
                FilterReference::PhotonCounts(images.data(), kImages, group, pixels, t[0], t[1]);
            std::vector<int32_t> actual(expected.size(), -1);
            ASSERT_EQ(TPostProcess<int32_t>().PostProcessPhotonCounting(images.data(), actual.data(),
                                                                         static_cast<int32_t>(actual.size()),
                                                                         kImages, group, 2, t, 1, pixels),
                      0);
            ASSERT_EQ(actual, expected) << pixels << " pixels, kind " << kind << ", between " << t[0] << " and "
                                        << t[1] << ", groups of " << group;
          }
        }
      }
    }
  }
}
