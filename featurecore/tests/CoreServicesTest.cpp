/*
 * Checks the small services the core is built on: its exception type, the null-to-empty text
 * helper, the reader-writer lock and the bridge to the debug-log library. The exception tests
 * separate the formatting constructor, which cuts long results, from the plain one, which keeps
 * the text whole. The bridge tests work on static state that lasts for the whole process. They
 * need a run in which the debug-log library cannot be found, since they expect opening to fail and
 * other calls to do nothing.
 */
#include "ktcore.h"

#include "KelvoTestFiles.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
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

// A text made of percent signs would be mangled if it were treated as a format, so equality shows
// that this constructor copies it untouched and does not apply the 511-character cut.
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
  // The writer blocks inside its thread until both read locks are released; the flag is atomic
  // because the two threads share it.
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
  // Joining first makes sure the writer has finished before the flag is read again.
  writer.join();
  EXPECT_TRUE(written);
}

// This test program has no debug-log library on its search path.
TEST(TKelvoLibDebugOutput, WithoutTheLibraryEveryCallIsQuiet) {
  TKelvoLibDebugOutput::Output("f", 1, "g", 0, 0, DFL_SDK, DL_Params, "%s", "dropped");
  EXPECT_FALSE(TKelvoLibDebugOutput::Open());
  EXPECT_TRUE(TKelvoLibDebugOutput::mbLibraryFailToLoad);
  EXPECT_EQ(nullptr, TKelvoLibDebugOutput::mpLogLoader);
  // The getters are tried with the flag at true and then at false, so leaving the caller's value
  // alone can be told apart from writing a fixed answer.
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

// A library planted in the working directory must not become code in the
// process: the bridge loads only through the system's search.
TEST(TKelvoLibDebugOutput, IgnoresALibraryPlantedInTheWorkingDirectory) {
  namespace fs = std::filesystem;
  const fs::path planted = KelvoTest::UniqueDir("ktcore_planted");
  fs::copy_file(KTRAVLOX_FILE, planted / "libktravlox.so", fs::copy_options::overwrite_existing);
  const fs::path previous = fs::current_path();
  fs::current_path(planted);
  EXPECT_FALSE(TKelvoLibDebugOutput::Open());
  TKelvoLibDebugOutput::Output("f", 1, "g", 0, 0, DFL_SDK, DL_Params, "%s", "dropped");
  // RTLD_NOLOAD returns a handle only if the library is already in the process, so this looks for
  // it without loading it.
  void* loaded = dlopen("libktravlox.so", RTLD_LAZY | RTLD_NOLOAD);
  EXPECT_EQ(nullptr, loaded);
  if (loaded != nullptr) dlclose(loaded);
  // The working directory is restored before the planted one is deleted, so the process does not
  // stay in a removed directory.
  fs::current_path(previous);
  fs::remove_all(planted);
}
