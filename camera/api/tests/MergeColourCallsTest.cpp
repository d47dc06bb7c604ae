// The spectrum merge and the colour calls: refusals in each call's order,
// merged spectra on small fixtures (straight lines, spline, overlap,
// degenerate calibrations under the sanitizers), the white balance's sums,
// factors and saturation, and the colour image of a camera that has none.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AcqData.h"
#include "ColourDemosaic.h"
#include "InitialisedSlotFixture.h"
#include "kelvo.h"

namespace {

class MergeColourCallsTest : public InitialisedSlotTest {
 protected:
  void SetUp() override {
    InitialisedSlotTest::SetUp();
    ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  }
};

using Values = std::vector<kelvo32>;

TEST_F(MergeColourCallsTest, MergeRefusesInOrderAndSpectraTooShortForTheFit) {
  Values in(8, 1), out(8, -7);
  float coeff[4] = {0, 1, 0, 0}, start = -1, step = -1;
  EXPECT_EQ(Merge(nullptr, 0, 8, 8, nullptr, 1, 1, nullptr, nullptr, nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Merge(in.data(), 0, 8, 8, coeff, 1, 1, out.data(), &start, &step), STATUS_PARAM2_INVALID);
  EXPECT_EQ(Merge(in.data(), 1, 8, 8, nullptr, 1, 1, out.data(), &start, &step), STATUS_PARAM5_INVALID);
  EXPECT_EQ(Merge(in.data(), 1, 8, 8, coeff, 1, 1, nullptr, &start, &step), STATUS_PARAM8_INVALID);
  EXPECT_EQ(Merge(in.data(), 1, 8, 8, coeff, 1, 1, out.data(), nullptr, &step), STATUS_PARAM9_INVALID);
  EXPECT_EQ(Merge(in.data(), 1, 8, 8, coeff, 1, 1, out.data(), &start, nullptr), STATUS_PARAM10_INVALID);
  EXPECT_EQ(Merge(in.data(), 1, 3, 8, coeff, 0, 1, out.data(), &start, &step), STATUS_PARAM3_INVALID)
      << "three points and the spline";
  EXPECT_EQ(Merge(in.data(), 2, 3, 8, coeff, 1, 1, out.data(), &start, &step), STATUS_PARAM3_INVALID)
      << "one point a spectrum";
  EXPECT_EQ(Merge(in.data(), 1, -8, 8, coeff, 1, 1, out.data(), &start, &step), STATUS_PARAM3_INVALID);
  EXPECT_EQ(Merge(in.data(), 1, 8, 1, coeff, 1, 1, out.data(), &start, &step), STATUS_PARAM4_INVALID);
  EXPECT_EQ(out, Values(8, -7));
  EXPECT_EQ(start, -1.0f) << "nothing written on a refusal";
  ShutDownSlots();
  EXPECT_EQ(Merge(in.data(), 1, 8, 8, coeff, 1, 1, out.data(), &start, &step), STATUS_NOT_INITIALISED);
}

TEST_F(MergeColourCallsTest, MergeResamplesByLinesAndAddsOverlappingSpectra) {
  Values one = {5, 9, -3, 40, 41, 7}, out(6, -1);
  float identity[4] = {0, 1, 0, 0}, start = 0, step = 0;
  ASSERT_EQ(Merge(one.data(), 1, 6, 6, identity, 1, 1, out.data(), &start, &step), STATUS_SUCCESS);
  EXPECT_EQ(out, one);
  EXPECT_EQ(start, 1.0f);
  EXPECT_EQ(step, 1.0f);

  // Spectrum A on wavelengths 1 to 5 (points at pixels 1, 3, 5: hbin 2),
  // B on 3 to 7 (hbin 2, offset 2); grid 1 to 7 in nine steps of 0.75.
  Values two = {10, 20, 30, 100, 100, 100};
  float coeff[8] = {0, 1, 0, 0, 2, 1, 0, 0};
  Values merged(9, -1);
  ASSERT_EQ(Merge(two.data(), 2, 6, 9, coeff, 1, 2, merged.data(), &start, &step), STATUS_SUCCESS);
  EXPECT_EQ(step, 0.75f);
  // A: 10 + 5 (w - 1) on 1..5; B: 100 on 3..7; truncated toward zero.
  EXPECT_EQ(merged, (Values{10, 13, 17, 121, 125, 128, 100, 100, 100}));
}

TEST_F(MergeColourCallsTest, MergeBySplineFollowsASmoothSpectrumAndDegenerateCalibrationsRun) {
  // A quadratic spectrum on 8 points: the spline reproduces it between knots
  // to within the truncation.
  Values quadratic(8);
  for (int j = 0; j < 8; ++j) quadratic[j] = 100 * (j + 1) * (j + 1);
  float identity[4] = {0, 1, 0, 0}, start = 0, step = 0;
  Values out(15, -1);
  ASSERT_EQ(Merge(quadratic.data(), 1, 8, 15, identity, 0, 1, out.data(), &start, &step), STATUS_SUCCESS);
  EXPECT_EQ(step, 0.5f);
  for (int p = 0; p < 15; ++p) {
    const double w = 1.0 + 0.5 * p;
    EXPECT_NEAR(out[p], 100.0 * w * w, 2.0) << w;
  }

  float flat[4] = {3, 0, 0, 0}, descending[4] = {100, -1, 0, 0};
  Values any(15, -1);
  EXPECT_EQ(Merge(quadratic.data(), 1, 8, 15, flat, 1, 1, any.data(), &start, &step), STATUS_SUCCESS);
  EXPECT_EQ(Merge(quadratic.data(), 1, 8, 15, flat, 0, 1, any.data(), &start, &step), STATUS_SUCCESS);
  EXPECT_EQ(Merge(quadratic.data(), 1, 8, 15, identity, 1, 0, any.data(), &start, &step), STATUS_SUCCESS)
      << "hbin 0: every point at one wavelength";
  EXPECT_EQ(Merge(quadratic.data(), 1, 8, 15, descending, 1, 1, any.data(), &start, &step), STATUS_SUCCESS);
  EXPECT_EQ(any, Values(15, 0)) << "a descending calibration covers no grid point";
}

TEST_F(MergeColourCallsTest, DemosaicImageChecksItsRequestAndKeepsThePhase) {
  std::vector<WORD> frame(16, 1000), red(16), green(16), blue(16);
  ColorDemosaicInfo good{4, 4, 0, 1, 2, 10};
  const ColorDemosaicInfo bad[] = {{4, 1, 0, 0, 0, 0}, {4, 4, 2, 0, 0, 0}, {4, 4, 0, 2, 0, 0}, {4, 4, 0, 0, 4, 0}};
  for (ColorDemosaicInfo info : bad)
    EXPECT_EQ(DemosaicImage(frame.data(), red.data(), green.data(), blue.data(), &info), STATUS_PARAM5_INVALID);
  EXPECT_EQ(DemosaicImage(frame.data(), red.data(), green.data(), blue.data(), nullptr), STATUS_PARAM5_INVALID);
  EXPECT_EQ(DemosaicImage(frame.data(), red.data(), green.data(), nullptr, &good), STATUS_PARAM4_INVALID);
  EXPECT_EQ(DemosaicImage(nullptr, nullptr, nullptr, nullptr, nullptr), STATUS_PARAM1_INVALID);
  ASSERT_EQ(DemosaicImage(frame.data(), red.data(), green.data(), blue.data(), &good), STATUS_SUCCESS);
  EXPECT_EQ(RGB.GetXPhase(), 1);
  EXPECT_EQ(RGB.GetYPhase(), 2);
  EXPECT_EQ(RGB.GetBackground(), 10);
  good.algorithm = 1;
  EXPECT_EQ(DemosaicImage(frame.data(), red.data(), green.data(), blue.data(), &good), STATUS_SUCCESS);
  RGB.SetPhase(0, 0);
  RGB.SetBackground(0);
}

TEST_F(MergeColourCallsTest, MosaicOffsetsAndTheColourImageOfACameraWithoutColour) {
  Acquisition[0]->mDeltaX = 1;
  Acquisition[0]->mDeltaY = 3;
  int x = 0, y = 0;
  EXPECT_EQ(GetCYMGShift(nullptr, &y), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetCYMGShift(&x, nullptr), STATUS_PARAM2_INVALID);
  ASSERT_EQ(GetCYMGShift(&x, &y), STATUS_SUCCESS);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 3);

  AcqData& acq = *Acquisition[0];
  const kelvou32 size = static_cast<kelvou32>((acq.FullImageHEnd - acq.FullImageHStart + 1) / acq.FullImageHBin *
                                              ((acq.FullImageVEnd - acq.FullImageVStart + 1) / acq.FullImageVBin));
  std::vector<WORD> red(size), green(size), blue(size);
  EXPECT_EQ(GetMostRecentColorImage16(size, 2, red.data(), green.data(), blue.data()), STATUS_PARAM2_INVALID);
  EXPECT_EQ(GetMostRecentColorImage16(size, 0, red.data(), green.data(), nullptr), STATUS_PARAM5_INVALID);
  EXPECT_EQ(GetMostRecentColorImage16(size + 1, 0, red.data(), green.data(), blue.data()), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetMostRecentColorImage16(size, 0, red.data(), green.data(), blue.data()), STATUS_GENERAL_ERROR)
      << "no colour buffer: not a colour camera";
  ShutDownSlots();
  EXPECT_EQ(GetCYMGShift(&x, &y), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetMostRecentColorImage16(size, 0, red.data(), green.data(), blue.data()), STATUS_NOT_INITIALISED);
}

TEST(WhiteBalance, FactorsFromTheRegionApplyWithSaturation) {
  constexpr int kWidth = 4, kHeight = 3, kCount = kWidth * kHeight;
  std::vector<WORD> red(kCount, 100), green(kCount, 300), blue(kCount, 50);
  float relR = 0, relB = 0;
  ColorBalanceInfo info{0, kWidth, kHeight, 0, 1, 2, 1, 0, 1};  // columns 1-2, rows 0-1
  ASSERT_EQ(WhiteBalance(red.data(), green.data(), blue.data(), &relR, &relB, &info), STATUS_SUCCESS);
  EXPECT_EQ(relR, 3.0f);
  EXPECT_EQ(relB, 6.0f);
  EXPECT_EQ(red, std::vector<WORD>(kCount, 100)) << "operation 1 only computes";
  info.algorithm = 1;
  ASSERT_EQ(WhiteBalance(red.data(), green.data(), blue.data(), &relR, &relB, &info), STATUS_SUCCESS);
  EXPECT_EQ(relR, 2.0f);
  EXPECT_EQ(relB, 4.0f);

  info.operation = 2;
  info.algorithm = 0;
  red[kCount - 1] = 30000;  // outside the region: balanced to 90000
  ASSERT_EQ(WhiteBalance(red.data(), green.data(), blue.data(), &relR, &relB, &info), STATUS_SUCCESS);
  EXPECT_EQ(red[0], 300);
  EXPECT_EQ(red[kCount - 1], 65535) << "saturated, not its low 16 bits";
  EXPECT_EQ(blue[0], 300);

  info.operation = 0;
  relR = 1.0f;
  relB = -2.0f;
  ASSERT_EQ(WhiteBalance(red.data(), green.data(), blue.data(), &relR, &relB, &info), STATUS_SUCCESS);
  EXPECT_EQ(red[0], 300) << "factor 1.0 changes nothing";
  EXPECT_EQ(blue[0], 0) << "a negative product gives 0";

  std::vector<WORD> dark(kCount, 0), before = green;
  info.operation = 3;
  EXPECT_EQ(WhiteBalance(dark.data(), green.data(), blue.data(), &relR, &relB, &info),
            static_cast<unsigned int>(STATUS_DIVISION_BY_ZERO));
  EXPECT_EQ(relR, 1.0f);
  EXPECT_EQ(relB, 1.0f);
  EXPECT_EQ(green, before);

  const ColorBalanceInfo bad[] = {
      {0, kWidth, kHeight, 0, 0, kWidth, 0, 0, 1}, {0, kWidth, kHeight, 0, 0, 1, 0, 0, 4},
      {0, 1, kHeight, 0, 0, 0, 0, 0, 1},           {0, kWidth, kHeight, 2, 0, 1, 0, 0, 1},
      {0, kWidth, kHeight, 0, 2, 1, 0, 0, 1},      {0, kWidth, kHeight, 0, 0, 1, 0, 1, 1},
      {0, kWidth, kHeight, 0, 0, 1, kHeight, 0, 1},
  };
  for (ColorBalanceInfo b : bad)
    EXPECT_EQ(WhiteBalance(red.data(), green.data(), blue.data(), &relR, &relB, &b), STATUS_PARAM6_INVALID);
  EXPECT_EQ(WhiteBalance(red.data(), green.data(), blue.data(), &relR, nullptr, &info), STATUS_PARAM5_INVALID);
  EXPECT_EQ(WhiteBalance(nullptr, green.data(), blue.data(), &relR, &relB, &info), STATUS_PARAM1_INVALID);
}

}  // namespace
