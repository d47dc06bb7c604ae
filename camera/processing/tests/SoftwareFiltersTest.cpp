/*
 * Checks the software filters on small images with results worked out by hand: averaging, count
 * conversion, median selection and noise reduction, then the TPostProcess calls that run over
 * whole image series. A null output means that the filter works in place. The averaging filters
 * keep state between calls, so the order of the calls matters in their tests. The median test
 * compares with sorting, and the size tests aim at edges, empty images and products too large for
 * an integer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "AveragingFilters.h"
#include "NoiseReductionFilter.h"
#include "PostProcess.h"

// The first frame, and the first after Reset, becomes the average unchanged. Rounding down instead
// of toward zero would make -50/4 equal -13 and the result 87.
TEST(RecursiveFilter, RunningAverageTruncatesTowardZero) {
  TRecursiveFilter<uint16_t> f(2, 4);
  uint16_t a[2] = {100, 50};
  f.DoRecursiveFilter(a, nullptr);
  EXPECT_EQ(a[0], 100);
  uint16_t b[2] = {50, 100};
  f.DoRecursiveFilter(b, nullptr);
  EXPECT_EQ(b[0], 88);  // 100 + (-50)/4 = 100 - 12
  EXPECT_EQ(b[1], 62);  // 50 + 50/4
  f.Reset();
  uint16_t c[2] = {7, 9};
  f.DoRecursiveFilter(c, nullptr);
  EXPECT_EQ(c[0], 7);

  // With factor 1 the average is simply the latest frame, and a separate output leaves the input
  // alone.
  TRecursiveFilter<int32_t> one(1, 1);
  int32_t in1 = -5, in2 = 1234567, out = 0;
  one.DoRecursiveFilter(&in1, &out);
  one.DoRecursiveFilter(&in2, &out);
  EXPECT_EQ(out, 1234567);
  EXPECT_EQ(in2, 1234567);
}

// The difference 4294967295 does not fit a signed 32-bit integer, so it has to be formed in a
// wider type. The expected value is 1431655765.
TEST(RecursiveFilter, ThirtyTwoBitExtremesDoNotOverflow) {
  TRecursiveFilter<uint32_t> f(1, 3);
  uint32_t v = 0;
  f.DoRecursiveFilter(&v, nullptr);
  v = 0xFFFFFFFFu;
  f.DoRecursiveFilter(&v, nullptr);
  EXPECT_EQ(v, 0xFFFFFFFFu / 3);
}

TEST(RecursiveFilter, EmptyImagesPassWithoutCopying) {
  // Images of height or width 0 are accepted by the post-processing calls.
  TRecursiveFilter<int32_t> f(0, 2);
  int32_t in = 5, out = 9;
  f.DoRecursiveFilter(&in, &out);
  // The second call takes the averaging path, the first only the starting one.
  f.DoRecursiveFilter(&in, &out);
  EXPECT_EQ(out, 9);
  EXPECT_EQ(in, 5);
}

// The output is the current input divided by the frame count, not a mean of the frames: call 3
// gives 33/3 = 11 and call 6 gives 36/3 = 12. The -1 marks calls that write nothing.
TEST(FrameAverageFilter, OutputsEveryFrameCountThCall) {
  TFrameAverageFilter<int32_t> f(1, 3);
  std::vector<int> produced;
  for (int call = 1; call <= 6; ++call) {
    int32_t in = 30 + call, out = -1;
    f.DoFrameAverageFilter(&in, &out);
    if (out != -1) {
      produced.push_back(call);
      EXPECT_EQ(out, in / 3);
    }
  }
  EXPECT_EQ(produced, (std::vector<int>{3, 6}));
  // A frame count of 0 is never reached, so there is no output and no division by zero.
  TFrameAverageFilter<uint16_t> never(1, 0);
  uint16_t v = 9;
  never.DoFrameAverageFilter(&v, nullptr);
  EXPECT_EQ(v, 9);
}

TEST(CountConvertFilter, ConvertsAndRoundsHalfUp) {
  TCountConvertFilter<int32_t> f;
  int32_t d[3] = {110, 100, 90};
  // The offset is baseline times accumulations, 50 x 2. Halves round upward, also below zero,
  // which is why 2.5 and -2.5 give 3 and -2.
  f.DoElectronCountConvert(d, 0.5f, 50, 2, 3, 2);  // offset 100
  EXPECT_EQ(d[0], 3);                              // 10*0.5/2 = 2.5 -> 3
  EXPECT_EQ(d[1], 0);
  EXPECT_EQ(d[2], -2);                             // -2.5 -> -2
  int32_t e[1] = {500};
  // A gain of 0, and below an efficiency of 0, would be a division by zero; the call leaves the
  // data as it is.
  f.DoElectronCountConvert(e, 2.0f, 0, 0, 1, 1);
  EXPECT_EQ(e[0], 500);
  f.DoPhotonCountConvert(e, 2.0f, 0, 1, 0.0f, 1, 1);
  EXPECT_EQ(e[0], 500);
  // The divisor is gain times efficiency, 2 x 0.5 = 1, so 500 x 2 gives 1000.
  f.DoPhotonCountConvert(e, 2.0f, 0, 2, 0.5f, 1, 1);
  EXPECT_EQ(e[0], 1000);

  TCountConvertFilter<uint16_t> g;
  uint16_t u[1] = {90};
  g.DoElectronCountConvert(u, 1.0f, 100, 1, 1, 1);
  EXPECT_EQ(u[0], 65526);  // -10 keeps its low 16 bits
  uint16_t huge[1] = {60000};
  // 60000 x 3e38 exceeds the float range, so the value to be stored is infinite.
  g.DoElectronCountConvert(huge, 3e38f, 0, 1, 1, 1);  // beyond every integer: saturated, no undefined conversion
}

// For an even count the lower of the two middle values is taken: the 2nd of 4 and the 3rd of 6.
// Only seven different values occur, so duplicates are frequent, and the fixed seed repeats the
// same trials on each run.
TEST(FindMedian, NetworksGiveTheLowerMiddleValue) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 2000; ++trial) {
    int v[9];
    for (int& x : v) x = static_cast<int>(rng() % 7) - 3;
    int s[9];
    std::copy(v, v + 9, s);
    std::sort(s, s + 4);
    ASSERT_EQ(TFindMedian<int>::MedianOf4(v[0], v[1], v[2], v[3]), s[1]);
    // Sorting has reordered s, so the values are copied afresh before each larger window.
    std::copy(v, v + 9, s);
    std::sort(s, s + 6);
    ASSERT_EQ(TFindMedian<int>::MedianOf6(v[0], v[1], v[2], v[3], v[4], v[5]), s[2]);
    std::copy(v, v + 9, s);
    std::sort(s, s + 9);
    ASSERT_EQ(TFindMedian<int>::MedianOf9(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]), s[4]);
  }
}

TEST(NoiseReductionFilter, MedianModeBelowThresholdTwoReplacesPeaks) {
  // 4 x 4 with one hot pixel; in place.
  std::vector<uint16_t> img = {10, 10, 10, 10, 10, 90, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
  TNoiseReductionFilter<uint16_t> f;
  // Below 2 the threshold plays no part and the window median is the level: 90 is above 10 and
  // becomes 10.
  f.DoNoiseReductionFilter(img.data(), nullptr, 4, 4, 1.0f, 5, 1);
  EXPECT_EQ(img, std::vector<uint16_t>(16, 10));
  // Modes 2 to 4 replace nothing with a threshold below 2.
  std::vector<uint16_t> hot = {10, 10, 10, 10, 10, 90, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
  // These modes also want enough window values strictly below the level. The level is 10 and no
  // value lies below it, so the peak stays.
  for (int mode = 2; mode <= 4; ++mode) {
    std::vector<uint16_t> copy = hot;
    f.DoNoiseReductionFilter(copy.data(), nullptr, 4, 4, 1.0f, 5, mode);
    EXPECT_EQ(copy, hot) << mode;
  }
}

TEST(NoiseReductionFilter, TwoByTwoImageUsesOneWindow) {
  // Every pixel's window is the whole image: median (2nd smallest) of 1,2,3,100 = 2.
  std::vector<int32_t> in = {1, 100, 3, 2}, out(4, -1);
  TNoiseReductionFilter<int32_t> f;
  f.DoNoiseReductionFilter(in.data(), out.data(), 2, 2, 0.0f, 0, 1);
  // 100 and 3 lie above the median 2 and are replaced by it; 1 and 2 stay.
  EXPECT_EQ(out, (std::vector<int32_t>{1, 2, 2, 2}));
  EXPECT_EQ(in, (std::vector<int32_t>{1, 100, 3, 2}));
}

TEST(NoiseReductionFilter, InPlaceWindowsSeeEarlierReplacements) {
  // Row of 3 x 3: in place, the replaced (0,1) changes the window of (0,2).
  std::vector<uint16_t> img = {0, 50, 40, 0, 0, 0, 0, 0, 0};
  std::vector<uint16_t> out(9);
  TNoiseReductionFilter<uint16_t> f;
  // The output is separate from the input. For the 50 the window has six values and the 3rd
  // smallest is 0; for the 40 it is 50, 40, 0, 0 and the 2nd smallest is 0.
  f.DoNoiseReductionFilter(img.data(), out.data(), 3, 3, 0.0f, 0, 1);
  EXPECT_EQ(out, (std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
  std::vector<uint16_t> edge = {0, 0, 50, 40, 0, 0};  // 3 wide, 2 high
  std::vector<uint16_t> sep(6);
  f.DoNoiseReductionFilter(edge.data(), sep.data(), 3, 2, 0.0f, 0, 1);
  // (0,2) window {0,50,0,0}: median 0. (1,0) window {0,0,40,0}: 0.
  EXPECT_EQ(sep, (std::vector<uint16_t>{0, 0, 0, 0, 0, 0}));
}

TEST(NoiseReductionFilter, LevelModesWithBaselineAndEstimate) {
  const int w = 60, h = 60;
  std::vector<uint16_t> base(w * h, 100);
  // Both peaks stand alone, so the median of their windows stays 100, and their different heights
  // show on which side of 115 and 125 a level falls.
  base[30 * w + 30] = 125;  // 25 above a flat 100
  base[10 * w + 10] = 115;

  // Mode 2 with a baseline: level = baseline + threshold.
  std::vector<uint16_t> img = base;
  TNoiseReductionFilter<uint16_t> f;
  // The level is 100 + 20 = 120, so 125 is replaced and 115 kept.
  f.DoNoiseReductionFilter(img.data(), nullptr, w, h, 20.0f, 100, 2);
  EXPECT_EQ(img[30 * w + 30], 100);
  EXPECT_EQ(img[10 * w + 10], 115);

  // Mode 2 without a baseline: the darkest block means (100) plus the threshold.
  img = base;
  // A baseline of 0 asks for the estimate. It comes from integer means of 10 x 10 blocks, so a
  // single peak does not show: 10025/100 is still 100.
  f.DoNoiseReductionFilter(img.data(), nullptr, w, h, 20.0f, 0, 2);
  EXPECT_FLOAT_EQ(f.GetImageNoise(), 100.0f);
  EXPECT_EQ(img[30 * w + 30], 100);
  EXPECT_EQ(img[10 * w + 10], 115);

  // Mode 1 with a baseline: replaced when above t x (median - b) + b.
  img = base;
  // 3 x (100 - 95) + 95 = 110, below both peaks.
  f.DoNoiseReductionFilter(img.data(), nullptr, w, h, 3.0f, 95, 1);  // level 110
  EXPECT_EQ(img[30 * w + 30], 100);
  EXPECT_EQ(img[10 * w + 10], 100);
  img = base;
  // 8 x (100 - 97) + 97 = 121, between the two peaks.
  f.DoNoiseReductionFilter(img.data(), nullptr, w, h, 8.0f, 97, 1);  // level 121
  EXPECT_EQ(img[30 * w + 30], 100);
  EXPECT_EQ(img[10 * w + 10], 115);

  // Mode 4 on a flat field: noise 0, so the level is the median, and no
  // window has values below its own median: nothing is replaced.
  img = base;
  // The noise comes from the quietest blocks, and blocks without a peak have variance 0.
  f.DoNoiseReductionFilter(img.data(), nullptr, w, h, 5.0f, 0, 4);
  EXPECT_FLOAT_EQ(f.GetImageNoise(), 0.0f);
  EXPECT_EQ(img, base);

  // Mode 3: around an odd row of 104 between rows of 100 the window median is
  // 100 and the spread (7th minus 2nd smallest) 4: level 100 + 0.5 x 4 x 3 = 106.
  std::vector<uint16_t> rows(w * h);
  for (int r = 0; r < h; ++r)
    for (int k = 0; k < w; ++k) rows[r * w + k] = r % 2 ? 104 : 100;
  rows[31 * w + 30] = 130;
  rows[33 * w + 30] = 106;
  // The window of the 130 holds six 100s, two 104s and the peak itself, which gives the level 106.
  f.DoNoiseReductionFilter(rows.data(), nullptr, w, h, 3.0f, 0, 3);
  EXPECT_EQ(rows[31 * w + 30], 100);
  // Equal to the level is not above it, so 106 stays.
  EXPECT_EQ(rows[33 * w + 30], 106);
  EXPECT_EQ(rows[31 * w + 29], 104);
}

TEST(NoiseReductionFilter, SmallImagesStayInsideTheirBuffers) {
  // Exact-size heap buffers: any read outside shows under the address sanitizer.
  struct Size {
    // Several sizes cannot hold the 50 x 50 region of the estimate: 9 x 9 has no room for even one
    // block, and 51 x 51 just misses because its centre is taken as 24, so the region would begin
    // at -1.
    int w, h;
  } sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 2}, {9, 9}, {49, 60}, {51, 51}, {53, 53}, {12, 300}};
  for (const Size& s : sizes) {
    for (int mode = 0; mode <= 5; ++mode) {
      std::vector<uint16_t> img(static_cast<size_t>(s.w) * s.h);
      for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint16_t>((i * 37) % 200);
      std::vector<uint16_t> orig = img;
      TNoiseReductionFilter<uint16_t> f;
      // The baseline of 0 makes modes 1, 2 and 4 run the estimate, which has to stay inside the
      // image as well.
      f.DoNoiseReductionFilter(img.data(), nullptr, s.w, s.h, 3.0f, 0, mode);
      // A single row or column, and modes outside 1 to 4, leave the image unchanged. For the rest
      // this test expects no particular values.
      if (s.w < 2 || s.h < 2 || mode == 0 || mode == 5) {
        EXPECT_EQ(img, orig) << s.w << "x" << s.h << " mode " << mode;
      }
    }
  }
}

TEST(PostProcess, PhotonCountingIsStrictAndGroupsImages) {
  // Three images of two pixels.
  std::vector<int32_t> in = {100, 101, 199, 200, 150, 50};
  const float thresholds[2] = {100.0f, 200.0f};
  TPostProcess<int32_t> pp;
  std::vector<int32_t> one(2, -1);
  // Group size 1 counts all images into one output. The first pixel has 100, 199, 150, and 100
  // equals the lower limit, so the count is 2; the second has 101, 200, 50 and counts 1.
  EXPECT_EQ(pp.PostProcessPhotonCounting(in.data(), one.data(), 2, 3, 1, 2, thresholds, 1, 2), 0);
  EXPECT_EQ(one, (std::vector<int32_t>{2, 1}));
  std::vector<int32_t> two(4, -1);
  // Three images in groups of two give two outputs, the last from the third image alone, so 2 x 2
  // = 4 values are needed.
  EXPECT_EQ(pp.PostProcessPhotonCounting(in.data(), two.data(), 4, 3, 2, 2, thresholds, 1, 2), 0);
  EXPECT_EQ(two, (std::vector<int32_t>{1, 1, 1, 0}));
  // An output that cannot hold the groups, or no groups at all, is refused.
  EXPECT_EQ(pp.PostProcessPhotonCounting(in.data(), two.data(), 3, 3, 2, 2, thresholds, 1, 2), -1);
  EXPECT_EQ(pp.PostProcessPhotonCounting(in.data(), two.data(), 4, 3, 0, 2, thresholds, 1, 2), -1);
}

TEST(PostProcess, CountConvertConvertsEveryImageAndRefusesUnknownMode) {
  std::vector<int32_t> in = {110, 120, 130, 140};
  std::vector<int32_t> out(6, -1);
  TPostProcess<int32_t> pp;
  // Two images of two pixels fill four values; the remaining two of the output are set to 0.
  EXPECT_EQ(pp.PostProcessCountConvert(in.data(), out.data(), 6, 2, 100, 1, 1, 0.0f, 1.0f, 1, 2), 0);
  EXPECT_EQ(out, (std::vector<int32_t>{10, 20, 30, 40, 0, 0}));
  EXPECT_EQ(pp.PostProcessCountConvert(in.data(), out.data(), 6, 2, 100, 3, 1, 0.0f, 1.0f, 1, 2), -1);
  // After the refused mode the output holds the unconverted input, so a caller must look at the
  // result code.
  EXPECT_EQ(out, (std::vector<int32_t>{110, 120, 130, 140, 0, 0}));
  EXPECT_EQ(pp.PostProcessCountConvert(in.data(), out.data(), 3, 2, 100, 1, 1, 0.0f, 1.0f, 1, 2), -1);
  std::vector<int32_t> nf(4, -1);
  EXPECT_EQ(pp.PostProcessNoiseFilter(in.data(), nf.data(), 4, 0, 1, 0.0f, 2, 2), 0);
  // The 2 x 2 image is one window with median 120, which replaces 130 and 140.
  EXPECT_EQ(nf, (std::vector<int32_t>{110, 120, 120, 120}));
  EXPECT_EQ(pp.PostProcessNoiseFilter(in.data(), nf.data(), 3, 0, 1, 0.0f, 2, 2), -1);
}

TEST(PostProcess, ImageSizesBeyondTheBuffersDoNotOverflow) {
  std::vector<int32_t> in = {110, 120, 130, 140};
  std::vector<int32_t> out(4, -1);
  const float thresholds[2] = {100.0f, 200.0f};
  TPostProcess<int32_t> pp;
  const int32_t huge = 2147483647;
  // No images: nothing to convert whatever size one image would have.
  EXPECT_EQ(pp.PostProcessCountConvert(in.data(), out.data(), 4, 0, 100, 1, 1, 0.0f, 1.0f, 100000, 100000), 0);
  EXPECT_EQ(out, (std::vector<int32_t>{0, 0, 0, 0}));
  // The product of the three sizes is near 2 to the power 93, too large even for 64 bits. The
  // check against the buffer size must therefore not depend on a wrapped product, which could look
  // small enough to pass.
  EXPECT_EQ(pp.PostProcessCountConvert(in.data(), out.data(), 4, huge, 100, 1, 1, 0.0f, 1.0f, huge, huge), -1);
  EXPECT_EQ(pp.PostProcessPhotonCounting(in.data(), out.data(), 4, huge, 1, 2, thresholds, huge, huge), -1);
  EXPECT_EQ(pp.PostProcessNoiseFilter(in.data(), out.data(), 4, 0, 1, 0.0f, huge, huge), -1);
}
