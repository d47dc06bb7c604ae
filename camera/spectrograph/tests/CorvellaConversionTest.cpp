// Wavelength and slit conversions of the configuration image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EECorvData.h"

namespace {

// Turret 1, grating 1: 1200 lines per mm, p = 0.0006 x, zero order at 200.
void UseExampleGrating(EECorvData& image) {
  image.TURRET = 1;
  image.GRATLINES[0][0] = 1200.0f;
  const float poly[5] = {0, 0, 0, 0.0006f, 0};
  for (int i = 0; i < 5; ++i) image.POLY[i] = poly[i];
  image.GRATSTART[0][0] = 1;
  image.GRATOFFSET[0][0] = 7;
  // Together with the start of 1 and the offset of 7 this makes the zero order 192 + 7 + 1 = 200.
  image.DETOFFSET[0] = 192;
  image.SINAMPLITUDE = 0.0f;
  image.versionMajor = 3;
}

TEST(WaveConversionTest, TheGratingEquationGivesTheDocumentedSteps) {
  EECorvData image(nullptr, false);
  UseExampleGrating(image);
  // 0.0006 times 550 is 0.33, whose arcsine is 19.2688 degrees. At 4000/3 steps per degree that is
  // 25691.70 steps, and the zero order of 200 brings it to 25891.70, rounded to 25892.
  EXPECT_EQ(image.ConvertWaveToSteps(550.0f, 1, 0), 25892);
  EXPECT_EQ(image.ConvertWaveToSteps(0.0f, 1, 0), 200) << "zero order";
  image.SINAMPLITUDE = 20.0f;
  image.SINPHASE = 0.812f;
  image.SINFREQUENCY = 2000.0f;
  EXPECT_EQ(image.ConvertWaveToSteps(550.0f, 1, 0), 25883);
  // SINFREQUENCY acts as a period in steps: the correction is 20 * sin(2 pi * 25891.702 / 2000 +
  // 0.812) = 9.089. Subtracted from 25891.702 it leaves 25882.61, hence the 25883 above.
  EXPECT_NEAR(static_cast<double>(image.GetSinCorrection(25891.702L)), 9.089, 0.01);
}

TEST(WaveConversionTest, OlderStructuresNeverGoBelowTheZeroOrder) {
  EECorvData image(nullptr, false);
  UseExampleGrating(image);
  image.versionMajor = 1;
  // A period so long that the correction is the amplitude times sin(phase).
  image.SINAMPLITUDE = 1000.0f;
  // The sine of minus a quarter turn is -1, so the correction is -1000. For version 3, 1 nm lies
  // at 245.84 steps, and subtracting -1000 gives the 1246 below.
  image.SINPHASE = -1.5707964f;
  image.SINFREQUENCY = 1e30f;
  EXPECT_EQ(image.ConvertWaveToSteps(1.0f, 1, 0), 200);
  image.versionMajor = 3;
  // Newer structures subtract the correction from the whole position.
  EXPECT_EQ(image.ConvertWaveToSteps(1.0f, 1, 0), 1246);
}

TEST(WaveConversionTest, WavelengthsBeyondReachAnswerOne) {
  struct Case {
    const char* what;
    float wavelength;
    float linear;
    float sinFrequency;
    float amplitude;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the first two cases 0.0006 * 2000 = 1.2 lies outside the arcsine's domain. NaN needs care
  // because its ordered comparisons are false, so a plain test for too large or too small lets it
  // through. The last case would convert a value beyond int, which C++ leaves undefined.
  const Case cases[] = {
      {"polynomial above 1", 2000.0f, 0.0006f, 2000.0f, 0.0f},
      {"polynomial below -1", 2000.0f, -0.0006f, 2000.0f, 0.0f},
      {"NaN coefficient", 550.0f, nan, 2000.0f, 0.0f},
      {"zero period of the correction", 550.0f, 0.0006f, 0.0f, 20.0f},
      {"NaN period", 550.0f, 0.0006f, nan, 20.0f},
      {"step value beyond an int", 550.0f, 0.0006f, 2000.0f, 1e30f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EECorvData image(nullptr, false);
    UseExampleGrating(image);
    image.POLY[3] = c.linear;
    image.SINFREQUENCY = c.sinFrequency;
    image.SINAMPLITUDE = c.amplitude;
    EXPECT_EQ(image.ConvertWaveToSteps(c.wavelength, 1, 0), 1);
  }
}

TEST(WaveConversionTest, ActualWavelengthIsTheMiddleOfItsStepBand) {
  EECorvData image(nullptr, false);
  UseExampleGrating(image);
  const float actual = image.GetActualWavelength(550.0f, 1, 0);
  const int steps = image.ConvertWaveToSteps(550.0f, 1, 0);
  EXPECT_EQ(image.ConvertWaveToSteps(actual, 1, 0), steps);
  // Near 550 nm one step spans about 0.02 nm, so the middle of the band lies well within this
  // tolerance.
  EXPECT_NEAR(actual, 550.0f, 0.05f);
  EXPECT_EQ(image.GetActualWavelength(0.0f, 1, 0), 0.0f);
  // Beyond the grating's reach every probe answers 1: the grid wavelength.
  EXPECT_FLOAT_EQ(image.GetActualWavelength(2000.004f, 1, 0), 2000.0f);
}

TEST(SlitConversionTest, DefaultCurveMapsWidthsAndStepsBothWays) {
  EECorvData image(nullptr, false);
  // The default curve is the straight line through 10 um at -80 steps and 2200 um at 800. A width
  // of 1500 gives -80 + 1490 * 880 / 2190 = 518.72, rounded to 519, and 2500 is extrapolated
  // beyond the second point, not clamped.
  const struct {
    float width;
    int steps;
  } cases[] = {{10, -80}, {100, -44}, {1500, 519}, {2200, 800}, {2500, 921}};
  for (const auto& c : cases) {
    EXPECT_EQ(image.ConvertSlitToSteps(0, c.width), c.steps) << c.width;
    EXPECT_EQ(image.ConvertSlitToSteps(1, c.width), c.steps) << c.width;
  }
  // The way back starts from the rounded 519 rather than 518.72, so it does not return exactly
  // 1500.
  EXPECT_NEAR(image.ConvertStepsToSlit(0, 519), 1500.69f, 0.01f);
  EXPECT_FLOAT_EQ(image.ConvertStepsToSlit(0, -80), 10.0f);
  EXPECT_FLOAT_EQ(image.ConvertStepsToSlit(0, 800), 2200.0f);
}

TEST(SlitConversionTest, RoundingIsSymmetricAboutZero) {
  EECorvData image(nullptr, false);
  // With steps equal to width the results show the rounding alone. Halves go away from zero;
  // adding 0.5 and taking the floor would turn -0.5 into 0 instead of -1.
  image.slitCurve[0][0] = 0.0f;
  image.slitCurve[0][1] = 1.0f;
  image.slitCurve[0][2] = 0.0f;
  const struct {
    float width;
    int steps;
  } cases[] = {{-43.84f, -44}, {-0.5f, -1}, {0.5f, 1}, {0.0f, 0}, {0.49f, 0}, {-0.49f, 0}};
  for (const auto& c : cases) EXPECT_EQ(image.ConvertSlitToSteps(0, c.width), c.steps) << c.width;
}

TEST(SlitConversionTest, QuadraticCurvesTakeThePositiveRoot) {
  EECorvData image(nullptr, false);
  // steps = w^2 - 100: 0 steps is 10 um, -100 steps is no positive width.
  image.slitCurve[0][0] = 1.0f;
  image.slitCurve[0][1] = 0.0f;
  image.slitCurve[0][2] = -100.0f;
  EXPECT_FLOAT_EQ(image.ConvertStepsToSlit(0, 0), 10.0f);
  EXPECT_FLOAT_EQ(image.ConvertStepsToSlit(0, -100), 0.0f);
  image.slitCurve[0][0] = 0.0f;
  image.slitCurve[0][1] = 0.0f;
  EXPECT_EQ(image.ConvertStepsToSlit(0, 5), 0.0f) << "a flat curve gives no width";
}

TEST(SlitConversionTest, CurvesThatMapToNoStepAreReported) {
  EECorvData image(nullptr, false);
  // A point holds steps in x and width in y. Equal widths leave the line's slope, 880 / 0,
  // undefined.
  image.POLYSLIT[0][0] = TKelvoPoint(-80, 500);
  image.POLYSLIT[0][1] = TKelvoPoint(800, 500);
  // The conversions work from slitCurve, so changed points have no effect until this call.
  image.UpdateSlitCurve(0);
  int steps = 12345;
  EXPECT_FALSE(image.SlitStepsFor(0, 700.0f, &steps)) << "equal widths";
  EXPECT_EQ(steps, 12345);
  // Here 0 means failure, yet it is also a valid step position; SlitStepsFor tells the two apart
  // and leaves its output untouched on failure.
  EXPECT_EQ(image.ConvertSlitToSteps(0, 700.0f), 0);
  // Points far apart: the terms are formed in 64 bits, and a width that maps
  // beyond an int is refused rather than converted.
  image.POLYSLIT[0][0] = TKelvoPoint(-2000000000, 1);
  image.POLYSLIT[0][1] = TKelvoPoint(2000000000, 2);
  image.UpdateSlitCurve(0);
  // The slope is 4000000000 / 1, a difference too large for 32 bits, and the constant term is -2e9
  // - 4e9 = -6e9. A width of 2500 would map to about 1e13 steps, while 1.5 maps to 6e9 - 6e9 = 0.
  EXPECT_FLOAT_EQ(image.slitCurve[0][1], 4e9f);
  EXPECT_FLOAT_EQ(image.slitCurve[0][2], -6e9f);
  EXPECT_FALSE(image.SlitStepsFor(0, 2500.0f, &steps));
  EXPECT_TRUE(image.SlitStepsFor(0, 1.5f, &steps));
  EXPECT_EQ(steps, 0);
}

}  // namespace
