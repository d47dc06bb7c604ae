// The T564 command text made from a slot's gating settings.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <sstream>
#include <string>

#include "AcqData.h"
#include "HighlandT564CommandGenerator.h"

namespace {

std::string Time(uint64_t ps) {
  std::ostringstream s;
  THighlandT564CommandGenerator::writeTime(s, ps);
  return s.str();
}

class CommandTextTest : public ::testing::Test {
 protected:
  // The first-run state belongs to the process, so without the reset a test's text would depend on
  // which tests ran before it. The gate set here is what appears as AD 100n and AW 50n in the
  // expected texts.
  void SetUp() override {
    THighlandT564CommandGenerator::ResetFirstRunForTest();
    acq.mode = 1;
    acq.mTriggerLevel = 1.5f;
    Gate().delay.SetU64TimePS(100000);
    Gate().width.SetU64TimePS(50000);
  }
  __DDGTimingPair& Gate() { return acq.mICCDConfiguration.GetGater().GetTime(); }
  TICCDConfiguration& Config() { return acq.mICCDConfiguration; }
  std::string Write(THighlandT564CommandGenerator& g) {
    std::ostringstream s;
    g.WriteCommands(s);
    return s.str();
  }
  // A first text, so that the next is optimised and not the process's first.
  void Prime(THighlandT564CommandGenerator& g) { Write(g); }
  // The step is in picoseconds and is added once per kinetic: 1000 turns a 100 ns delay into 101n,
  // then 102n.
  void ConstantDelayStep(int64_t ps) {
    Config().GetDelayStep().SetMode(TDDGStepSetting::Constant);
    Config().GetDelayStep().SetCoefficients(TDDGStepSetting::Constant, static_cast<double>(ps), 0.0);
  }

  AcqData acq;
};

// A value that needs two decimals falls back to the smaller unit: 1100 ps is 1.1n, but 1110 ps
// stays 1110p. Zero is written in seconds.
TEST(CommandTimeTest, CompactsToTheLargestWholeUnitOrOneDecimal) {
  const struct {
    uint64_t ps;
    const char* text;
  } cases[] = {{999, "999p"},       {1000, "1n"},          {1100, "1.1n"},   {1110, "1110p"},
               {1234500, "1234.5n"}, {1000000000000ULL, "1s"}, {25000000, "25u"}, {0, "0s"},
               {1500, "1.5n"},       {10000000000000ULL, "10s"}, {12345, "12345p"}};
  for (const auto& c : cases) EXPECT_EQ(Time(c.ps), c.text) << c.ps;
}

TEST_F(CommandTextTest, FirstTextOfTheProcessInitialisesAndWritesEverything) {
  THighlandT564CommandGenerator g(acq);
  EXPECT_EQ(Write(g),
            "AS ON;AS PO;TD 0;TR SY;AU 0;IN ;SH 0;\n"
            "TR OF;FE ;AD 100n;AW 50n;BS OF;CS OF;DS OF;TC OFF;IN ;FR OF;TR TE;TL 1.500;TR SY;");
  // A second generator of the process starts optimised.
  THighlandT564CommandGenerator other(acq);
  // The gate and output commands are missing although this generator never wrote them itself: only
  // the first text of the process is forced to be complete, and the settings have not changed
  // since this generator was made.
  EXPECT_EQ(Write(other), "TR OF;FE ;TC OFF;IN ;TR TE;TL 1.500;TR SY;");
}

TEST_F(CommandTextTest, TriggerLevelIgnoresACommaLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the string the pointer refers to.
  const std::string saved = previous != nullptr ? previous : "C";
  const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr || std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
  std::locale cpp = std::locale::global(comma ? std::locale("") : std::locale::classic());
  THighlandT564CommandGenerator g(acq);
  const std::string text = Write(g);
  std::locale::global(cpp);
  // Done after the C++ locale is restored, since setting a named global C++ locale also changes
  // the C one. Both are back in place before the check, so a failure does not affect later tests.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_NE(text.find("TL 1.500;"), std::string::npos) << text;
}

TEST_F(CommandTextTest, DebugModeSeparatesWithATabAndEndsLines) {
  THighlandT564CommandGenerator g(acq);
  Prime(g);
  g.SetDebug(true);
  // Nothing has changed since Prime, so an optimised text could leave out the gate commands looked
  // for below.
  g.SetOptimised(false);
  std::ostringstream s;
  g.UpdateDDGTimings(s);
  EXPECT_NE(s.str().find("AD\t100n;\n"), std::string::npos) << s.str();
  EXPECT_NE(s.str().find("CO\tGater settings;\n"), std::string::npos);
}

TEST_F(CommandTextTest, IntegrateOnChipTrain) {
  TIOCSetting& ioc = Config().GetIOC();
  ioc.SetEnabled(true);
  ioc.SetActualNoOfPulses(5);
  ioc.SetActualPeriod(1000000);
  THighlandT564CommandGenerator g(acq);
  // TC carries one less than the number of pulses, so 5 pulses give 4 and a single pulse gives
  // OFF. The 1000000 ps period is written as 50, which is 20 ns a count.
  EXPECT_NE(Write(g).find("TC 4;TS 50;IN ;"), std::string::npos);
  ioc.SetActualNoOfPulses(1);
  THighlandT564CommandGenerator::ResetFirstRunForTest();
  EXPECT_NE(Write(g).find("TC OFF;TS 50;"), std::string::npos);
}

// Four kinetics of two accumulations make 8 frames, 0 to 7. A kinetic's delay and width come
// before its FR commands, so AD 101n applies to frames 2 and 3; the first kinetic uses the gate
// already written.
TEST_F(CommandTextTest, SteppedSeriesProgramsFramesIntoTheDelayGenerator) {
  acq.mode = 3;
  acq.number_in_series = 4;
  acq.no_of_accumulations = 2;
  ConstantDelayStep(1000);
  THighlandT564CommandGenerator g(acq);
  const std::string text = Write(g);
  const std::string frames =
      "FR 0;FR 1;AD 101n;AW 50n;FR 2;FR 3;AD 102n;AW 50n;FR 4;FR 5;AD 103n;AW 50n;FR 6;FR 7;FA 0;FB 7;\nFR GO;\n";
  EXPECT_NE(text.find("IN ;" + frames + "TR TE;"), std::string::npos) << text;
  // Optimised and unchanged, the later kinetics are not written again.
  const std::string again = Write(g);
  EXPECT_NE(again.find("IN ;FR 0;FR 1;FA 0;FB 7;\nFR GO;\n"), std::string::npos) << again;
}

// 100 kinetics of 100 accumulations would need 10000 frames, more than the 8192 held. Only whole
// kinetics are kept: 81 of them make 8100 frames, the last being 8099.
TEST_F(CommandTextTest, LongSeriesIsCutToTheFramesTheDelayGeneratorHolds) {
  acq.mode = 3;
  acq.number_in_series = 100;
  acq.no_of_accumulations = 100;
  ConstantDelayStep(10);
  THighlandT564CommandGenerator g(acq);
  EXPECT_NE(Write(g).find("FB 8099;"), std::string::npos);
}

// The same kind of step as in the stepped series, but mode 5 must switch frames off instead of
// programming them.
TEST_F(CommandTextTest, RunTillAbortProgramsNoFrames) {
  acq.mode = 5;
  acq.number_in_series = 4;
  ConstantDelayStep(1000);
  THighlandT564CommandGenerator g(acq);
  const std::string text = Write(g);
  EXPECT_EQ(text.find("FR 0;"), std::string::npos);
  EXPECT_NE(text.find("FR OF;"), std::string::npos);
}

TEST_F(CommandTextTest, ExternalTriggerStoresPerFrameLists) {
  acq.mode = 3;
  acq.number_in_series = 4;
  ConstantDelayStep(1000);
  // With this trigger the steps are not programmed as frames; WriteCommands stores a command list
  // per frame, which the WriteNext calls below hand out.
  Config().GetIOC().SetActualTrigger(1);
  Config().GetExternal().SetEnabled(0, true);
  Config().GetExternal().GetTime(0).delay.SetU64TimePS(2000);
  Config().GetExternal().GetTime(0).width.SetU64TimePS(10000);
  Config().SetExternalOutputStepEnable(0, true);
  THighlandT564CommandGenerator g(acq);
  const std::string text = Write(g);
  EXPECT_NE(text.find("IN ;FR OF;TR TE;"), std::string::npos) << text;
  EXPECT_NE(text.find("BS ON;BS PO;BD 2n;BW 10n;"), std::string::npos);
  std::ostringstream frame2, frame5, width1;
  // Frames count from 1 here, so frame 2 carries one step: the gate goes from 100n to 101n and
  // output 0, whose stepping is enabled, from 2n to 3n. Frame 5 lies past the series of 4 and
  // writes nothing.
  g.WriteNextDelayCommands(frame2, 2);
  g.WriteNextDelayCommands(frame5, 5);
  g.WriteNextWidthCommands(width1, 1);
  EXPECT_EQ(frame2.str(), "AD 101n;BD 3n;IN ;");
  EXPECT_EQ(frame5.str(), "");
  EXPECT_EQ(width1.str(), "AW 50n;BW 10n;IN ;");
}

// The delay runs 100 ns, 40 ns, then would be -20 ns, which is written as 0s and not wrapped to a
// huge unsigned time.
TEST_F(CommandTextTest, NegativeStepsStopAtZero) {
  acq.mode = 3;
  acq.number_in_series = 3;
  ConstantDelayStep(-60000);
  THighlandT564CommandGenerator g(acq);
  const std::string text = Write(g);
  EXPECT_NE(text.find("AD 40n;AW 50n;FR 1;AD 0s;AW 50n;FR 2;"), std::string::npos) << text;
}

TEST_F(CommandTextTest, LaterKineticsKeepTheWidthAsSet) {
  // Without the USB gated camera's calibration the optical width stays as
  // asked; the later kinetics are never converted.
  acq.mode = 3;
  acq.number_in_series = 2;
  Config().SetOpticalWidthEnabled(true);
  Config().GetWidthStep().SetMode(TDDGStepSetting::Constant);
  Config().GetWidthStep().SetCoefficients(TDDGStepSetting::Constant, 1000.0, 0.0);
  THighlandT564CommandGenerator g(acq);
  // The second kinetic repeats the unchanged delay, and its width is the 50 ns as set plus one
  // 1000 ps step.
  EXPECT_NE(Write(g).find("AD 100n;AW 50n;BS OF;CS OF;DS OF;TC OFF;IN ;FR 0;AD 100n;AW 51n;FR 1;"),
            std::string::npos);
}

}  // namespace
