// The timing figures of a working program, the loop counts written for
// requested times, and the short-exposure and second-read counts, against a
// program of one-tick patterns whose figures are easy to add up by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "AcqData.h"
#include "FakeCameraFiles.h"
#include "PatternGenerator.h"
#include "PatternGeneratorProbe.h"
#include "SlotState.h"

namespace {

// One tick at 25 ns.
constexpr float kTick = 25e-9f;

// Sections:
//  WALK     three loop blocks: patterns RC (kinetic), HS-EXP (exposure), RD
//           (read-out), AC (accumulate), a symbolic count; MAIN runs EXPOSE
//           once and READ twice as read-out; TOP runs MAIN five times as
//           exposure.
//  COUNTS   an exposure pair and a shutter-opening pair in each of three
//           loop blocks, and the second-read names.
//  KINETIC  a keep-clean of 40 x 1793 ticks (also kinetic), the inner
//           kinetic loop of one tick and the outer one above it, which runs
//           the keep-clean once more.
//  SHORT    the BLOCK9 read-out of the fire-low count.
const char* kMaster =
    "FileVersion = 3\n"
    "StructureVersion = 2\n"
    "Version = 5\n"
    "CCD = TEST\n"
    "<WALK> walks>\n"
    "<LB1>\n"
    "<CURLFIX>\nRC 4 00000000 100 0 0\n<\\CURLFIX>\n"
    "<EXPOSE>\nHS-EXP 10 00000000 1 0 0\n<\\EXPOSE>\n"
    "<READ>\nRD 3 00000000 1000 0 0\n<\\READ>\n"
    "<ACC>\nAC 2 00000000 10 0 0\nHS-EXP NEXP 00000000 1 0 0\n<\\ACC>\n"
    "<\\LB1>\n"
    "<LB2>\n"
    "<MAIN>\nEXPOSE 5 00000000 0 0 0\nREAD 2 00000000 0 0 1000\n<\\MAIN>\n"
    "<\\LB2>\n"
    "<LB3>\n"
    "<TOP>\nMAIN 5 00000000 0 0 1\n<\\TOP>\n"
    "<\\LB3>\n"
    "<\\WALK>\n"
    "<COUNTS> loop counts>\n"
    "<LB1>\n"
    "<EXP>\nHS-EXP 0 00000000 1 1 0\nHS-EXP 0 00000000 1 1 0\n<\\EXP>\n"
    "<SHUT>\nHS 0 00000000 0 1000000 0\nHS 0 00000000 0 1000000 0\n<\\SHUT>\n"
    "<R2>\nHS NHS+VS 00000000 0 0 0\nHS NKCHS 00000000 0 0 0\n<\\R2>\n"
    "<\\LB1>\n"
    "<LB2>\n"
    "<EXP2>\nEXP 0 00000000 0 0 1\nEXP 0 00000000 0 0 1\n<\\EXP2>\n"
    "<SHUT2>\nSHUT 0 00000000 0 0 1000000\nSHUT 0 00000000 0 0 1000000\n<\\SHUT2>\n"
    "<R2B>\nR2 NHS+VS 00000000 0 0 0\n<\\R2B>\n"
    "<\\LB2>\n"
    "<LB3>\n"
    "<EXP3>\nEXP2 0 00000000 0 0 1\nEXP2 0 00000000 0 0 1\n<\\EXP3>\n"
    "<SHUT3>\nSHUT2 0 00000000 0 0 1000000\nSHUT2 0 00000000 0 0 1000000\n<\\SHUT3>\n"
    "<\\LB3>\n"
    "<\\COUNTS>\n"
    "<KINETIC> kinetic cycle>\n"
    "<LB1>\n"
    "<KC>\nLONG 40 00000000 10100 0 0\n<\\KC>\n"
    "<INNER>\nHS 1 00000000 100 10000 0\n<\\INNER>\n"
    "<\\LB1>\n"
    "<LB2>\n"
    "<OUTER>\nINNER 1 00000000 0 0 100\nKC 1 00000000 0 0 0\n<\\OUTER>\n"
    "<\\LB2>\n"
    "<\\KINETIC>\n"
    "<SHORT> short exposure>\n"
    "<LB1>\n"
    "<BLOCK9>\nRD 40 00000000 1000 0 0\n<\\BLOCK9>\n"
    "<\\LB1>\n"
    "<\\SHORT>\n";

// Every pattern one tick long (code 0, last-line flag), except THREE (codes
// 0, 1 and 15: 1796 ticks) and LONG (code 15: 1793 ticks).
const char* kPatterns =
    "<RC>\n00010000\n<\\RC>\n"
    "<HS-EXP>\n00010000\n<\\HS-EXP>\n"
    "<HS-SEXP>\n00010000\n<\\HS-SEXP>\n"
    "<HS>\n00010000\n<\\HS>\n"
    "<RD>\n00010000\n<\\RD>\n"
    "<AC>\n00010000\n<\\AC>\n"
    "<HV>\n00010000\n<\\HV>\n"
    "<VH>\n00010000\n<\\VH>\n"
    "<PDT>\n00010000\n<\\PDT>\n"
    "<VS-st>\n00010000\n<\\VS-st>\n"
    "<THREE>\n00000000\n00000001\n00011111\n<\\THREE>\n"
    "<LONG>\n00011111\n<\\LONG>\n";

class Timings : public ::testing::Test {
 protected:
  void SetUp() override {
    fakefiles::Clear();
    fakefiles::WriteFile("timing.txt", kMaster);
    fakefiles::WriteFile("timing.pat", kPatterns);
    PCICardNum = 2;
    g.ClearPattern();
    g.SetCurrentSystem(2);
    char dir[] = "", master[] = "timing.txt", patterns[] = "timing.pat";
    ASSERT_EQ(g.ReadTriggers(dir, master), 0);
    ASSERT_EQ(g.ReadPattern(0, dir, patterns), 0);
    p.ResetSettings();
    p.NewGeneration() = true;
  }
  void TearDown() override {
    p.ResetSettings();
    g.ClearPattern();
    PCICardNum = 0;
  }
  // Makes the named section the working program.
  void Use(const char* section) {
    ASSERT_TRUE(p.UseSection(section)) << section;
  }
  int Count(int L, const char* block, int n) {
    const char* text = p.Count(L, block, n);
    return text != nullptr ? std::atoi(text) : -1;
  }
  std::string Pair(int L, const char* block) {
    return std::to_string(Count(L, block, 1)) + "," + std::to_string(Count(L, block, 2));
  }
  float Exposure(int level = 32) {
    float e = 0, a = 0, k = 0, d = 0;
    g.GetTimings(&e, &a, &k, &d, level, "");
    return e;
  }

  TPatternGenerator& g = patternGenerator[2];
  PatternGeneratorProbe p{patternGenerator[2]};
  AcqData acq;
};

}  // namespace

TEST(RoundToMillisecond, RoundsUpToTheNextStepUnlessWithinATenth) {
  struct Case {
    float t, R, expected;
  } const cases[] = {
      {0.00123f, 100000, 0.00123f},  {0.0012305f, 100000, 0.00123f}, {0.001232f, 100000, 0.00124f},
      {0.0f, 100000, 0.00001f},      {-0.5f, 100000, 0.00001f},      {0.0f, 1000000, 0.000001f},
      {0.0000004f, 1000000, 0.000001f}, {0.02f, 100000, 0.02f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_FLOAT_EQ(RoundToMillisecond(c.t, c.R), c.expected);
  }
}

TEST_F(Timings, PatternTimeCountsTheTicksOfEveryLine) {
  float t = -1;
  g.GetPatternTime("THREE", &t);
  EXPECT_FLOAT_EQ(t, 44.9e-6f);
  g.GetPatternTime("absent", &t);
  EXPECT_EQ(t, 0.0f);
  // "VS" in the name times the pattern at the vertical speed index (code 3:
  // 5 ticks); the same pattern named in lower case is timed at speed 0.
  g.SetSpeed(3);
  g.GetPatternTime("VS-st", &t);
  EXPECT_FLOAT_EQ(t, 5 * kTick);
  g.GetPatternTime("vs-st", &t);
  EXPECT_FLOAT_EQ(t, kTick);
  EXPECT_FLOAT_EQ(g.GetPDTTime(), kTick);
}

TEST_F(Timings, WalksAddTheClassesOfEveryLoopBlock) {
  Use("WALK");
  struct Case {
    const char* what;
    int level;
    const char* section;
    float e, a, k, d;
  } const cases[] = {
      // Patterns: exposure 10, accumulate 2, kinetic 4 (class 4) + 3 (class
      // 8), read-out 3; the symbolic count adds nothing.
      {"pattern level", 0, "", 10, 2, 7, 3},
      {"one block, any case", 0, "curlfix", 0, 0, 4, 0},
      // EXPOSE once without flags, READ twice as read-out (kinetic too).
      {"second level", 1, "", 10, 0, 6, 6},
      // MAIN five times as exposure only.
      {"top level", 2, "", 50, 0, 6, 6},
      {"whole program", 32, "", 50, 0, 6, 6},
      {"beyond the last", 3, "", 50, 0, 6, 6},
      {"negative", -1, "", 0, 0, 0, 0},
      {"absent block", 2, "NONE", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float e = -1, a = -1, k = -1, d = -1;
    g.GetTimings(&e, &a, &k, &d, c.level, c.section);
    EXPECT_FLOAT_EQ(e, c.e * kTick);
    EXPECT_FLOAT_EQ(a, c.a * kTick);
    EXPECT_FLOAT_EQ(k, c.k * kTick);
    EXPECT_FLOAT_EQ(d, c.d * kTick);
  }
  EXPECT_FLOAT_EQ(g.GetRegisterClean(), 4 * kTick);
  EXPECT_EQ(g.GetKeepCleanTime(32, ""), 0.0f);
  float dual = -1;
  g.GetDualTimings(&dual, -3, "");
  EXPECT_EQ(dual, 0.0f);
}

TEST_F(Timings, FrameTransferReadTimeAndTheTimeResolution) {
  Use("WALK");
  // Read-out of the whole program: 6 ticks, rounded up to 10 us and stored.
  EXPECT_FLOAT_EQ(g.GetFTReadTime(), 0.00001f);
  EXPECT_FLOAT_EQ(p.FTReadTime(), 0.00001f);
  // Frame-transfer crop of an image adds PDT (one tick) and steps by 0.1 us:
  // 175 ns rounds up to 200 ns.
  p.FTCrop() = true;
  p.ReadMode() = 4;
  EXPECT_FLOAT_EQ(g.GetFTReadTime(), 0.0000002f);
  // A Mirela head steps by 1 us.
  p.FTCrop() = false;
  p.Mirela() = true;
  EXPECT_FLOAT_EQ(g.GetFTReadTime(), 0.000001f);
}

TEST_F(Timings, RecommendedExposureIsTheRegisterCleanRounded) {
  Use("WALK");
  float t = 0.5f;
  g.GetObixMinimumRecomendedExposure(&t);
  EXPECT_FLOAT_EQ(t, 0.00001f) << "whatever it held";
  p.Mirela() = true;
  t = 0.0005f;
  g.GetObixMinimumRecomendedExposure(&t);
  EXPECT_FLOAT_EQ(t, 0.001f) << "a Mirela head on amplifier 1 asks at least 1 ms";
  t = 0.5f;
  p.TriggerMode() = 1;
  g.GetObixMinimumRecomendedExposure(&t);
  EXPECT_FLOAT_EQ(t, 0.000003f) << "3 us under external trigger, stepped by 1 us";
}

TEST_F(Timings, NoProgramGivesNoFigures) {
  float e = -1, a = -1, k = -1, d = -1, dual = -1, random = -1;
  g.GetTimings(&e, &a, &k, &d, 32, "");
  EXPECT_EQ(e + a + k + d, 0.0f);
  g.GetDualTimings(&dual, 32, "");
  EXPECT_EQ(dual, -1.0f) << "nothing written without loop blocks";
  g.GetRandomTrackTimings(&random);
  EXPECT_EQ(random, 0.0f);
  EXPECT_EQ(g.GetKeepCleanTime(32, ""), 0.0f);
  EXPECT_EQ(g.GetStartupTime(32, ""), 0.0f);
  EXPECT_EQ(g.GetShutterOpenTime(32, ""), 0.0f);
  EXPECT_EQ(g.GetShutterCloseTime(32, ""), 0.0f);
}

TEST_F(Timings, SplitsACountAcrossTheLoopBlocks) {
  Use("COUNTS");
  struct Case {
    const char* what;
    double N;
    bool newGeneration;
    const char *lb0, *lb1, *lb2;
  } const cases[] = {
      {"100 units", 100, true, "1,99", "1,0", "1,0"},
      {"100000 units by 4", 100000, true, "16384,8616", "1,3", "1,0"},
      {"2^31 units", 2147483648.0, true, "16384,16384", "1,32767", "1,1"},
      {"nothing, one unit", 0, true, "1,0", "1,0", "1,0"},
      {"nothing on an older controller, four units", 0, false, "1,1", "1,1", "1,0"},
      {"a negative count is nothing", -7, true, "1,0", "1,0", "1,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.NewGeneration() = c.newGeneration;
    g.SetupTimings(c.N, 1, 1);
    EXPECT_EQ(Pair(0, "EXP"), c.lb0);
    EXPECT_EQ(Pair(1, "EXP2"), c.lb1);
    EXPECT_EQ(Pair(2, "EXP3"), c.lb2);
    EXPECT_EQ(Pair(0, "SHUT"), "0,0") << "other loops keep their counts";
  }
  // The shares multiply back to the count.
  p.NewGeneration() = true;
  g.SetupTimings(100000, 1, 1);
  EXPECT_NEAR(Exposure(), 100000 * kTick, 1e-7);

  // A zero shutter count on a new-generation controller empties the top
  // loop block's pair.
  g.SetupTimings(0, 64, 64);
  EXPECT_EQ(Pair(0, "SHUT"), "1,0");
  EXPECT_EQ(Pair(1, "SHUT2"), "1,0");
  EXPECT_EQ(Pair(2, "SHUT3"), "0,0");
}

TEST_F(Timings, ShutterFiguresFollowTheShutterLoops) {
  Use("COUNTS");
  g.SetupShutterTime(10 * kTick, 6);
  EXPECT_EQ(Pair(0, "SHUT"), "1,9");
  // The opening loops multiply through every loop block; the exposure
  // loops add nothing to it.
  EXPECT_FLOAT_EQ(g.GetShutterOpenTime(32, ""), 10 * kTick);
  EXPECT_EQ(g.GetShutterCloseTime(32, ""), 0.0f);
  // In a frame-transfer series the shutter gets no time.
  g.SetAcquisitionMode(6);
  g.SetupShutterTime(10 * kTick, 6);
  EXPECT_EQ(Pair(0, "SHUT"), "1,0");
  EXPECT_EQ(Pair(2, "SHUT3"), "0,0");
}

TEST_F(Timings, HugeCountsFinishAndStillMultiplyBack) {
  Use("COUNTS");
  for (double N : {1e12, 3.3e13, 1e30, std::nan("")}) {
    SCOPED_TRACE(N);
    g.SetupTimings(N, 1, 1);
    for (int L = 0; L < 3; ++L) {
      const char* block = L == 0 ? "EXP" : L == 1 ? "EXP2" : "EXP3";
      EXPECT_GE(Count(L, block, 1), 0);
      EXPECT_LE(Count(L, block, 1) + Count(L, block, 2), 32768);
    }
  }
  g.SetupTimings(1e12, 1, 1);
  EXPECT_NEAR(Exposure() / (1e12 * kTick), 1.0, 1e-5);
}

TEST_F(Timings, ExposureCountsFollowTheTriggerAndMode) {
  Use("COUNTS");
  // Register clean 0, one-tick exposure unit: 400 units.
  g.SetupExposureTime(400 * kTick);
  EXPECT_EQ(Pair(0, "EXP"), "1,399");

  p.NHSVS() = 12;
  p.TriggerMode() = 7;
  g.SetupExposureTime(800 * kTick);
  EXPECT_EQ(Pair(0, "EXP"), "1,399") << "an externally timed exposure writes no count";
  EXPECT_EQ(p.NHSVS(), 0);

  p.TriggerMode() = 0;
  g.SetAcquisitionMode(10);
  EXPECT_EQ(g.GetMinimumExposureTime(0.5f), 0.0f);
  EXPECT_EQ(Pair(0, "EXP"), "1,399") << "mode 10 writes nothing";

  g.SetAcquisitionMode(1);
  EXPECT_FLOAT_EQ(g.GetMinimumExposureTime(100000 * kTick), 0.0025f);
  EXPECT_EQ(Pair(0, "EXP"), "16384,8616") << "the counts stay as set for the request";
}

TEST_F(Timings, FerrovaleExposureSplitsTheUnitsOfOneLoop) {
  Use("COUNTS");
  p.Ferrovale() = true;
  // The read time of this program (none) is one 1 us step: 40 ticks of the
  // request go to it.
  g.SetupExposureTime(1000 * kTick);
  EXPECT_EQ(Pair(0, "EXP"), "959,1") << "an even count of units, less one";
  EXPECT_EQ(Pair(1, "EXP2"), "1,1");
  EXPECT_EQ(Pair(2, "EXP3"), "1,1");
  // Beyond the loop range: 32767 units, split into 16383 and 16385.
  g.SetupExposureTime(40000 * kTick);
  EXPECT_EQ(Pair(0, "EXP"), "16383,16385");
  // Less than the read time: two units.
  g.SetupExposureTime(0.0f);
  EXPECT_EQ(Pair(0, "EXP"), "1,1");
}

TEST_F(Timings, KineticCycleExtendsByWholeKeepCleans) {
  Use("KINETIC");
  g.SetAcquisitionMode(3);
  const float k = g.GetKeepCleanTime(0, "");
  ASSERT_FLOAT_EQ(k, 40 * 1793 * kTick);
  struct Case {
    const char* what;
    float keepCleans;
    int readMode;
    bool suppressed;
    const char* inner;
    const char* outer;
  } const cases[] = {
      {"none", 0, 0, false, "1", "1"},
      {"none in image mode", 0, 4, false, "1", "1"},
      {"1000", 1000, 0, false, "1000", "1"},
      {"1000 plus one outside full vertical binning", 1000, 4, false, "1001", "1"},
      {"20000 split", 20000, 0, false, "10000", "2"},
      {"suppressed", 20000, 0, true, "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.ReadMode() = c.readMode;
    p.KineticCountsSuppressed() = c.suppressed;
    g.SetupKineticCycleTime(c.keepCleans * k);
    EXPECT_STREQ(p.Count(0, "INNER", 1), c.inner);
    EXPECT_STREQ(p.Count(1, "OUTER", 1), c.outer);
  }
  // Far beyond the kinetic range the count is cut to 16384 x 16384.
  p.ReadMode() = 0;
  p.KineticCountsSuppressed() = false;
  g.SetupKineticCycleTime(1e9f);
  EXPECT_STREQ(p.Count(0, "INNER", 1), "16384");
  EXPECT_STREQ(p.Count(1, "OUTER", 1), "16384");
  g.SetAcquisitionMode(1);
  g.SetupKineticCycleTime(0);
  EXPECT_STREQ(p.Count(1, "OUTER", 1), "0") << "single scan has no outer kinetic loop";
}

TEST_F(Timings, MinimumCycleSetsTheExposureAndKineticCounts) {
  Use("KINETIC");
  g.SetAcquisitionMode(3);
  p.ReadMode() = 4;
  g.SetupKineticCycleTime(100 * g.GetKeepCleanTime(0, ""));
  ASSERT_STREQ(p.Count(0, "INNER", 1), "101");
  // No exposure loop in this program: the kinetic loops are set to one pass
  // and the cycle is the keep-clean and one tick, rounded up to 10 us.
  const float c = g.GetMinimumCycleTime(0.0f, 0.0f);
  EXPECT_STREQ(p.Count(0, "INNER", 1), "1");
  EXPECT_STREQ(p.Count(1, "OUTER", 1), "1");
  EXPECT_FLOAT_EQ(c, 0.0018f);
}

TEST_F(Timings, ShortExposureCountsOfMirelaHeads) {
  struct Case {
    const char* what;
    float E;
    int mirelaAmplifier, readMode, mode;
    int shortExp;
  } const cases[] = {
      {"no exposure", 0.0f, 1, 4, 1, 1},
      {"whole 10 microsecond units", 0.00105f, 1, 2, 1, 10},
      {"short on amplifier 1", 0.0000123f, 1, 4, 1, 10},
      // 0.0000123 s is one unit and 2.3 microseconds: 92 one-tick units.
      {"rest in short units on amplifier 0", 0.0000123f, 0, 4, 1, 92},
      {"frame transfer series", 0.01f, 1, 4, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.Mirela() = true;
    p.MirelaAmplifier() = c.mirelaAmplifier;
    p.ReadMode() = c.readMode;
    g.SetAcquisitionMode(c.mode);
    acq.mUserTimes.Exposure = c.E;
    g.SetupShortExposure(acq);
    EXPECT_EQ(p.ShortExp(), c.shortExp);
  }

  // The AD channel's delays are set even when the read mode stops the rest.
  p.ADChannel() = 1;
  p.ReadMode() = 0;
  p.ShortExp() = 5;
  g.SetupShortExposure(acq);
  EXPECT_EQ(p.DelayHRPDM(), 65000);
  EXPECT_EQ(p.PhaseXPDM(), 40000);
  EXPECT_EQ(p.ShortExp(), 0);

  // Other heads: the four counts are 0 and ShortExp stays.
  p.Mirela() = false;
  p.ShortExp() = 7;
  g.SetupShortExposure(acq);
  EXPECT_EQ(p.DelayHRPDM() + p.PhaseXPDM() + p.FireLow() + p.XIRCurl1(), 0);
  EXPECT_EQ(p.ShortExp(), 7);
}

TEST_F(Timings, FireLowCountOfAFrameTransferSeries) {
  Use("SHORT");
  p.Mirela() = true;
  p.ReadMode() = 4;
  p.R() = 100;
  g.SetAcquisitionMode(6);
  acq.no_subimages = 1;
  acq.sub_images = new TSubImage[1]{{1, 100, 10, 1, 10, 1}};
  acq.data_h_shift_speed = 1e-6f;
  acq.data_v_shift_speed = 1e-6f;
  // Line: 0 columns, 10 rows of 1 us, HV and VH one tick each, BLOCK9 40
  // ticks: 11.05 us; frame: 10 lines. Exposure 50 us: fire low until the
  // accumulated time covers the frame less half a line.
  acq.mUserTimes.Exposure = 50e-6f;
  g.SetupShortExposure(acq);
  EXPECT_EQ(p.ShortExp(), 1);
  const double line = 10e-6 + 2 * 25e-9 + 40 * 25e-9;
  const double pre = 0 * 1e-6 + 2 * 25e-9;
  int expected = 0;
  for (double acc = 50e-6 - pre; 10 * line > acc + 0.5 * line && expected < 10; acc += line) ++expected;
  EXPECT_EQ(p.FireLow(), expected);
  EXPECT_GT(p.FireLow(), 0);

  // A vertical binning of 0 counts as 1.
  acq.sub_images[0].vertical_bin = 0;
  g.SetupShortExposure(acq);
  EXPECT_LE(p.FireLow(), 100);
}

TEST_F(Timings, SecondReadCountsReplaceTheirNames) {
  Use("COUNTS");
  p.FalcorUltra() = true;
  p.ReadMode() = 4;
  p.TriggerMode() = 1;
  p.R() = 10;
  p.A() = 1;
  g.SetupR2ExposureTime(0.0f);
  EXPECT_EQ(p.NHSVS(), 0);
  EXPECT_EQ(p.NKCHS(), 150) << "the keep-clean count is at least 150";
  // No "HS-VH" pattern here: H x HS + ((0 + (VS-st + HV)) + A x HS-EXP).
  EXPECT_FLOAT_EQ(p.R2LineTime(), 0 * kTick + ((0.0f + (kTick + kTick)) + 1 * kTick));

  p.NHSVS() = 7;
  g.UpdateLoopBlockWithR2Parameters();
  EXPECT_STREQ(p.Count(0, "R2", 1), "7");
  EXPECT_STREQ(p.Count(1, "R2B", 1), "7") << "every loop block";
  EXPECT_STREQ(p.Count(0, "R2", 2), "150");
  p.NHSVS() = 9;
  g.UpdateLoopBlockWithR2Parameters();
  EXPECT_STREQ(p.Count(0, "R2", 1), "7") << "replaced names stay until the section is copied again";
}

TEST_F(Timings, RandomTrackReadTimeOnlyForTwoOrMoreTracks) {
  Use("WALK");
  float t = -1;
  p.ReadMode() = 4;
  p.TracksInUse() = 3;
  g.GetRandomTrackTimings(&t);
  EXPECT_EQ(t, 0.0f);
  p.ReadMode() = 2;
  p.TracksInUse() = 1;
  g.GetRandomTrackTimings(&t);
  EXPECT_EQ(t, 0.0f);

  // Three tracks: two gaps, each P1 + (B Z + (dump v + h) + (read v + h + w))
  // with ENDDUMP, BLOCK5D and the two parts absent from this program.
  p.ReadMode() = 2;
  acq.mbRandomTrackAvailable = true;
  acq.readout_mode = 2;
  acq.RandomTrack.noTracks = 3;
  acq.RandomTrack.Tracks = new TSubImage[3]{{1, 10, 10, 1, 1, 1}, {1, 30, 10, 21, 1, 1}, {1, 45, 10, 41, 1, 1}};
  p.R() = 100;
  g.ConfigureRandomTrack(acq);
  g.SetupTracks(acq);
  p.TracksInUse() = 3;
  g.GetRandomTrackTimings(&t);
  const float v = kTick, h = kTick, w = kTick;
  float S = 0;
  const int reads[] = {10, 5}, dumps[] = {10, 10};
  for (int i = 0; i < 2; ++i) S = (0 + (0 * 0 + ((dumps[i] * v + h) + (reads[i] * v + h + w)))) + S;
  EXPECT_FLOAT_EQ(t, S);
}
