// The spectrum merge and the colour calls through libkelvo.so on a simulated
// USB camera brought up with Initialize: refusals in each call's order,
// merged spectra on small fixtures (straight lines, spline, overlap,
// degenerate calibrations under the sanitizers), the white balance's sums,
// factors and saturation, the demosaicing phase the library keeps (judged on
// a colour camera's acquired image by numpy against the colour rule), and the
// colour image of a camera that has none.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "ColourReference.h"
#include "LoadedAcquisitionFixture.h"

namespace {

constexpr int kColourProduct = 8;

#define MERGE_COLOUR_CALLS(X) \
  X(Merge) X(DemosaicImage) X(WhiteBalance) X(GetCYMGShift) X(GetMostRecentColorImage16)

class MergeColourCallsTest : public LoadedAcquisitionTest {
 protected:
  // The Falcor Ultra of the acquisition fixture, brought up.
  void BringUpFalcorUltra() {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_TRUE(ResolveMore());
  }
  // A camera of the colour heads' product with mosaic offsets x and y,
  // brought up: a colour head when colour is true, else one without colour
  // whose head EEPROM still holds the offsets.
  void BringUpColourProduct(uint8_t x, uint8_t y, bool colour) {
    camera = &PlugUsb(kColourProduct);
    ASSERT_TRUE(camera->Ready());
    ASSERT_TRUE(colour ? simcam::MakeColourHead(*camera, x, y) : simcam::SetMosaicOffsets(*camera, x, y));
    // Its only amplifier multiplies electrons: it reads at the speeds of the
    // channel's list within the head's limit for that amplifier.
    ASSERT_NO_FATAL_FAILURE(LoadAndInitialize("merge_colour", "Operation=4\n", {10.0f, 5.0f}));
    ASSERT_TRUE(ResolveMore());
  }
  bool ResolveMore() {
    return KELVO_MISSING_CALLS(MERGE_COLOUR_CALLS, kelvo.handle).empty();
  }
  void ShutDownSlots() {
    EXPECT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
    up = false;
  }
  MERGE_COLOUR_CALLS(KELVO_CALL_MEMBER)
};

using Values = std::vector<kelvo32>;

TEST_F(MergeColourCallsTest, MergeRefusesInOrderAndSpectraTooShortForTheFit) {
  ASSERT_NO_FATAL_FAILURE(BringUpFalcorUltra());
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
  ASSERT_NO_FATAL_FAILURE(BringUpFalcorUltra());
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
  ASSERT_NO_FATAL_FAILURE(BringUpFalcorUltra());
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
  // A colour camera's image acquired first: setting its area sets the phase
  // from the head's offsets (1, 3) and the colour background, which the
  // calls below replace.
  ASSERT_NO_FATAL_FAILURE(BringUpColourProduct(1, 3, true));
  const int width = kColumns, height = kRows;
  ASSERT_EQ(call.SetReadMode(4), STATUS_SUCCESS);
  ASSERT_EQ(call.SetImage(1, 1, 1, width, 1, height), STATUS_SUCCESS);
  ASSERT_EQ(call.SetAcquisitionMode(1), STATUS_SUCCESS);
  ASSERT_EQ(call.SetExposureTime(0.01f), STATUS_SUCCESS);
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  const usbsim_frame_layout l = simcam::FullFrames(static_cast<unsigned>(width), static_cast<unsigned>(height));
  Send(l);
  ASSERT_TRUE(Holds(1));
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);

  std::vector<WORD> frame(16, 1000), red(16), green(16), blue(16);
  ColorDemosaicInfo good{4, 4, 0, 1, 2, 10};
  const ColorDemosaicInfo bad[] = {{4, 1, 0, 0, 0, 0}, {4, 4, 2, 0, 0, 0}, {4, 4, 0, 2, 0, 0}, {4, 4, 0, 0, 4, 0}};
  for (ColorDemosaicInfo info : bad)
    EXPECT_EQ(DemosaicImage(frame.data(), red.data(), green.data(), blue.data(), &info), STATUS_PARAM5_INVALID);
  EXPECT_EQ(DemosaicImage(frame.data(), red.data(), green.data(), blue.data(), nullptr), STATUS_PARAM5_INVALID);
  EXPECT_EQ(DemosaicImage(frame.data(), red.data(), green.data(), nullptr, &good), STATUS_PARAM4_INVALID);
  EXPECT_EQ(DemosaicImage(nullptr, nullptr, nullptr, nullptr, nullptr), STATUS_PARAM1_INVALID);
  ASSERT_EQ(DemosaicImage(frame.data(), red.data(), green.data(), blue.data(), &good), STATUS_SUCCESS);
  good.algorithm = 1;
  EXPECT_EQ(DemosaicImage(frame.data(), red.data(), green.data(), blue.data(), &good), STATUS_SUCCESS);

  // The library keeps the call's phase (1, 2) and background 10: the colour
  // image fetched next is demosaiced with them.
  const std::size_t size = static_cast<std::size_t>(width) * height;
  std::vector<WORD> mosaic(size);
  for (std::size_t i = 0; i < size; ++i) mosaic[i] = static_cast<WORD>(camera->Sim().frame_pixel(&l, 1, i));
  std::vector<WORD> planes(3 * size);
  for (int algorithm : {0, 1}) {
    ASSERT_EQ(GetMostRecentColorImage16(static_cast<kelvou32>(size), algorithm, planes.data(), planes.data() + size,
                                        planes.data() + 2 * size),
              STATUS_SUCCESS);
    EXPECT_EQ(JudgedByNumpy(mosaic, planes, width, height, algorithm, 1, 2, 10), "same") << algorithm;
  }
}

TEST_F(MergeColourCallsTest, MosaicOffsetsAndTheColourImageOfACameraWithoutColour) {
  ASSERT_NO_FATAL_FAILURE(BringUpColourProduct(1, 3, false));
  int x = 0, y = 0;
  EXPECT_EQ(GetCYMGShift(nullptr, &y), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetCYMGShift(&x, nullptr), STATUS_PARAM2_INVALID);
  ASSERT_EQ(GetCYMGShift(&x, &y), STATUS_SUCCESS);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 3);

  // Every camera of that product has a colour buffer: the colour image of
  // a camera without one is asked of the Falcor Ultra, brought up on the
  // library loaded afresh, for the whole image area set.
  ShutDownSlots();
  kelvo.Unload();
  usb.clear();
  std::error_code error;
  std::filesystem::remove_all(config, error);
  ASSERT_NO_FATAL_FAILURE(BringUpFalcorUltra());
  ASSERT_EQ(call.SetReadMode(4), STATUS_SUCCESS);
  ASSERT_EQ(call.SetImage(1, 1, 1, kColumns, 1, kRows), STATUS_SUCCESS);
  const kelvou32 size = kPixels;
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

// The white balance asks for no camera: the library is loaded, none brought
// up.
using WhiteBalanceCallTest = MergeColourCallsTest;

TEST_F(WhiteBalanceCallTest, FactorsFromTheRegionApplyWithSaturation) {
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  ASSERT_TRUE(ResolveMore());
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
