#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "KelvoClock.h"
#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"

using namespace KelvoUtility;

namespace {

using KelvoTest::ReadFile;

}  // namespace

TEST(TimeService, ScaledTimeoutKeepsInfiniteAndNeverShrinksToZero) {
  SetTimeScale(0.001);
  EXPECT_EQ(ScaledTimeout(KELVO_INFINITE), KELVO_INFINITE);
  EXPECT_EQ(ScaledTimeout(0), 0u);
  EXPECT_EQ(ScaledTimeout(1), 1u);
  EXPECT_EQ(ScaledTimeout(5000), 5u);
  SetTimeScale(-3.0);  // refused
  EXPECT_DOUBLE_EQ(GetTimeScale(), 0.001);
  SetTimeScale(1.0);
  EXPECT_EQ(ScaledTimeout(5000), 5000u);
}

TEST(TimeService, ScaledSleepIsShortAndObserved) {
  static uint32_t seen = 0;
  SetSleepObserver([](uint32_t ms) { seen = ms; });
  SetTimeScale(0.001);
  uint64_t start = MonotonicMicroseconds();
  SleepMilliseconds(5000);
  uint64_t elapsed = MonotonicMicroseconds() - start;
  SetTimeScale(1.0);
  SetSleepObserver(nullptr);
  EXPECT_EQ(seen, 5000u);
  EXPECT_GE(elapsed, 5000u);
  EXPECT_LT(elapsed, 1000000u);
}

TEST(FixedPaths, DefaultsEnvironmentAndOverridesInThatOrder) {
  unsetenv("KELVO_LOG_FILE");
  EXPECT_EQ(GetKelvoPath(KelvoPath::LibraryLog), "/tmp/kelvosdk2.log");
  EXPECT_EQ(GetKelvoPath(KelvoPath::InstallFile), "/etc/kelvo/kelvo.install");
  EXPECT_EQ(GetKelvoPath(KelvoPath::SharedMemoryKeyPath), "/usr/local/lib/libkelvo.so");
  EXPECT_EQ(GetKelvoPath(KelvoPath::InitSemaphoreName), "ktmcd32dInitSempahore");
  EXPECT_EQ(GetKelvoPath(KelvoPath::PciDeviceNodePrefix), "/dev/kelvodrvlx");
  setenv("KELVO_LOG_FILE", "/x/env.log", 1);
  EXPECT_EQ(GetKelvoPath(KelvoPath::LibraryLog), "/x/env.log");
  SetPathOverride(KelvoPath::LibraryLog, "/x/set.log");
  EXPECT_EQ(GetKelvoPath(KelvoPath::LibraryLog), "/x/set.log");
  SetPathOverride(KelvoPath::LibraryLog, "");
  unsetenv("KELVO_LOG_FILE");
  EXPECT_EQ(GetKelvoPath(KelvoPath::LibraryLog), "/tmp/kelvosdk2.log");

  EXPECT_EQ(DiagnosticLogPath("VRLog0.txt"), "VRLog0.txt");
  SetPathOverride(KelvoPath::DiagnosticLogDir, "/d");
  EXPECT_EQ(DiagnosticLogPath("VRLog0.txt"), "/d/VRLog0.txt");
  SetPathOverride(KelvoPath::DiagnosticLogDir, "");
}

TEST(LibraryLog, WritesOnlyUpToTheMaximumSeverity) {
  std::string path = KelvoTest::UniquePath("seams_log.log");
  unlink(path.c_str());
  EXPECT_FALSE(KelvoLog::IsEnabled(KelvoLog::fatal));  // not open yet
  KelvoLog::Initialise(path, KelvoLog::info);
  EXPECT_TRUE(KelvoLog::IsEnabled(KelvoLog::info));
  EXPECT_FALSE(KelvoLog::IsEnabled(KelvoLog::debug));
  EXPECT_FALSE(KelvoLog::IsEnabled(KelvoLog::none));
  KELVO_LOG(KelvoLog::debug, "Params: Temperature[ %d ]", 10);
  KELVO_LOG(KelvoLog::info, "Result: ui ret[ %u ]", 20002u);
  KelvoLog::SetMaxSeverity(KelvoLog::verbose);
  KELVO_LOG(KelvoLog::debug, "Params: Temperature[ %d ]", -20);
  KelvoLog::Close();
  EXPECT_FALSE(KelvoLog::IsEnabled(KelvoLog::fatal));
  std::string text = ReadFile(path);
  EXPECT_EQ(text.find("Temperature[ 10 ]"), std::string::npos);
  EXPECT_NE(text.find("Result: ui ret[ 20002 ]"), std::string::npos);
  EXPECT_NE(text.find("Params: Temperature[ -20 ]"), std::string::npos);
  unlink(path.c_str());
}

TEST(LibraryLog, WithNoFurtherFilesStartsAgainAtTheSizeLimit) {
  std::string path = KelvoTest::UniquePath("seams_roll.log");
  unlink(path.c_str());
  KelvoLog::Initialise(path, KelvoLog::info, 4096, 0);
  std::string line(200, 'x');
  for (int i = 0; i < 100; ++i) KelvoLog::Write(KelvoLog::info, "f", 1, line);
  KelvoLog::Close();
  std::ifstream in(path, std::ios::ate | std::ios::binary);
  EXPECT_LE(static_cast<long>(in.tellg()), 4096L);
  EXPECT_NE(access((path + ".1").c_str(), F_OK), 0);
  unlink(path.c_str());
}
