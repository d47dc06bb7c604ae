/*
 * Writes small ini files and checks what TKelvoSystemSettings answers from them. The Debug value
 * is tested as a set of bits through a table of cases, the other keys by their plain values. A
 * missing file, a null path or a key in another section must give false or 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "KelvoTestFiles.h"
#include "KelvoSystemSettings.h"

using KelvoTest::UniquePath;
using KelvoTest::WriteFile;
using KelvoUtility::TKelvoSystemSettings;

namespace {

// The member order must match the initialiser in Ask and the rows of the case table, since both
// fill it by position.
struct Answers {
  bool debug, writeFiles, maintainCooling, noPatternLoad, realtimeTemp;
};

Answers Ask(const std::string& ini) {
  TKelvoSystemSettings s(ini.c_str());
  return {s.IsDebug(), s.IsWriteOutputFilesEnabled(), s.IsMaintainCoolingEnabled(), s.NoPatternFileLoad(),
          s.ViewRealtimeTemp()};
}

TEST(SystemSettings, DebugBitsAnswerTheirQuestions) {
  std::string ini = UniquePath("settings.ini");
  // 6 is 2 + 4 and turns on cooling and no-pattern-load together, while IsDebug holds for every
  // non-zero value. "010" must be read as octal 8: decimal 10 would contain bit 2 and turn cooling
  // on.
  struct Case {
    const char* value;
    Answers expected;
  } cases[] = {
      {"0", {false, false, false, false, false}}, {"6", {true, false, true, true, false}},
      {"1", {true, true, false, false, false}},   {"0x10", {true, false, false, false, true}},
      {"-1", {true, true, true, true, true}},     {"010", {true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    WriteFile(ini, std::string("[System]\nDebug=") + c.value + "\n");
    Answers a = Ask(ini);
    EXPECT_EQ(a.debug, c.expected.debug) << c.value;
    EXPECT_EQ(a.writeFiles, c.expected.writeFiles) << c.value;
    EXPECT_EQ(a.maintainCooling, c.expected.maintainCooling) << c.value;
    EXPECT_EQ(a.noPatternLoad, c.expected.noPatternLoad) << c.value;
    EXPECT_EQ(a.realtimeTemp, c.expected.realtimeTemp) << c.value;
  }
}

TEST(SystemSettings, EditOfTheFileChangesTheNextAnswer) {
  std::string ini = UniquePath("settings.ini");
  WriteFile(ini, "[System]\nDebug=0\n");
  // Each answer comes from a new object, so the test covers an edit between two objects, not
  // within one.
  EXPECT_FALSE(TKelvoSystemSettings(ini.c_str()).IsDebug());
  WriteFile(ini, "[System]\nDebug=2\n");
  EXPECT_TRUE(TKelvoSystemSettings(ini.c_str()).IsMaintainCoolingEnabled());
}

TEST(SystemSettings, ValueKeysAndMissingFile) {
  std::string ini = UniquePath("settings.ini");
  WriteFile(ini, "[System]\nDemoMode=1\nMSTimings=1\nMaxUSBBulkReadSize=0x10000\nplogSeverity=5\n");
  TKelvoSystemSettings s(ini.c_str());
  EXPECT_TRUE(s.IsDemoMode());
  EXPECT_TRUE(s.IsMetaData());
  EXPECT_EQ(s.GetMaxUSBBulkReadSize(), 0x10000);
  EXPECT_EQ(s.GetPlogSeverity(), 5);
  EXPECT_EQ(s.GetINIPath(), ini.c_str());

  // The cast gives both list elements the type const char*. A bare nullptr would have a different
  // type and the list would not compile.
  for (const char* path : {"/nonexistent/detector.ini", static_cast<const char*>(nullptr)}) {
    TKelvoSystemSettings none(path);
    EXPECT_FALSE(none.IsDebug());
    EXPECT_FALSE(none.IsDemoMode());
    EXPECT_FALSE(none.IsMetaData());
    EXPECT_EQ(none.GetMaxUSBBulkReadSize(), 0);
    EXPECT_EQ(none.GetPlogSeverity(), 0);
  }
  WriteFile(ini, "[Other]\nDebug=1\n");
  EXPECT_FALSE(TKelvoSystemSettings(ini.c_str()).IsDebug());
}

}  // namespace
