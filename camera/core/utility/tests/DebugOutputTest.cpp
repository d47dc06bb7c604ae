/*
 * Checks the debug writer and the function-time recorder through their static interfaces. The
 * first fixture sends output to a callback that stores the lines in a file-wide vector and counts
 * calls in the fixture, so a case can tell both whether something was written and what. Two cases
 * send output to debug.log in a fresh working directory instead. The second fixture turns the
 * levels on and empties the timing lists around a case. Switches and lists are process-wide, so
 * the fixtures reset them to keep cases independent of their order.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "KelvoTestFiles.h"
#include "FunctionTimeDebugger.h"
#include "KelvoDebugOutput.h"

namespace {

std::vector<std::string> gLines;
// state is the address of the fixture's int counter, so this cast must stay in step with what
// SetUp registers. Storing the line as a std::string copies it, so the checks don't depend on how
// long the pointer stays valid.
void Collect(void* state, const char* line) {
  ++*static_cast<int*>(state);
  gLines.push_back(line);
}

class DebugOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    TKelvoDebugOutput::DisableAll();
    TKelvoDebugOutput::SetOutputLocation(TKelvoDebugOutput::Callback);
    TKelvoDebugOutput::SetCallback(Collect, &calls_);
    gLines.clear();
  }
  void TearDown() override {
    // calls_ dies with the fixture, so a callback left registered would later write through a
    // dangling pointer.
    TKelvoDebugOutput::SetCallback(nullptr, nullptr);
    TKelvoDebugOutput::DisableAll();
  }
  int calls_ = 0;
};

// A disabled level is not an error: Output answers 0 whether it drops the line or writes it, so
// calls_ is what tells the two apart. The function level and the debug level must both be on.
TEST_F(DebugOutput, NothingIsWrittenUntilBothLevelsAreOn) {
  EXPECT_EQ(TKelvoDebugOutput::Output("f.cpp", 1, "fn", 10, FL_SDK, DL_ERROR, "x"), 0);
  EXPECT_EQ(TKelvoDebugOutput::SetFunctionLevelEnabled(FL_SDK, true), 0);
  EXPECT_EQ(TKelvoDebugOutput::Output("f.cpp", 1, "fn", 10, FL_SDK, DL_ERROR, "x"), 0);
  EXPECT_EQ(calls_, 0);
  EXPECT_EQ(TKelvoDebugOutput::SetDebugLevelEnabled(DL_ERROR, true), 0);
  EXPECT_EQ(TKelvoDebugOutput::Output("f.cpp", 1, "fn", 10, FL_SDK, DL_ERROR, "x"), 0);
  EXPECT_EQ(calls_, 1);
  bool enabled = false;
  EXPECT_EQ(TKelvoDebugOutput::GetFunctionLevelEnabled(FL_USB, enabled), 0);
  EXPECT_FALSE(enabled);
}

// With the levels enabled, a -1 can come only from the argument checks, as a disabled level would
// answer 0.
TEST_F(DebugOutput, OutOfRangeLevelsAndNullArgumentsAnswerMinusOne) {
  TKelvoDebugOutput::EnableAll();
  auto fl = static_cast<TKelvoDebugFunctionLevel>(9);
  auto dl = static_cast<TKelvoDebugLevel>(7);
  EXPECT_EQ(TKelvoDebugOutput::Output("f.cpp", 1, "fn", 10, fl, DL_ERROR, "x"), -1);
  EXPECT_EQ(TKelvoDebugOutput::Output("f.cpp", 1, "fn", 10, FL_SDK, dl, "x"), -1);
  // A cast can give the enum a negative value, so the lower bound needs its own check as well as
  // the upper one.
  EXPECT_EQ(TKelvoDebugOutput::Output("f.cpp", 1, "fn", 10, static_cast<TKelvoDebugFunctionLevel>(-1), DL_ERROR,
                                      "x"),
            -1);
  EXPECT_EQ(TKelvoDebugOutput::Output(nullptr, 1, "fn", 10, FL_SDK, DL_ERROR, "x"), -1);
  EXPECT_EQ(TKelvoDebugOutput::Output("f.cpp", 1, "fn", 10, FL_SDK, DL_ERROR, nullptr), -1);
  EXPECT_EQ(calls_, 0);
  bool enabled;
  EXPECT_EQ(TKelvoDebugOutput::SetFunctionLevelEnabled(9, true), -1);
  EXPECT_EQ(TKelvoDebugOutput::SetDebugLevelEnabled(7, true), -1);
  EXPECT_EQ(TKelvoDebugOutput::GetFunctionLevelEnabled(9, enabled), -1);
}

TEST_F(DebugOutput, LineCarriesPrefixAndMessage) {
  TKelvoDebugOutput::EnableAll();
  TKelvoDebugOutput::Output("cam.cpp", 42, "Open", 77, FL_DEVICE, DL_PARAMS, "value %d", 5);
  // This overload takes a second number after the 77. The two print zero-padded to four digits, as
  // PID:0077 TID:0003, while the line number is padded to four with spaces.
  TKelvoDebugOutput::Output("cam.cpp", 7, "Open", 77, 3, FL_DEVICE, DL_PARAMS, "tid");
  ASSERT_EQ(gLines.size(), 2u);
  // "cam.cpp.  42 (77): dd/mm/yy hh:mm:ss:\tOpen:\tvalue 5"
  EXPECT_EQ(gLines[0].rfind("cam.cpp.  42 (77): ", 0), 0u) << gLines[0];
  // Date and time differ from run to run, so the text before and after them is matched separately.
  EXPECT_NE(gLines[0].find(":\tOpen:\tvalue 5"), std::string::npos) << gLines[0];
  EXPECT_EQ(gLines[1].rfind("cam.cpp.   7 (PID:0077 TID:0003): ", 0), 0u) << gLines[1];
  EXPECT_EQ(std::string(TKelvoDebugOutput::FUNCTION_LEVEL_STRINGS[FL_IO]), "I/O");
  EXPECT_EQ(std::string(TKelvoDebugOutput::DEBUG_LEVEL_STRINGS[DL_LEVEL3]), "Level3");
}

// The 8192-character limit holds for the whole line, prefix included. A 20000-character message is
// cut at the end, and a 9000-character file name fills the line by itself, so "tail" never gets
// in.
TEST_F(DebugOutput, LongMessageIsCutToTheLineBuffer) {
  TKelvoDebugOutput::EnableAll();
  std::string big(20000, 'm');
  TKelvoDebugOutput::Output("f.cpp", 1, "fn", 1, FL_SDK, DL_TRACE, "%s", big.c_str());
  std::string longFile(9000, 'f');
  TKelvoDebugOutput::Output(longFile.c_str(), 1, "fn", 1, FL_SDK, DL_TRACE, "%s", "tail");
  ASSERT_EQ(gLines.size(), 2u);
  EXPECT_EQ(gLines[0].size(), 8192u);
  EXPECT_EQ(gLines[1].size(), 8192u);
  EXPECT_EQ(gLines[1].find("tail"), std::string::npos);
}

TEST_F(DebugOutput, FileIsTruncatedAtFirstOpenAndAppendedWhileOpen) {
  std::string dir = KelvoTest::UniqueDir("debugout");
  // The log is opened by its relative name, so the process has to move into an empty directory
  // first.
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  KelvoTest::WriteFile("debug.log", "old contents\n");
  TKelvoDebugOutput::SetOutputLocation(TKelvoDebugOutput::File);
  TKelvoDebugOutput::EnableAll();
  TKelvoDebugOutput::Output("f.cpp", 1, "fn", 1, FL_SDK, DL_TRACE, "first\n");
  TKelvoDebugOutput::Output("f.cpp", 2, "fn", 1, FL_SDK, DL_TRACE, "second\n");
  // The file is read before CloseFile, so this also needs the lines to have reached it by the time
  // Output returns.
  std::string text = KelvoTest::ReadFile("debug.log");
  EXPECT_EQ(text.find("old contents"), std::string::npos);
  EXPECT_NE(text.find("first"), std::string::npos);
  EXPECT_NE(text.find("second"), std::string::npos);
  // Once closed, the file is reopened for appending.
  TKelvoDebugOutput::CloseFile();
  TKelvoDebugOutput::SetEditableFile(true);
  TKelvoDebugOutput::Output("f.cpp", 3, "fn", 1, FL_SDK, DL_TRACE, "third\n");
  text = KelvoTest::ReadFile("debug.log");
  EXPECT_NE(text.find("first"), std::string::npos);
  EXPECT_NE(text.find("third"), std::string::npos);
  // The switch is static and TearDown leaves it alone, so the case puts it back itself.
  TKelvoDebugOutput::SetEditableFile(false);
}

// The first open truncates, so following the link would wipe the file it points to.
TEST_F(DebugOutput, ALinkPlantedAtTheDebugLogIsNotFollowed) {
  std::string dir = KelvoTest::UniqueDir("debuglink");
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  KelvoTest::WriteFile("someone_elses.txt", "not the library's\n");
  ASSERT_EQ(::symlink("someone_elses.txt", "debug.log"), 0);
  TKelvoDebugOutput::SetOutputLocation(TKelvoDebugOutput::File);
  TKelvoDebugOutput::EnableAll();
  testing::internal::CaptureStderr();
  TKelvoDebugOutput::Output("f.cpp", 1, "fn", 1, FL_SDK, DL_TRACE, "first\n");
  TKelvoDebugOutput::Output("f.cpp", 2, "fn", 1, FL_SDK, DL_TRACE, "second\n");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(KelvoTest::ReadFile("someone_elses.txt"), "not the library's\n");
  // Two Output calls leave exactly one message: the refusal is reported once, and the lines
  // themselves do not fall back to stderr.
  EXPECT_EQ(said, "debug output debug.log is a symbolic link; not opened\n");
}

// The recorder obeys the writer's function-level switches, so the levels must be on before times
// can be recorded.
class FunctionTime : public ::testing::Test {
 protected:
  void SetUp() override {
    TKelvoDebugOutput::EnableAll();
    TFunctionTimeDebugger::ClearLists();
  }
  void TearDown() override {
    TFunctionTimeDebugger::ClearLists();
    TKelvoDebugOutput::DisableAll();
  }
};

TEST_F(FunctionTime, StatisticsOfRecordedTimes) {
  for (double ms : {2.0, 4.0, 6.0}) TFunctionTimeDebugger::LogTimeMs(FL_USB, "ReadFrame", ms);
  TFunctionTimeDebugger::TLogEntry* e = TFunctionTimeDebugger::FindEntry(FL_USB, "ReadFrame", false);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetCount(), 3u);
  EXPECT_DOUBLE_EQ(e->GetLongest(), 6.0);
  EXPECT_DOUBLE_EQ(e->GetShortest(), 2.0);
  EXPECT_DOUBLE_EQ(e->GetTotal() / e->GetCount(), 4.0);
  // A window longer than the history is clipped to it: (2 + 4 + 6) / 3 = 4.
  EXPECT_DOUBLE_EQ(e->GetMovingAverage(30), 4.0);
  // Jitter agrees with the sample standard deviation: the squares 4 + 0 + 4 over 3 - 1 give 4,
  // whose root is 2. A single time would divide by zero there, so it answers 0.
  EXPECT_DOUBLE_EQ(e->GetJitter(3), 2.0);
  EXPECT_DOUBLE_EQ(e->GetJitter(1), 0.0);
  EXPECT_DOUBLE_EQ(e->GetMovingAverage(0), 0.0);
  // Microseconds are recorded as milliseconds; a null name is "__Unknown".
  TFunctionTimeDebugger::LogTimeUs(FL_USB, nullptr, 1500);
  e = TFunctionTimeDebugger::FindEntry(FL_USB, nullptr, true);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->GetName(), "__Unknown");
  EXPECT_DOUBLE_EQ(e->GetTotal(), 1.5);
  // The entry exists, but a null name is matched to "__Unknown" only when the last argument is
  // true.
  EXPECT_EQ(TFunctionTimeDebugger::FindEntry(FL_USB, nullptr, false), nullptr);
}

TEST_F(FunctionTime, NothingIsRecordedForADisabledLevelOrInactiveLogging) {
  TKelvoDebugOutput::SetFunctionLevelEnabled(FL_IO, false);
  TFunctionTimeDebugger::LogTimeMs(FL_IO, "Read", 1.0);
  EXPECT_EQ(TFunctionTimeDebugger::FindEntry(FL_IO, "Read", false), nullptr);
  TFunctionTimeDebugger::SetLoggingActive(false);
  TFunctionTimeDebugger::LogTimeMs(FL_SDK, "Read", 1.0);
  // Switched back on before the check, because the flag is static and the fixture does not reset
  // it.
  TFunctionTimeDebugger::SetLoggingActive(true);
  EXPECT_EQ(TFunctionTimeDebugger::FindEntry(FL_SDK, "Read", false), nullptr);
}

TEST_F(FunctionTime, ListGrowsAndResizeRules) {
  for (int i = 0; i < 250; ++i) {
    // The name is a temporary that dies with this statement, so the lookups below work only if the
    // entry keeps its own copy.
    TFunctionTimeDebugger::LogTimeMs(FL_TEST, ("fn" + std::to_string(i)).c_str(), i);
  }
  for (int i = 0; i < 250; i += 50) {
    auto* e = TFunctionTimeDebugger::FindEntry(FL_TEST, ("fn" + std::to_string(i)).c_str(), false);
    ASSERT_NE(e, nullptr);
    EXPECT_DOUBLE_EQ(e->GetTotal(), i);
  }
  // With 250 entries stored, 0 and 249 are refused because entries would be lost, while 400 and
  // exactly 250 are accepted. That leaves the list full, so the next new name has to make it grow
  // again.
  EXPECT_EQ(TFunctionTimeDebugger::ResizeList(FL_TEST, 0), -1);
  EXPECT_EQ(TFunctionTimeDebugger::ResizeList(FL_TEST, 249), -1);
  EXPECT_EQ(TFunctionTimeDebugger::ResizeList(FL_TEST, 400), 0);
  EXPECT_EQ(TFunctionTimeDebugger::ResizeList(FL_TEST, 250), 0);
  TFunctionTimeDebugger::LogTimeMs(FL_TEST, "one more", 1.0);
  EXPECT_NE(TFunctionTimeDebugger::FindEntry(FL_TEST, "one more", false), nullptr);
  EXPECT_EQ(TFunctionTimeDebugger::AddEntry(FL_TEST, nullptr), -1);
}

TEST_F(FunctionTime, TableRowsAndRing) {
  TFunctionTimeDebugger::LogTimeMs(FL_GENERAL, "Init", 2.0);
  TFunctionTimeDebugger::LogTimeMs(FL_GENERAL, "Init", 4.0);
  std::ostringstream out;
  TFunctionTimeDebugger::OutputTable(out);
  std::string text = out.str();
  EXPECT_EQ(text.rfind(std::string(123, '=') + "\nName ", 0), 0u);
  EXPECT_NE(text.find("--- Function Level = General\n"), std::string::npos);
  // The name is padded to 49 columns. For times 2 and 4 the row holds the count 2, longest 4,
  // shortest 2, both averages 3 and the jitter sqrt((1 + 1) / 1) = 1.414.
  std::string row = "Init" + std::string(45, ' ') +
                    "|       2 |   0.01 |    4.000 |    2.000 |    3.000 |    3.000 |    1.414\n";
  EXPECT_NE(text.find(row), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 124), std::string(123, '=') + "\n");

  // The ring keeps 256 times; the moving average reads its first positions.
  TFunctionTimeDebugger::TLogEntry entry("ring");
  // Times 256 to 299 wrap round and overwrite the first 44 positions with 3.0, leaving 212 ones. A
  // window of 44 thus reads only threes, and one of 1000 is clipped to 256 and gives 344 / 256 =
  // 1.34375.
  for (int i = 0; i < 300; ++i) entry.AddTime(i < 256 ? 1.0 : 3.0);
  EXPECT_DOUBLE_EQ(entry.GetMovingAverage(44), 3.0);
  EXPECT_DOUBLE_EQ(entry.GetMovingAverage(1000), (44 * 3.0 + 212 * 1.0) / 256);
}

}  // namespace
