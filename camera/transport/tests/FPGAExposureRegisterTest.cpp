// The FPGA exposure registers: scale choice, clamping and rounding of the
// exposures, delays, and the register byte strings.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FPGAExposureRegister.h"

namespace {

constexpr float kClockNs = 25.0f;  // 40 MHz
constexpr double kTick = 25e-9;

uint64_t LittleEndian(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int b = 0; b < bytes; ++b) v |= uint64_t{p[b]} << (8 * b);
  return v;
}

TEST(FPGAExposureRegister, ModeTwoWritesZeros) {
  float requested[2] = {0.01f, 0.02f}, adjusted[2] = {};
  TFPGAExposureRegister r(2, 2, requested, adjusted, kClockNs, 0, 0.001f, true, true, 0.0f, 0.0f);
  std::vector<unsigned char> scale(r.GetBytesPerScale() + 2, 0xAA), values(2 * r.GetBytesPerExposure() + 2, 0xAA);
  r.GetExposureScaleValuesForReg(scale.data());
  EXPECT_EQ(scale, (std::vector<unsigned char>{0xF6, 0, 0, 0}));
  EXPECT_EQ(r.GetExposureValuesForReg(values.data()), 1);
  EXPECT_EQ(values, (std::vector<unsigned char>{0xF7, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_GT(adjusted[0], 0.0f);  // the adjusted times are still reported
}

TEST(FPGAExposureRegister, FixedLayoutScales) {
  struct Case {
    float longest;
    uint32_t scale;
  };
  const Case cases[] = {{0.01f, 1062}, {0.065536f, 106250}, {65.0f, 106250}, {65.536f, 106250000}};
  for (const Case& c : cases) {
    float requested[1] = {c.longest}, adjusted[1] = {};
    TFPGAExposureRegister r(0, 1, requested, adjusted, kClockNs, 0, 0.0f, false, false, 0.0f, 0.0f);
    EXPECT_EQ(r.ExposureScale(), c.scale) << c.longest;
    EXPECT_EQ(r.GetBytesPerScale(), 4);
    EXPECT_EQ(r.GetBytesPerExposure(), 2);
    unsigned char bytes[6];
    r.GetExposureScaleValuesForReg(bytes);
    EXPECT_EQ(bytes[0], 0xF6);
    EXPECT_EQ(LittleEndian(bytes + 1, 4), c.scale);
    EXPECT_EQ(bytes[5], 0);
  }
}

TEST(FPGAExposureRegister, VariableScaleIsTheSmallestThatHoldsTheLongestExposure) {
  // 4-byte exposures: scale 1 holds up to (2^32 - 1) x 25 ns = 107 s.
  float requested[2] = {0.5f, 100.0f}, adjusted[2] = {};
  TFPGAExposureRegister r(0, 2, requested, adjusted, kClockNs, 0, 0.0f, false, true, 0.0f, 0.0f);
  EXPECT_EQ(r.ExposureScale(), 1u);
  float requested2[1] = {200.0f}, adjusted2[1] = {};
  TFPGAExposureRegister r2(0, 1, requested2, adjusted2, kClockNs, 0, 0.0f, false, true, 0.0f, 0.0f);
  EXPECT_EQ(r2.ExposureScale(), 2u);
  float lo = 0, hi = 0;
  r2.GetMinMaxExpForScale(&lo, &hi);
  EXPECT_FLOAT_EQ(lo, static_cast<float>(2 * kTick));
  EXPECT_FLOAT_EQ(hi, static_cast<float>(4294967295.0 * 2 * kTick));
}

TEST(FPGAExposureRegister, ExposuresAreClampedAndRounded) {
  // Fixed layout, scale 1062: one count is 26.55 us; the minimum exposure is
  // 1 ms, the register holds at most 65535 counts (1.74 s).
  const double step = 1062 * kTick;
  const double base = 400 * step;
  float requested[4] = {0.0001f, static_cast<float>(base + 0.4 * step), static_cast<float>(base + 0.6 * step), 0.06f};
  float adjusted[4] = {};
  TFPGAExposureRegister r(0, 4, requested, adjusted, kClockNs, 0, 0.0f, false, false, 0.001f, 0.0f);
  ASSERT_EQ(r.ExposureScale(), 1062u);
  const auto counts = [&](double t) { return std::floor(t / step + 0.5); };
  EXPECT_NEAR(adjusted[0], counts(0.001) * step, 1e-8);  // raised to the minimum
  EXPECT_NEAR(adjusted[1], 400 * step, 1e-8);  // rounded down
  EXPECT_NEAR(adjusted[2], 401 * step, 1e-8);  // rounded up
  unsigned char values[4 * 2 + 2];
  r.GetExposureValuesForReg(values);
  EXPECT_EQ(LittleEndian(values + 1, 2), counts(0.001));
  EXPECT_EQ(LittleEndian(values + 3, 2), 400u);
  EXPECT_EQ(LittleEndian(values + 5, 2), 401u);
  EXPECT_EQ(values[9], 0);

  // Beyond the largest scale's range: clamped to its maximum.
  float longRequest[1] = {40000.0f}, longAdjusted[1] = {};
  TFPGAExposureRegister big(0, 1, longRequest, longAdjusted, kClockNs, 0, 0.0f, false, true, 0.0f, 0.0f);
  float lo = 0, hi = 0;
  big.GetMinMaxExpForScale(&lo, &hi);
  EXPECT_FLOAT_EQ(hi, 32768.0f);
  EXPECT_LE(longAdjusted[0], 32768.01f);
  EXPECT_GT(longAdjusted[0], 32767.0f);
}

TEST(FPGAExposureRegister, DelaysFromTheNextExposureCloseTheRing) {
  float requested[3] = {0.002f, 0.004f, 0.010f}, adjusted[3] = {};
  TFPGAExposureRegister r(0, 3, requested, adjusted, kClockNs, 0, 0.005f, true, true, 0.0f, 0.5f);
  const std::vector<float>& d = r.Delays();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_NEAR(d[0], 0.005 - adjusted[1], 1e-6);
  EXPECT_EQ(d[1], 0.0f);  // the readout is shorter than the next exposure
  EXPECT_NEAR(d[2], 0.005 - adjusted[0], 1e-6);
  unsigned char bytes[1 + 3 * 4];
  EXPECT_EQ(r.GetExposureDelayValuesForReg(bytes), 1);
  EXPECT_EQ(bytes[0], 0xF5);
  const double delayStep = r.DelayScale() * kTick;
  EXPECT_EQ(LittleEndian(bytes + 5, 4), std::floor((0.0 + kTick) / delayStep + 0.5));
  unsigned char scale[4];
  r.GetExposureDelayScaleValuesForReg(scale);
  EXPECT_EQ(scale[0], 0xF4);
  EXPECT_EQ(LittleEndian(scale + 1, 2), r.DelayScale());

  // Without the flag every delay is the default, rounded.
  TFPGAExposureRegister plain(0, 3, requested, adjusted, kClockNs, 0, 0.005f, false, true, 0.0f, 0.5f);
  for (float delay : plain.Delays()) EXPECT_NEAR(delay, 0.5, 1e-6);
}

TEST(FPGAExposureRegister, MinimumExternalExposureInTicks) {
  float requested[1] = {0.01f}, adjusted[1] = {};
  TFPGAExposureRegister r(0, 1, requested, adjusted, kClockNs, 0, 0.0f, false, true, 0.0f, 0.0f);
  unsigned char bytes[3];
  EXPECT_EQ(r.GetByteForMinExternalExposure(100, bytes), 3);
  EXPECT_EQ(bytes[0], 0xF3);
  // 100 us / 25 ns, truncated; the tick is kept in single precision, just
  // above 25 ns, so the count falls just short of 4000.
  const double tick = static_cast<float>(kClockNs * 1e-9);
  EXPECT_EQ(LittleEndian(bytes + 1, 2), static_cast<uint64_t>(100e-6 / tick));
  EXPECT_NEAR(static_cast<double>(LittleEndian(bytes + 1, 2)), 4000.0, 1.0);
}

}  // namespace
