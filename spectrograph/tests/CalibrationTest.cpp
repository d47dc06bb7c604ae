// The pixel calibration: conversions, parameter checks, the fit and its
// test, and a unit's calibration over the simulated spectrograph with a
// detector whose answers the test controls.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Calibration.h"
#include "CalibrationAlgorithm.h"
#include "DetectorInterface.h"
#include "LeastSquares.h"
#include "UnitBench.h"
#include "WavelengthConversion.h"

namespace {

using Algorithm = TCalibrationAlgorithm;
using Conversion = TWavelengthConversion;

// Kind 0 reads the value in the given unit; kind 1 is a Raman shift that needs a positive
// excitation and ignores the unit. Other kinds, and kind 0 values of 0 or less, answer -1, while a
// shift of 0 is the excitation itself, 532. Unit 1 divides 1e7 by the value, so 400 gives 25000 in
// both directions.
TEST(WavelengthConversionTest, ConversionsAndInvalidInputs) {
  const struct {
    bool toNm;
    float value;
    int kind, unit;
    float excitation, expected;
  } cases[] = {
      {true, 400, 0, 1, 0, 25000},     {true, 0, 1, 0, 532, 532},       {true, 0, 1, 7, 532, 532},
      {false, 532, 1, 0, 532, 0},      {false, 532, 1, 2, 532, 0},      {false, -1, 0, 3, 0, -1},
      {true, 5, 2, 0, 0, -1},          {true, 0.5f, 0, 0, 0, 500},      {true, 2.5f, 0, 2, 0, 495.9408f},
      {true, 532, 0, 3, 0, 532},       {true, 532, 0, 9, 0, 532},       {true, 0, 0, 3, 0, -1},
      {true, -3, 0, 1, 0, -1},         {false, 500, 0, 0, 0, 0.5f},     {false, 400, 0, 1, 0, 25000},
      {false, 620, 0, 2, 0, 1.99976f}, {false, 0, 0, 3, 0, -1},         {false, 600, 1, 0, 0, -1},
      {false, 600, 3, 0, 532, -1},     {true, 100, 1, 0, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.toNm ? "ToNm(" : "FromNm(") << c.value << ", " << c.kind << ", " << c.unit
                                    << ", " << c.excitation << ")");
    const float got = c.toNm ? Conversion::ToNm(c.value, c.kind, c.unit, c.excitation)
                             : Conversion::FromNm(c.value, c.kind, c.unit, c.excitation);
    // The fixed 1e-6 keeps a tolerance for the rows that expect 0, where the relative part
    // vanishes.
    EXPECT_NEAR(got, c.expected, std::fabs(c.expected) * 1e-6f + 1e-6f);
  }
  // A Raman shift and back.
  const float shift = Conversion::FromNm(550.0f, 1, 0, 532.0f);
  // The shift is about 615, from the small difference of 1/532 and 1/550. That subtraction costs
  // float digits, hence the wider tolerance.
  EXPECT_NEAR(Conversion::ToNm(shift, 1, 0, 532.0f), 550.0f, 1e-3f);
  // A shift that puts the line at infinity has no wavelength.
  const float shiftToInfinity = 20000.0f;
  // Chosen so that 1/excitation equals the constant times the shift: their difference, the
  // reciprocal of the wavelength, is then 0.
  const float excitation = 1.0f / (Conversion::CentimeterConvertConstant * shiftToInfinity);
  EXPECT_EQ(Conversion::ToNm(shiftToInfinity, 1, 0, excitation), -1.0f);
}

// A calibration that passes every check; each case spoils one parameter.
struct Parameters {
  // Excitation may stay 0 because kind 0 does not use it.
  float centre = 500, excitation = 0;
  int kind = 0, unit = 3, offset = 0;
  float width = 26;
  int count = 1024;
  float focal = 0.3f, tilt = 3, deviation = 12;
  double lines = 600;
  unsigned int Validate() const {
    return Algorithm::ValidateParameters(centre, kind, unit, excitation, offset, width, count, focal, tilt, deviation,
                                         lines);
  }
  unsigned int Constants(Algorithm::TConstants& out, bool reversed = false) const {
    return Algorithm::GetConstants(out, centre, kind, unit, excitation, offset, width, count, focal, tilt, deviation,
                                   lines, reversed);
  }
};

// The codes follow the order of the checks, so a row with several bad values shows which check
// runs first: width 0 with count 0 gives 3, not 4. The offset must satisfy 2 x |offset| < count:
// 511 gives 1022 < 1024 and passes, 512 does not, and a count of 0 fails even with offset 0.
// Negative focal lengths and deviations are accepted; 0 is refused.
TEST(CalibrationAlgorithmTest, ParameterChecksInTableOrder) {
  const struct {
    const char* name;
    void (*spoil)(Parameters&);
    unsigned int code;
  } cases[] = {
      {"valid", [](Parameters&) {}, 0},
      {"centre 0", [](Parameters& p) { p.centre = 0; }, 1},
      {"Raman without excitation", [](Parameters& p) { p.kind = 1; }, 2},
      {"excitation too large", [](Parameters& p) { p.kind = 1, p.excitation = 3.5e37f; }, 2},
      {"offset half the detector", [](Parameters& p) { p.offset = 512; }, 3},
      {"offset minus half", [](Parameters& p) { p.offset = -512; }, 3},
      {"offset just inside", [](Parameters& p) { p.offset = 511; }, 0},
      {"width 0", [](Parameters& p) { p.width = 0; }, 4},
      {"width huge", [](Parameters& p) { p.width = 3.5e32f; }, 4},
      {"count 0 and width 0", [](Parameters& p) { p.width = 0, p.count = 0; }, 3},
      {"count 0", [](Parameters& p) { p.count = 0; }, 3},
      {"count negative", [](Parameters& p) { p.count = -1; }, 3},
      {"focal length 0", [](Parameters& p) { p.focal = 0; }, 6},
      {"focal length negative", [](Parameters& p) { p.focal = -0.3f; }, 0},
      {"tilt 0", [](Parameters& p) { p.tilt = 0; }, 7},
      {"tilt 361", [](Parameters& p) { p.tilt = 361; }, 7},
      {"deviation 0", [](Parameters& p) { p.deviation = 0; }, 8},
      {"deviation -360", [](Parameters& p) { p.deviation = -360; }, 0},
      {"lines 0", [](Parameters& p) { p.lines = 0; }, 9},
      {"lines 10001", [](Parameters& p) { p.lines = 10001; }, 9},
      {"first failure decides", [](Parameters& p) { p.tilt = 0, p.deviation = 0, p.lines = 0; }, 7},
  };
  for (const auto& c : cases) {
    Parameters p;
    c.spoil(p);
    EXPECT_EQ(p.Validate(), c.code) << c.name;
    Algorithm::TConstants out;
    // GetConstants must repeat the checks and return the same code. Rows with code 0 are left out,
    // since valid parameters can still end in 10 or 11 after the fit.
    if (c.code != 0) {
      EXPECT_EQ(p.Constants(out), c.code) << c.name;
    }
  }
}

// The step is count / 8 in whole numbers, starting at pixel 1 and held to the last pixel: 2048
// steps by 256 and its ninth sample, 2049, becomes 2048. With 10 pixels the step is 1 and pixel 10
// is never sampled; with 4 it is 0 and each sample is pixel 1.
TEST(CalibrationAlgorithmTest, SamplePixelsSpreadOverTheDetector) {
  int pixels[Algorithm::kSamples];
  Algorithm::SamplePixels(2048, pixels);
  EXPECT_EQ(std::vector<int>(pixels, pixels + 9), (std::vector<int>{1, 257, 513, 769, 1025, 1281, 1537, 1793, 2048}));
  Algorithm::SamplePixels(10, pixels);
  EXPECT_EQ(std::vector<int>(pixels, pixels + 9), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  Algorithm::SamplePixels(4, pixels);
  EXPECT_EQ(std::vector<int>(pixels, pixels + 9), std::vector<int>(9, 1));
}

// In the grating equation 1200 lines per mm times 2000 nm is 2.4, more than two sines can add up
// to, so no angle exists. At 1e-5 nm the same product is about 1e-8, below the lower limit.
TEST(CalibrationAlgorithmTest, NoDiffractionAngleGivesTen) {
  Parameters p;
  p.centre = 2000;
  p.lines = 1200;
  Algorithm::TConstants out;
  EXPECT_EQ(p.Constants(out), 10u) << "s above 1";
  p.centre = 1e-5f;
  EXPECT_EQ(p.Constants(out), 10u) << "s below 1e-6";
}

// A constant cubic answers 10, and a slope that changes sign within the detector answers 11. For x
// - 0.01x² the slope 1 - 0.02x is zero at pixel 50: inside 1024 pixels, outside 40. For -x +
// 1e-6x³ it is zero near pixel 577. A falling line is accepted, as a reversed detector needs it.
TEST(CalibrationAlgorithmTest, TestOfTheCubic) {
  const struct {
    float c0, c1, c2, c3;
    int count;
    unsigned int code;
  } cases[] = {{5, 0, 0, 0, 1024, 10},     {0, 1, 0, 0, 1024, 0},      {0, 1, -0.01f, 0, 1024, 11},
               {900, -0.1f, 0, 0, 1024, 0}, {0, 1, -0.01f, 0, 40, 0},   {0, 0, 0, 1e-9f, 1024, 0},
               {0, -1, 0, 1e-6f, 1024, 11}, {1, 0, 0, 0, 0, 10}};
  for (const auto& c : cases) {
    Algorithm::TConstants k{c.c0, c.c1, c.c2, c.c3};
    EXPECT_EQ(Algorithm::TestCalibration(k, c.count), c.code)
        << c.c0 << " " << c.c1 << " " << c.c2 << " " << c.c3 << " over " << c.count;
  }
}

TEST(CalibrationAlgorithmTest, FitIsMonotonicAndRunsBackwardsWhenReversed) {
  Parameters p;
  Algorithm::TConstants forward, backward;
  ASSERT_EQ(p.Constants(forward), 0u);
  EXPECT_GT(forward.c1, 0.0f);
  EXPECT_NEAR(forward.ValueFor(512.0f), 500.0f, 0.5f) << "the centre wavelength near the centre pixel";
  ASSERT_EQ(p.Constants(backward, true), 0u);
  EXPECT_LT(backward.c1, 0.0f);
  // Reversed, the first pixel sees what the last one saw; the two cubics are fitted separately, so
  // they agree only within a tolerance.
  EXPECT_NEAR(backward.ValueFor(1.0f), forward.ValueFor(1024.0f), 0.5f);
}

// Detectors of fewer than 8 pixels sample one pixel nine times: the normal
// equations are singular, the coefficients stay 0 and the test answers 10.
TEST(CalibrationAlgorithmTest, TinyDetectorsGiveTenWithoutLeaking) {
  for (int count = 1; count <= 7; ++count) {
    Parameters p;
    p.count = count;
    // Filled with 9 so that the zeros below must have been written by the failed fit.
    Algorithm::TConstants out{9, 9, 9, 9};
    EXPECT_EQ(p.Constants(out), 10u) << count;
    EXPECT_EQ(out.c0, 0.0f);
    EXPECT_EQ(out.c3, 0.0f);
  }
  // Eight is the smallest count with a step of 1. The samples are pixels 1 to 8 with the last one
  // twice, enough distinct points for four coefficients.
  Parameters eight;
  eight.count = 8;
  Algorithm::TConstants out;
  EXPECT_EQ(eight.Constants(out), 0u);
}

// These routines count from 1, hence the shifted indices. gaussj overwrites a with its inverse and
// b with the solution, so the product below needs the untouched copy in m.
TEST(LeastSquaresTest, GaussJordanInvertsAndSolvesAndRefusesSingularMatrices) {
  double** a = matrix(1, 3, 1, 3);
  double** b = matrix(1, 3, 1, 1);
  const double m[3][3] = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i + 1][j + 1] = m[i][j];
  b[1][1] = 3;
  b[2][1] = 5;
  b[3][1] = 5;  // solution (1, 1, 1)
  EXPECT_EQ(gaussj(a, 3, b, 1), 1);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(b[i][1], 1.0, 1e-12);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double product = 0;
      for (int k = 0; k < 3; ++k) product += m[i][k] * a[k + 1][j + 1];
      EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-12) << i << j;
    }
  // Each row is a multiple of the first, so the matrix has rank 1 and no inverse.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) a[i][j] = i * j;
  EXPECT_EQ(gaussj(a, 3, b, 1), -2);
  free_matrix(b, 1, 3, 1, 1);
  free_matrix(a, 1, 3, 1, 3);

  // An upper bound below the lower one, or a negative lower bound, yields null instead of an
  // allocation.
  EXPECT_EQ(vector(2, 1), nullptr);
  EXPECT_EQ(matrix(-1, 2, 1, 2), nullptr);
  // Element 0 stays unused; elements 1 to 4 receive the powers 2^0 to 2^3.
  double p[5];
  fploy(2.0, p, 4);
  EXPECT_EQ(std::vector<double>(p + 1, p + 5), (std::vector<double>{1, 2, 4, 8}));
}

// Nine points lie exactly on a cubic. The tolerances shrink with the power because x reaches 90:
// an error of 1e-10 in a[4] already moves the curve by about 7e-5.
TEST(LeastSquaresTest, FitRecoversACubicExactlyAndZeroesOnSingularSystems) {
  double x[10], y[10], a[5];
  double** covar = matrix(1, 4, 1, 4);
  for (int i = 1; i <= 9; ++i) {
    x[i] = i * 10.0;
    y[i] = 3 - 0.5 * x[i] + 0.01 * x[i] * x[i] + 1e-5 * x[i] * x[i] * x[i];
  }
  EXPECT_EQ(lfit(a, x, y, 4, 9, covar), 1);
  EXPECT_NEAR(a[1], 3, 1e-5);
  EXPECT_NEAR(a[2], -0.5, 1e-6);
  EXPECT_NEAR(a[3], 0.01, 1e-8);
  EXPECT_NEAR(a[4], 1e-5, 1e-10);
  // With all x equal, the four powers are the same at each point and the normal equations are
  // singular. The coefficients of the first fit must not survive.
  for (int i = 1; i <= 9; ++i) x[i] = 1;
  EXPECT_LT(lfit(a, x, y, 4, 9, covar), 0);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(a[j], 0.0);
  free_matrix(covar, 1, 4, 1, 4);
}

// ---------------------------------------------------------------------------
// A unit's calibration

class CountingDetector : public TDetectorInterface {
 public:
  unsigned int GetPixelWidth(float& width) override {
    // Counted before the failure check, so refused queries count too; on failure the output is not
    // touched.
    ++widthQueries;
    if (fail) return 2;
    width = pixelWidth;
    return 0;
  }
  unsigned int GetNumberOfPixels(int& number) override {
    ++countQueries;
    if (fail) return 2;
    number = pixels;
    return 0;
  }
  float pixelWidth = 26.0f;
  int pixels = 1024;
  bool fail = false;
  int widthQueries = 0, countQueries = 0;
};

class CalibrationTest : public UnitBench {
 protected:
  void SetUp() override {
    UnitBench::SetUp();
    // The unit and its driver are used only after this call. The optical values written next match
    // those of Parameters, a set known to fit.
    UseUnit();
    EECorvData& data = driver->Data();
    data.FOCLEN = 0.3f;
    data.ANGDEV = 12.0f;
    data.FOCTLT = 3.0f;
    unit->GetWavelengthInterface()->SetWavelength(500.0f);
  }
  CountingDetector detector;
};

TEST_F(CalibrationTest, CalibrationFillsOnlyThePixelsAsked) {
  TCalibration calibration(&detector, unit.get());
  std::vector<float> values(12, -5.0f);
  EXPECT_EQ(calibration.GetCalibration(values.data(), 10), 0u);
  float c[4];
  ASSERT_EQ(calibration.GetCalibrationConstants(&c[0], &c[1], &c[2], &c[3]), 0u);
  Algorithm::TConstants k{c[0], c[1], c[2], c[3]};
  // Index i holds pixel i + 1. Exact equality holds because both sides evaluate the same cubic.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(values[static_cast<size_t>(i)], k.ValueFor(static_cast<float>(i + 1))) << i;
  EXPECT_EQ(values[10], -5.0f);
  EXPECT_EQ(values[11], -5.0f);

  // More room than pixels: only the detector's pixels.
  detector.pixels = 8;
  // The same calibration object notices the new count, so the detector is asked again and not
  // remembered from the first call.
  std::vector<float> wide(12, -5.0f);
  EXPECT_EQ(calibration.GetCalibration(wide.data(), 12), 0u);
  EXPECT_NE(wide[7], -5.0f);
  EXPECT_EQ(wide[8], -5.0f);
}

TEST_F(CalibrationTest, WidthAndCountSetHereReplaceTheDetectors) {
  TCalibration calibration(&detector, unit.get());
  float width = 0;
  // Values of 0 or less are ignored: they neither replace the detector's width nor clear one set
  // earlier.
  calibration.SetPixelWidth(0.0f);
  calibration.SetPixelWidth(-3.0f);
  EXPECT_EQ(calibration.GetPixelWidth(width), 0u);
  EXPECT_EQ(width, 26.0f);
  EXPECT_EQ(detector.widthQueries, 1) << "still asking the detector";
  calibration.SetPixelWidth(13.5f);
  EXPECT_EQ(calibration.GetPixelWidth(width), 0u);
  EXPECT_EQ(width, 13.5f);
  EXPECT_EQ(detector.widthQueries, 1) << "no longer asked";

  int count = 0;
  calibration.SetNumberPixels(0);
  EXPECT_EQ(calibration.GetNumberPixels(count), 0u);
  EXPECT_EQ(detector.countQueries, 1);
  calibration.SetNumberPixels(2048);
  EXPECT_EQ(calibration.GetNumberPixels(count), 0u);
  EXPECT_EQ(count, 2048);
  EXPECT_EQ(detector.countQueries, 1);
}

TEST_F(CalibrationTest, FailuresKeepTheirCodesAndLeaveOutputsAlone) {
  detector.fail = true;
  TCalibration calibration(&detector, unit.get());
  float width = -1.0f;
  int count = 0;
  // The detector's own code 2 is not passed on: a failed width is 1 and a failed count is 2. Setup
  // answers 1 as it asks for the width first, and the two calls that deliver results turn any of
  // this into 3.
  EXPECT_EQ(calibration.GetPixelWidth(width), 1u);
  EXPECT_EQ(width, -1.0f);
  EXPECT_EQ(calibration.GetNumberPixels(count), 2u);
  EXPECT_EQ(count, 0);
  Algorithm::TConstants k;
  EXPECT_EQ(calibration.SetupCalibration(k), 1u);
  std::vector<float> values(4, 7.0f);
  EXPECT_EQ(calibration.GetCalibration(values.data(), 4), 3u);
  EXPECT_EQ(values, std::vector<float>(4, 7.0f));
  float c[4] = {7, 7, 7, 7};
  EXPECT_EQ(calibration.GetCalibrationConstants(&c[0], &c[1], &c[2], &c[3]), 3u);
  EXPECT_EQ(std::vector<float>(c, c + 4), std::vector<float>(4, 7.0f));

  detector.fail = false;
  detector.pixels = 4;
  EXPECT_EQ(calibration.SetupCalibration(k), 10u) << "a 4-pixel detector";
  // The optical data is read afresh on each setup, so this change reaches the existing calibration
  // object.
  driver->Data().FOCTLT = 0.0f;
  detector.pixels = 1024;
  EXPECT_EQ(calibration.SetupCalibration(k), 7u);
}

TEST_F(CalibrationTest, UnitWithoutDetectorNeedsWidthAndCount) {
  TCalibration calibration(nullptr, unit.get());
  Algorithm::TConstants k;
  float width = -1.0f;
  // A missing detector is no failure here: the width reads 0 with code 0, and only the parameter
  // check in the setup refuses it.
  EXPECT_EQ(calibration.GetPixelWidth(width), 0u);
  EXPECT_EQ(width, 0.0f);
  // With neither set, the offset check (2 x 0 >= 0 pixels) comes first.
  EXPECT_EQ(calibration.SetupCalibration(k), 3u);
  calibration.SetNumberPixels(1024);
  EXPECT_EQ(calibration.SetupCalibration(k), 4u) << "width 0 without a detector";
  calibration.SetPixelWidth(26.0f);
  EXPECT_EQ(calibration.SetupCalibration(k), 0u);
}

TEST_F(CalibrationTest, ExceptionsOfTheUnitPropagate) {
  TCalibration calibration(&detector, unit.get());
  sim.FailDevice(kCorvellaEepromBase, 20080);
  // Drops the remembered step position so that the setup must go to the failing device. Detector
  // failures become codes, but a unit's exception passes through to the caller.
  driver->cachedWaveSteps = -1;
  Algorithm::TConstants k;
  EXPECT_THROW(calibration.SetupCalibration(k), TCorvellaException);
}

}  // namespace
