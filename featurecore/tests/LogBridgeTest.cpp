// The debug-log bridge with the stand-in debug-log library on the search path.
#include "FakeFeatures.h"
#include "RavloxProbe.h"
#include "core/KTCoreLog.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

void Log(const char* format, const char* text) {
  TKelvoLibDebugOutput::Output("file.cpp", 12, "Function", 34, 56, DFL_SDK, DL_Params, format, text);
}

}  // namespace

TEST(TKelvoLibDebugOutput, LoadsOnFirstLineUnloadsOnCloseAndLoadsAgain) {
  EXPECT_FALSE(RavloxProbe::Loaded());
  Log("%s", "first");
  ASSERT_TRUE(RavloxProbe::Loaded());
  EXPECT_TRUE(TKelvoLibDebugOutput::mbOpen);
  {
    // The probe holds its own reference to the library, so this block has to end before Close;
    // otherwise the library would still be loaded when the check after Close runs.
    RavloxProbe probe;
    auto records = probe.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_STREQ("first", records[0].message);
    EXPECT_STREQ("%s", records[0].format);
    EXPECT_STREQ("file.cpp", records[0].file);
    EXPECT_EQ(12, records[0].line);
    EXPECT_STREQ("Function", records[0].function);
    EXPECT_EQ(34, records[0].processId);
    EXPECT_EQ(56, records[0].threadId);
    EXPECT_EQ(DFL_SDK, records[0].functionLevel);
    EXPECT_EQ(DL_Params, records[0].debugLevel);
  }
  EXPECT_TRUE(TKelvoLibDebugOutput::Close());
  EXPECT_FALSE(RavloxProbe::Loaded());
  EXPECT_FALSE(TKelvoLibDebugOutput::mbOpen);
  // A second Close with nothing loaded also reports success, and the next line can still load the
  // library.
  EXPECT_TRUE(TKelvoLibDebugOutput::Close());
  Log("%s", "again");
  ASSERT_TRUE(RavloxProbe::Loaded());
  // A fresh load of the library: only the line after it is there.
  EXPECT_EQ(std::vector<std::string>{"again"}, RavloxProbe().Messages());
  // Unloading discards the received records, so the next test counts from none.
  TKelvoLibDebugOutput::Close();
}

TEST(TKelvoLibDebugOutput, LongMessageArrivesCutTo8191Characters) {
  std::string text(10000, 'm');
  Log("%s", text.c_str());
  auto records = RavloxProbe().Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(8191, records[0].messageLength);
  EXPECT_EQ(std::string(8191, 'm'), records[0].message);
  TKelvoLibDebugOutput::Close();
}

// The bridge formats the line itself and passes the result on as the argument of a plain "%s".
// Used as a format, "rate 50% %n%s" would be read a second time, and its %n would write through an
// argument that was never passed.
TEST(TKelvoLibDebugOutput, MessageWithPercentSignsIsHandedOverAsText) {
  TKelvoLibDebugOutput::Output("f", 1, "g", 0, 0, DFL_General, DL_Trace, "rate %d%% %s", 50, "%n%s");
  auto records = RavloxProbe().Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_STREQ("%s", records[0].format);
  EXPECT_STREQ("rate 50% %n%s", records[0].message);
  TKelvoLibDebugOutput::Close();
}

TEST(TKelvoLibDebugOutput, LevelCallsAreForwarded) {
  bool enabled = false;
  TKelvoLibDebugOutput::SetFunctionLevelEnabled(DFL_USB, true);
  TKelvoLibDebugOutput::GetFunctionLevelEnabled(DFL_USB, &enabled);
  EXPECT_TRUE(enabled);
  // The variable is still true from the call before, so false here shows that the getter wrote an
  // answer.
  TKelvoLibDebugOutput::GetFunctionLevelEnabled(DFL_IO, &enabled);
  EXPECT_FALSE(enabled);
  TKelvoLibDebugOutput::SetDebugLevelEnabled(DL_Fatal, true);
  TKelvoLibDebugOutput::GetDebugLevelEnabled(DL_Fatal, &enabled);
  EXPECT_TRUE(enabled);
  TKelvoLibDebugOutput::SetDebugLevelEnabled(DL_Fatal, false);
  TKelvoLibDebugOutput::GetDebugLevelEnabled(DL_Fatal, &enabled);
  EXPECT_FALSE(enabled);
  // Three function-level and four debug-level calls, gets and sets counted together.
  EXPECT_EQ(7, RavloxProbe().LevelCalls());
  TKelvoLibDebugOutput::Close();
}

TEST(TKelvoLibDebugOutput, CreateLibNameBuildsTheFileNameWithinItsBuffer) {
  char buffer[128];
  TKelvoLibDebugOutput::createLibName("ravlox", buffer);
  EXPECT_STREQ("libktravlox.so", buffer);
  std::string name119(119, 'n');  // "libkt" + 119 = 124 characters: room for ".so"
  TKelvoLibDebugOutput::createLibName(name119.c_str(), buffer);
  EXPECT_EQ("libkt" + name119 + ".so", std::string(buffer));
  // "libkt" + 120 = 125 characters: ".so" would fill all 128 bytes and leave no place for the
  // terminating zero, so the suffix is left out whole.
  std::string name120(120, 'n');
  TKelvoLibDebugOutput::createLibName(name120.c_str(), buffer);
  EXPECT_EQ("libkt" + name120, std::string(buffer));
  std::string name500(500, 'n');
  TKelvoLibDebugOutput::createLibName(name500.c_str(), buffer);
  EXPECT_EQ(127u, std::string(buffer).size());
}

TEST(TKelvoLibDebugOutput, SubjectLinesNameObserverAndSubject) {
  // Declared outside the block, the observers outlive the subject, which is destroyed with both
  // still attached and logs one error for each.
  CountingObserver a, b;
  {
    TSubject subject;
    subject.Attach(&a);
    subject.Attach(&b);
  }
  auto records = RavloxProbe().Records();
  int failed = 0;
  for (const auto& r : records) {
    std::string message = r.message;
    if (message.find("Failed to detach") == 0) {
      ++failed;
      EXPECT_NE(std::string::npos, message.find("CountingObserver"));
      EXPECT_EQ(DFL_General, r.functionLevel);
      EXPECT_EQ(DL_Error, r.debugLevel);
    }
  }
  EXPECT_EQ(2, failed);
  ASSERT_FALSE(records.empty());
  // Attaching the first observer wrote this trace line, before either detach error.
  std::string first = records[0].message;
  EXPECT_NE(std::string::npos, first.find("CountingObserver")) << first;
  EXPECT_NE(std::string::npos, first.find(" to ")) << first;
  EXPECT_NE(std::string::npos, first.find("TSubject")) << first;
  EXPECT_EQ(DL_Trace, records[0].debugLevel);
  TKelvoLibDebugOutput::Close();
}

TEST(TKelvoLibDebugOutput, DetachWhileNotifyingLogsAnError) {
  struct Detacher : TObserver {
    bool armed = false;
    void Update(TSubject* s) override {
      if (armed) s->Detach(this);
    }
  } detacher;
  TSubject subject;
  subject.Attach(&detacher);
  // Set only after Attach, so that the detach is tried from within Notify.
  detacher.armed = true;
  EXPECT_THROW(subject.Notify(), TKTCoreException);
  detacher.armed = false;
  // Notify was left by an exception; if the subject still took itself to be notifying, this Detach
  // would throw and fail the test.
  subject.Detach(&detacher);
  bool found = false;
  for (const std::string& m : RavloxProbe().Messages()) {
    found = found || m == "TSubject: Error - Observers detached while Notifying\n";
  }
  EXPECT_TRUE(found);
  TKelvoLibDebugOutput::Close();
}
