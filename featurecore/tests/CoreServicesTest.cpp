#include "ktcore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

TEST(KTCoreException, FormatsItsMessage) {
  TKTCoreException exception("%s %d", "devices", 2);
  EXPECT_STREQ("devices 2", exception.what());
}

TEST(KTCoreException, CutsAFormattedMessageTo511Characters) {
  std::string text(600, 'x');
  TKTCoreException exception("%s", text.c_str());
  EXPECT_EQ(std::string(511, 'x'), exception.what());
}

TEST(KTCoreException, KeepsAPlainMessageWhole) {
  std::string text(600, '%');
  TKTCoreException exception(text);
  EXPECT_EQ(text, exception.what());
}

TEST(KTCoreException, IsCaughtAsAStandardException) {
  try {
    throw TKTCoreException("%s", "boom");
  } catch (const std::exception& e) {
    EXPECT_STREQ("boom", e.what());
  }
}

TEST(EmptyIfNull, GivesAnEmptyTextForNullAndTheSamePointerOtherwise) {
  const char* empty = KelvoUtility::EmptyIfNull(nullptr);
  ASSERT_NE(nullptr, empty);
  EXPECT_STREQ("", empty);
  const char* text = "abc";
  EXPECT_EQ(text, KelvoUtility::EmptyIfNull(text));
}

TEST(TKelvoReaderWriterLock, AdmitsReadersTogetherAndAWriterAlone) {
  KelvoUtility::TKelvoReaderWriterLock lock;
  lock.GetReadLock();
  lock.GetReadLock();  // a second reader is admitted at once
  std::atomic<bool> written{false};
  std::thread writer([&] {
    lock.GetWriteLock();
    written = true;
    lock.ReleaseWriteLock();
  });
  // The writer cannot get in while readers hold the lock.
  for (int i = 0; i < 1000 && !written; ++i) std::this_thread::yield();
  EXPECT_FALSE(written);
  lock.ReleaseReadLock();
  lock.ReleaseReadLock();
  writer.join();
  EXPECT_TRUE(written);
}

// This test program has no debug-log library on its search path.
TEST(TKelvoLibDebugOutput, WithoutTheLibraryEveryCallIsQuiet) {
  TKelvoLibDebugOutput::Output("f", 1, "g", 0, 0, DFL_SDK, DL_Params, "%s", "dropped");
  EXPECT_FALSE(TKelvoLibDebugOutput::Open());
  EXPECT_TRUE(TKelvoLibDebugOutput::mbLibraryFailToLoad);
  EXPECT_EQ(nullptr, TKelvoLibDebugOutput::mpLogLoader);
  bool flag = true;
  TKelvoLibDebugOutput::SetFunctionLevelEnabled(DFL_SDK, false);
  TKelvoLibDebugOutput::GetFunctionLevelEnabled(DFL_SDK, &flag);
  EXPECT_TRUE(flag);
  TKelvoLibDebugOutput::GetDebugLevelEnabled(DL_Params, &flag);
  EXPECT_TRUE(flag);
  flag = false;
  TKelvoLibDebugOutput::GetDebugLevelEnabled(DL_Params, &flag);
  EXPECT_FALSE(flag);
  EXPECT_TRUE(TKelvoLibDebugOutput::Close());
  EXPECT_FALSE(TKelvoLibDebugOutput::Open());
}
