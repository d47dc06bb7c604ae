/*
 * Exercises the intensifier settings model, its code conversions and the EEPROM record through
 * their public calls. Most tests start from a fresh object, change one aspect and compare exact
 * picosecond counts or texts. The step tests also carry their own plain version of the increment
 * rule, against which both the direct and the one-pass calculation are checked frame by frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "ICCDConfiguration.h"
#include "ICCDConversions.h"
#include "USBGatrixEEPROMData.h"

TEST(IOCSetting, NewSettingHasTwoMicrosecondPeriodAndLimits) {
  TIOCSetting ioc;
  EXPECT_EQ(ioc.GetPeriod().GetU64TimePS(), 2000000u);
  EXPECT_EQ(ioc.GetActualPeriod().GetU64TimePS(), 2000000u);
  EXPECT_DOUBLE_EQ(ioc.GetFrequency(), 500000.0);
  // The frequency limits are the period limits inverted: 1e12 / 1e14 ps is 0.01 Hz and 1e12 / 2e6
  // ps is 500000 Hz.
  EXPECT_DOUBLE_EQ(ioc.GetMinFrequency(), 0.01);
  EXPECT_DOUBLE_EQ(ioc.GetMaxFrequency(), 500000.0);
  EXPECT_EQ(ioc.GetNoOfPulses(), 1u);
  EXPECT_EQ(ioc.GetTrigger(), 1u);
  EXPECT_FALSE(ioc.GetEnabled());
}

TEST(IOCSetting, PeriodIsClampedAndFrequencyRoundsPeriodUp) {
  TIOCSetting ioc;
  ioc.SetPeriod(1);
  EXPECT_EQ(ioc.GetPeriod().GetU64TimePS(), 2000000u);
  ioc.SetPeriod(200000000000000ULL);
  EXPECT_EQ(ioc.GetPeriod().GetU64TimePS(), 100000000000000ULL);
  ioc.SetFrequency(400000);
  EXPECT_EQ(ioc.GetPeriod().GetU64TimePS(), 2500000u);
  // 1e12 / 300000 is 3333333.3 ps; rounding up to 3333334 keeps the resulting frequency from
  // exceeding the request.
  ioc.SetFrequency(300000);
  EXPECT_EQ(ioc.GetPeriod().GetU64TimePS(), 3333334u);
}

TEST(IOCSetting, FrequenciesWithoutAFinitePeriodStayInsideTheLimits) {
  TIOCSetting ioc;
  // Zero, negative and NaN frequencies give no usable period, and 1e-30 Hz would need 1e42 ps,
  // more than 64 bits hold. All of them must end at the longest period.
  for (double f : {0.0, -5.0, std::nan(""), 1e-30}) {
    ioc.SetFrequency(f);
    EXPECT_EQ(ioc.GetPeriod().GetU64TimePS(), 100000000000000ULL) << f;
  }
  // An infinite frequency means a period of 0, which is raised to the minimum.
  ioc.SetFrequency(std::numeric_limits<double>::infinity());
  EXPECT_EQ(ioc.GetPeriod().GetU64TimePS(), 2000000u);
  // The actual period is not held within the limits, so here the result is the largest 64-bit
  // value.
  ioc.SetActualFrequency(0.0);
  EXPECT_EQ(ioc.GetActualPeriod().GetU64TimePS(), std::numeric_limits<uint64_t>::max());
}

TEST(IOCSetting, ResolutionRaisesPeriodToNextMultiple) {
  TIOCSetting ioc;
  // 2000010 lies halfway between two multiples of 20 and must end at the upper one. Setting the
  // same resolution again must not move a period that is already a multiple.
  ioc.SetPeriod(2000010);
  EXPECT_TRUE(ioc.SetResolution(20));
  EXPECT_EQ(ioc.GetPeriod().GetU64TimePS(), 2000020u);
  EXPECT_TRUE(ioc.SetResolution(20));
  EXPECT_EQ(ioc.GetPeriod().GetU64TimePS(), 2000020u);
  EXPECT_FALSE(ioc.SetResolution(0));
  EXPECT_EQ(ioc.GetResolution(), 20u);
}

TEST(IOCSetting, MinPeriodSetsMaxFrequency) {
  TIOCSetting ioc;
  ioc.SetMinPeriod(20000000);
  EXPECT_DOUBLE_EQ(ioc.GetMaxFrequency(), 50000.0);
  ioc.SetMaxPeriod(1000000000000ULL);
  EXPECT_DOUBLE_EQ(ioc.GetMinFrequency(), 1.0);
}

TEST(IOCSetting, EqualityIgnoresLimits) {
  TIOCSetting a, b;
  // Lowering the minimum leaves the period at 2000000 in both objects, so only the limits differ.
  b.SetMinPeriod(5);
  EXPECT_TRUE(a == b);
  b.SetActualTrigger(a.GetActualTrigger() + 1);
  EXPECT_TRUE(a != b);
}

TEST(DDGStepSetting, IncrementSumsTermsOfEarlierFrames) {
  // Frame n sums the terms of x = 1 to n - 1. Linear 10, 5 at frame 3 gives (10 + 5) + (10 + 10) =
  // 35. Exponential 1e18, 2 passes the signed 64-bit range at its second term and stays at the
  // maximum, and the logarithm of a negative number makes the sum NaN, which answers 0.
  struct Case {
    TDDGStepSetting::TStepMode mode;
    double c1, c2;
    uint32_t frame;
    int64_t expected;
  } cases[] = {
      {TDDGStepSetting::Constant, 1000, 0, 1, 0},
      {TDDGStepSetting::Constant, 1000, 0, 3, 2000},
      {TDDGStepSetting::Linear, 10, 5, 1, 0},
      {TDDGStepSetting::Linear, 10, 5, 2, 15},
      {TDDGStepSetting::Linear, 10, 5, 3, 35},
      {TDDGStepSetting::Exponential, 1, 0, 4, 3},
      {TDDGStepSetting::Exponential, 1e18, 2, 10, std::numeric_limits<int64_t>::max()},
      {TDDGStepSetting::Linear, -1e19, 0, 3, std::numeric_limits<int64_t>::min()},
      {TDDGStepSetting::Logarithmic, 100, -1, 3, 0},
      {TDDGStepSetting::NoStep, 5, 5, 3, 0},
  };
  for (const Case& c : cases) {
    TDDGStepSetting s;
    s.SetCoefficients(c.mode, c.c1, c.c2);
    s.SetMode(c.mode);
    EXPECT_EQ(s.GetIncrement(c.frame), c.expected) << c.mode << " frame " << c.frame;
  }
}

namespace {

// The increment of frame n written straight from the step's rule: the sum
// of the terms of frames 1 to n - 1, the largest signed value as soon as a
// partial sum passes it, truncated toward zero at the end.
int64_t IncrementByRule(TDDGStepSetting::TStepMode mode, double c1, double c2, uint32_t frame) {
  // Frame 1 has no earlier frame to sum, so its offset is 0 in every mode.
  if (mode == TDDGStepSetting::NoStep || frame < 2) return 0;
  double sum = 0.0;
  for (uint32_t i = 1; i < frame; ++i) {
    const double x = i;
    if (mode == TDDGStepSetting::Constant) sum += c1;
    if (mode == TDDGStepSetting::Exponential) sum += c1 * std::exp(x * c2);
    if (mode == TDDGStepSetting::Logarithmic) sum += c1 * std::log(x * c2);
    if (mode == TDDGStepSetting::Linear) sum += c1 + x * c2;
    // The top is tested after each term, because passing it is final even if later terms are
    // negative. The bound is 2^63, which a double holds exactly; the largest int64_t is one less
    // and has no exact double.
    if (sum >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  }
  // NaN fails every ordered comparison, so it has to be caught separately before the cast, which
  // is undefined for it.
  if (std::isnan(sum)) return 0;
  // The bottom is tested only on the final sum, so a sum that dipped below may come back. Exactly
  // -2^63 still fits, hence the strict comparison.
  if (sum < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(sum);
}

}  // namespace

// Each value of the one-pass form must be the increment of that frame,
// bit for bit, including a sum that dips below the range and comes back, a
// sum that passes the top and would come back, and a sum that is no number.
struct TStepCase {
  TDDGStepSetting::TStepMode mode;
  double c1, c2;
};
// With Linear -1e19, 3e18 the sum is -1.1e19 at frame 3, below the range, and back at -5e18 by
// frame 6. With Linear 1.2e19, -4e18 it is 8e18 at frame 2 and passes the top at frame 3, so every
// later frame must answer the maximum although the terms turn negative.
const TStepCase kStepCases[] = {
    {TDDGStepSetting::Constant, 1234.5, 0},
    {TDDGStepSetting::Exponential, 3.7, 0.0021},
    {TDDGStepSetting::Exponential, 1e17, 0.5},
    {TDDGStepSetting::Logarithmic, 977.3, 1.7},
    {TDDGStepSetting::Logarithmic, 100, -1},
    {TDDGStepSetting::Linear, 0.1, 0.3},
    {TDDGStepSetting::Linear, -1e19, 3e18},
    {TDDGStepSetting::Linear, 1.2e19, -4e18},
    {TDDGStepSetting::NoStep, 5, 5},
};

TEST(DDGStepSetting, RunningIncrementEqualsIncrementOfEachFrame) {
  for (const TStepCase& c : kStepCases) {
    TDDGStepSetting s;
    s.SetCoefficients(c.mode, c.c1, c.c2);
    s.SetMode(c.mode);
    TDDGStepSetting::TRunningIncrement running(s);
    // One running object serves the whole loop, so Next() must be called exactly once per frame,
    // starting at frame 1; GetIncrement is asked afresh each time.
    for (uint32_t n = 1; n <= 3000; ++n) {
      const int64_t expected = IncrementByRule(c.mode, c.c1, c.c2, n);
      ASSERT_EQ(running.Next(), expected) << c.mode << " " << c.c1 << " " << c.c2 << " frame " << n;
      ASSERT_EQ(s.GetIncrement(n), expected) << c.mode << " " << c.c1 << " " << c.c2 << " frame " << n;
    }
  }
}

// The walk over a series stops at the first frame whose increment passes
// the room, as frame-by-frame increments would, and leaves the running sum
// where Next() would have it.
TEST(DDGStepSetting, CountWithinStopsWhereTheIncrementsPassTheRoom) {
  // The two negative rooms refuse even the 0 of frame 1, so those walks end at once unless
  // increments could start lower. The largest room admits saturated frames too, so the walk runs
  // to the limit.
  const int64_t rooms[] = {std::numeric_limits<int64_t>::min(), -1, 0, 1000000, 10000000000000,
                           std::numeric_limits<int64_t>::max()};
  constexpr int64_t kLast = 3000;
  for (const TStepCase& c : kStepCases) {
    for (int64_t room : rooms) {
      TDDGStepSetting s;
      s.SetCoefficients(c.mode, c.c1, c.c2);
      s.SetMode(c.mode);
      int64_t expected = 0;
      // expected counts the leading frames that fit, so the frame under test is expected + 1. The
      // walk stops at the first misfit even if later increments would fit again.
      while (expected < kLast &&
             IncrementByRule(c.mode, c.c1, c.c2, static_cast<uint32_t>(expected + 1)) <= room)
        ++expected;
      TDDGStepSetting::TRunningIncrement running(s);
      ASSERT_EQ(running.CountWithin(room, kLast), expected) << c.mode << " " << c.c1 << " room " << room;
      // The frame that was not within is taken too: the next is the one after.
      const uint32_t next = static_cast<uint32_t>(expected + (expected < kLast ? 2 : 1));
      // If frame 1 did not fit, it was still consumed and the next is frame 2. If all 3000 fitted,
      // nothing extra was taken and the next is 3001.
      EXPECT_EQ(running.Next(), IncrementByRule(c.mode, c.c1, c.c2, next)) << c.mode << " room " << room;
      // A limit of 0 or below admits no frame, whatever the room.
      EXPECT_EQ(TDDGStepSetting::TRunningIncrement(s).CountWithin(room, 0), 0);
      EXPECT_EQ(TDDGStepSetting::TRunningIncrement(s).CountWithin(room, -5), 0);
    }
  }
}

TEST(DDGStepSetting, EachModeKeepsItsOwnCoefficients) {
  TDDGStepSetting s;
  s.SetCoefficients(TDDGStepSetting::Constant, 1, 2);
  s.SetCoefficients(TDDGStepSetting::Linear, 3, 4);
  s.SetCoefficients(TDDGStepSetting::NoStep, 9, 9);
  // NoStep has no coefficient row: setting its pair is ignored and reading it leaves the outputs
  // alone, which the -1 values make visible.
  double c1 = -1, c2 = -1;
  s.GetCoefficients(TDDGStepSetting::NoStep, c1, c2);
  EXPECT_EQ(c1, -1);
  s.GetCoefficients(TDDGStepSetting::Constant, c1, c2);
  EXPECT_EQ(c1, 1);
  EXPECT_EQ(c2, 2);
  s.SetMode(TDDGStepSetting::Linear);
  s.GetCoefficients(c1, c2);
  EXPECT_EQ(c1, 3);
  EXPECT_EQ(c2, 4);
}

TEST(DDGStepSetting, UniquenessPerFrame) {
  TDDGStepSetting s;
  EXPECT_FALSE(s.IsEachFrameStepUnique());
  s.SetMode(TDDGStepSetting::Linear);
  // Linear with both coefficients 0 gives every frame the same offset, so choosing a stepping mode
  // alone is not enough.
  EXPECT_FALSE(s.IsEachFrameStepUnique());
  s.SetCoefficients(TDDGStepSetting::Linear, 0, 1);
  EXPECT_TRUE(s.IsEachFrameStepUnique());
  // Constant still has its own zero pair; the slope set for Linear does not carry over.
  s.SetMode(TDDGStepSetting::Constant);
  EXPECT_FALSE(s.IsEachFrameStepUnique());
}

TEST(DDGStepSetting, EqualityUsesRelativeResidual) {
  TDDGStepSetting a, b;
  a.SetCoefficients(TDDGStepSetting::Linear, 1.0, 0);
  b.SetCoefficients(TDDGStepSetting::Linear, 1.0 + 1e-13, 0);
  EXPECT_TRUE(a == b);
  TDDGStepSetting c, d;
  // 1e-11 against 0 is tiny in absolute terms but a full difference in relative ones, so it counts
  // as unequal.
  d.SetCoefficients(TDDGStepSetting::Constant, 1e-11, 0);
  EXPECT_TRUE(c != d);
  // With equal coefficients again, the mode alone must make the two differ.
  d = c;
  d.SetMode(TDDGStepSetting::Linear);
  EXPECT_TRUE(c != d);
}

TEST(ICCDConfiguration, TextFormEndsWithFlagsOnOneLine) {
  TICCDConfiguration cfg(3);
  std::ostringstream os;
  os << cfg;
  const std::string text = os.str();
  // No line break separates the two flags in the expected text.
  const std::string tail = "\nTessaline = 0Optical width = 0\n";
  // A shorter text would make the unsigned subtraction below wrap, so the test stops here instead.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the text.
  EXPECT_EQ(text.rfind("Gate Delay = 0\nGate Width = 0\nGate Mode  = 5\nMCP Gain   = 0\n", 0), 0u);
  EXPECT_NE(text.find("mpb_enabled[2] = 0\n"), std::string::npos);
  EXPECT_NE(text.find("Period               = 2000000\n"), std::string::npos);
  EXPECT_NE(text.find("step_coefficient[3][1] = 0\n"), std::string::npos);
  // The width step is not written: one step mode line only.
  EXPECT_EQ(text.find("Step Mode"), text.rfind("Step Mode"));
}

TEST(ICCDConfiguration, CopyKeepsCommandListsAndEqualityIgnoresThem) {
  TICCDConfiguration a(3);
  a.GetExternal().SetEnabled(1, true);
  a.GetExternal().GetTime(1).delay.SetU64TimePS(5000);
  a.SetExternalOutputStepEnable(2, false);
  a.SetNoOfDDGDelayCommands(2);
  // A text of 150 characters is accepted but cut to the 100 of MAX_COMMAND_LENGTH, as the size
  // check on the copy shows.
  EXPECT_TRUE(a.SetDDGDelayCommand(2, std::string(150, 'x').c_str()));
  // A list sized for 2 has entries 0 to 2, so entry 3 is refused.
  EXPECT_FALSE(a.SetDDGDelayCommand(3, "AD 1"));

  // The target starts with another output count and its own width commands, so the assignment has
  // to resize the outputs and replace the lists, not merge them.
  TICCDConfiguration b(0);
  b.SetNoOfDDGWidthCommands(4);
  b = a;
  EXPECT_TRUE(a == b);
  EXPECT_EQ(b.GetNoOfExternalOutputs(), 3u);
  EXPECT_FALSE(b.GetExternalOutputStepEnable(2));
  EXPECT_EQ(b.GetNoOfDDGWidthCommands(), 0u);
  ASSERT_EQ(b.GetNoOfDDGDelayCommands(), 2u);
  EXPECT_EQ(std::string(b.GetDDGDelayCommand(2)).size(), TICCDConfiguration::MAX_COMMAND_LENGTH);
  EXPECT_STREQ(b.GetDDGDelayCommand(0), "");

  TICCDConfiguration c(a);
  c.ClearDDGDelayCommands();
  EXPECT_TRUE(a == c);
  // A cleared list has no entries and answers null, unlike an unset entry of a sized list, which
  // is an empty text.
  EXPECT_EQ(c.GetDDGDelayCommand(1), nullptr);
  c.GetExternal().SetPolarity(1, TDDGExtOutSetting::Negative);
  EXPECT_TRUE(a != c);
  EXPECT_TRUE(TICCDConfiguration(3) != TICCDConfiguration(2));
}

TEST(ICCDConversions, CodesMapOntoEnumerations) {
  // The starting value differs from what a wrong write of 0 would leave, so an output touched on
  // refusal is noticed.
  TDDGExtOutSetting::TTTLPolarity p = TDDGExtOutSetting::Negative;
  EXPECT_EQ(IndexToTTLPolarity(2, p), -1);
  EXPECT_EQ(p, TDDGExtOutSetting::Negative);
  EXPECT_EQ(IndexToTTLPolarity(0, p), 0);
  EXPECT_EQ(p, TDDGExtOutSetting::Positive);

  TDDGStepSetting::TStepMode m = TDDGStepSetting::Constant;
  EXPECT_EQ(IndexToStepMode(100, m), 0);
  EXPECT_EQ(m, TDDGStepSetting::NoStep);
  EXPECT_EQ(IndexToStepMode(4, m), -1);

  // TGateMode has no named enumerators, so its values are made from numbers.
  TGaterSetting::TGateMode g = TGaterSetting::TGateMode(2);
  EXPECT_EQ(IndexToGateMode(6, g), -1);
  EXPECT_EQ(IndexToGateMode(-1, g), -1);
  EXPECT_EQ(g, 2);
  EXPECT_EQ(IndexToGateMode(5, g), 0);
  EXPECT_EQ(g, 5);

  uint32_t index = 7;
  // The enumeration has a fixed 32-bit base, so 3 is a legal value to hold and the conversion
  // itself must refuse it.
  EXPECT_EQ(TerminationToIndex(static_cast<TICCDConfiguration::TTriggerTermination>(3), index), -1);
  EXPECT_EQ(index, 7u);
  TICCDConfiguration::TTriggerTermination t;
  EXPECT_EQ(IndexToTermination(1, t), 0);
  EXPECT_EQ(t, TICCDConfiguration::HighImpedance);

  EXPECT_EQ(DDGLiteChannelToIndex(DDGLite_ChannelC), 2u);
}

TEST(USBGatrixEEPROMData, DefaultsEnableTessalineAndDirectGate) {
  TUSBGatrixEEPROMData d;
  EXPECT_TRUE(d.GetTessalineEnabled());
  EXPECT_TRUE(d.GetDirectGateEnabled());
  EXPECT_EQ(d.MaxRepRate, 500000u);
  // 0x81 has bit 7 set as well; switching off must clear bit 0 and leave 0x80.
  d.TessalineEnabled = 0x81;
  d.SetTessalineEnabled(false);
  EXPECT_EQ(d.TessalineEnabled, 0x80);
}
