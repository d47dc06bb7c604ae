/*
 * Pins down how the pulse generator settings turn seconds into 25 ns counts and back. Each test
 * builds fresh settings, sets times through the setters and compares both the stored count and the
 * time read back, so rounding, count offsets, limits and the minimum period of channel 0 show up
 * separately.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "DDGLiteSettings.h"

TEST(DDGLiteSettings, NewRecordGivesChannelATwentyMicrosecondPeriod) {
  TDDGLiteSettings s;
  // The count is two below the number of steps: 797 + 2 = 799 steps of 25 ns, or 19.975 us. With
  // the 25 ns pulse that makes a 20 us period.
  EXPECT_EQ(s.GetInterPulseDelayDAC(0), 797u);
  EXPECT_FLOAT_EQ(s.GetInterPulseDelay(0), 1.9975e-5f);
  for (uint32_t ch = 0; ch < 3; ++ch) {
    EXPECT_FLOAT_EQ(s.GetInitialDelay(ch), 1e-7f);
    EXPECT_FLOAT_EQ(s.GetPulseWidth(ch), 2.5e-8f);
    EXPECT_EQ(s.GetControlByte(ch), 0);
    EXPECT_EQ(s.GetPulsesPerExposure(ch), 0u);
  }
  EXPECT_FLOAT_EQ(s.GetInterPulseDelay(1), 7.5e-8f);
  EXPECT_FLOAT_EQ(s.GetInterPulseDelay(2), 7.5e-8f);
  EXPECT_EQ(s.GetGlobalControlByte(), 0);
}

TEST(DDGLiteSettings, TimesAreQuantisedToTwentyFiveNanoseconds) {
  // An initial delay is rounded up to whole steps and stored less three: 1.01 us is 40.4 steps, so
  // 41, stored as 38 and read back as 1.025 us. Zero and NaN end at the shortest delay, four
  // steps.
  struct Case {
    float seconds;
    uint32_t count;
    float readBack;
  } cases[] = {
      {1e-6f, 37, 1e-6f},
      {1.01e-6f, 38, 1.025e-6f},
      {0.0f, 1, 1e-7f},
      {100.0f, 3999999997u, 100.0f},
      {std::nanf(""), 1, 1e-7f},
  };
  for (const Case& c : cases) {
    TDDGLiteSettings s;
    s.SetInitialDelay(0, c.seconds);
    EXPECT_EQ(s.GetInitialDelayDAC(0), c.count) << c.seconds;
    EXPECT_FLOAT_EQ(s.GetInitialDelay(0), c.readBack) << c.seconds;
  }
  TDDGLiteSettings s;
  s.SetPulseWidth(2, 0.0f);
  EXPECT_FLOAT_EQ(s.GetPulseWidth(2), 2.5e-8f);
}

TEST(DDGLiteSettings, RepetitionRateRuleAppliesToChannelAOnly) {
  TDDGLiteSettings s;
  s.SetInterPulseDelay(0, 1e-7f);
  EXPECT_FLOAT_EQ(s.GetInterPulseDelay(0), 1.9975e-5f);
  // A 1 us pulse leaves 19 us of the 20 us period: 760 steps, stored as 758.
  s.SetPulseWidth(0, 1e-6f);
  s.SetInterPulseDelay(0, 1e-7f);
  EXPECT_EQ(s.GetInterPulseDelayDAC(0), 758u);
  EXPECT_FLOAT_EQ(s.GetInterPulseDelay(0), 1.9e-5f);
  s.SetInterPulseDelay(1, 1e-7f);
  EXPECT_FLOAT_EQ(s.GetInterPulseDelay(1), 1e-7f);
  s.SetInterPulseDelay(0, 1e-3f);
  EXPECT_FLOAT_EQ(s.GetInterPulseDelay(0), 1e-3f);
}

TEST(DDGLiteSettings, ConversionClampsToLimits) {
  // The conversion answers plain steps, without the offset of the stored counts: 100 s is
  // 4000000000 steps and 100 ns is 4.
  EXPECT_EQ(TDDGLiteSettings::DDGLiteTimeToDAC(500.0f, 1e-7f, 100.0f), 4000000000LL);
  EXPECT_EQ(TDDGLiteSettings::DDGLiteTimeToDAC(-1.0f, 1e-7f, 100.0f), 4);
}

TEST(DDGLiteSettings, TextFormWritesControlBytesRaw) {
  TDDGLiteSettings s;
  s.SetGlobalControlByte('A');
  s.SetControlByte(1, 'B');
  std::ostringstream os;
  os << s;
  const std::string text = os.str();
  // The expected prefix stops before channel 0's value, which is a raw zero byte and would end a C
  // string.
  EXPECT_EQ(text.rfind("muc_globalControlByte = A\nmuc_controlByte[ 0 ] = ", 0), 0u);
  EXPECT_NE(text.find("muc_controlByte[ 1 ] = B\n"), std::string::npos);
  EXPECT_NE(text.find("mui32_interPulseDelayDAC[ 0 ] = 797\n"), std::string::npos);
  EXPECT_NE(text.find("mui32_pulsesPerExposure[ 2 ] = 0\n"), std::string::npos);
}
