// Shared memory between processes, the dynamic loaders and the observers.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "KelvoDynamicLoader.h"
#include "KelvoObserver.h"
#include "KelvoSharedMemory.h"
#include "KelvoTestFiles.h"

using namespace KelvoUtility;

namespace {

// The same id goes to ftok here and to every TKelvoSharedMemory below. IpcsLine can find the
// segment by key only while the two agree.
constexpr int kProjectId = 'K';
constexpr unsigned long kSize = 488;

// The line of `ipcs -m` for the key, or empty.
std::string IpcsLine(key_t key) {
  // "0x", eight hex digits and the terminator need 11 bytes. The cast to unsigned makes a key with
  // its top bit set print as plain hex digits, the form ipcs uses.
  char keyText[32];
  std::snprintf(keyText, sizeof keyText, "0x%08x", static_cast<unsigned int>(key));
  std::istringstream lines(KelvoTest::RunCommand("ipcs -m"));
  std::string line;
  while (std::getline(lines, line)) {
    // Searching backwards from position 0 can match only at the start of the line, so the text
    // counts only in the first column, the key.
    if (line.rfind(keyText, 0) == 0) return line;
  }
  return std::string();
}

TEST(SharedMemoryTest, SecondProcessAttachesToTheSameBytesAndLastDetachRemoves) {
  std::string keyPath = KelvoTest::UniquePath("shmkey");
  // The temporary stream closes at the end of this statement. The file must exist before ftok
  // runs, because ftok builds the key from the file's inode and device.
  std::ofstream(keyPath) << "key";
  key_t key = ftok(keyPath.c_str(), kProjectId);
  ASSERT_NE(key, -1);
  {
    // The inner block ends this object's life before the last ipcs check, which expects the
    // segment to be gone.
    TKelvoSharedMemory first(keyPath.c_str(), kProjectId, kSize);
    ASSERT_NE(first.GetAddress(), nullptr);
    EXPECT_FALSE(first.GetAlreadyCreated());
    auto* bytes = static_cast<unsigned char*>(first.GetAddress());
    // Six bytes are the five letters and the terminating zero. The child compares the same six.
    std::memcpy(bytes, "table", 6);

    // The peer's view: size and owner/group-only mode.
    std::istringstream fields(IpcsLine(key));
    std::string keyText, id, owner, perms, size;
    fields >> keyText >> id >> owner >> perms >> size;
    EXPECT_EQ(perms, "660");
    EXPECT_EQ(size, std::to_string(kSize));

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A failed expectation in the child would not reach the parent's test result, so the child
      // reports through its exit code: 0 for success, 1 to 4 for the check that failed.
      int code = 0;
      {
        TKelvoSharedMemory second(keyPath.c_str(), kProjectId, kSize);
        // Asks for 976 bytes under a key whose segment has 488. The request must fail with a null
        // address and not hand out a segment that is too short.
        TKelvoSharedMemory larger(keyPath.c_str(), kProjectId, kSize * 2);
        if (second.GetAddress() == nullptr) code = 1;
        else if (!second.GetAlreadyCreated()) code = 2;
        else if (std::memcmp(second.GetAddress(), "table", 6) != 0) code = 3;
        else if (larger.GetAddress() != nullptr) code = 4;
        else static_cast<unsigned char*>(second.GetAddress())[10] = 0x5A;
      }
      // The block above has already run the destructors of second and larger, so their detach is
      // part of the test. _exit then skips the destructor of the inherited first and the test
      // framework's own exit work.
      _exit(code);
    }
    int status = 0;
    // Waiting for the child also orders the memory accesses: its write to byte 10 is finished
    // before the parent reads it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(bytes[10], 0x5A);
    EXPECT_FALSE(IpcsLine(key).empty()) << "the child's detach must not remove it";
  }
  EXPECT_TRUE(IpcsLine(key).empty());
  std::remove(keyPath.c_str());
}

// A path that cannot be looked at (here one under a plain file) names no
// key: sharing the key -1 of a missing path would join callers that meant
// different tables. (A missing path's key is tested in a namespace of its
// own, through the library: it is the machine's.)
TEST(SharedMemoryTest, KeyPathThatCannotBeLookedAtGivesNoSegmentAndItsErrno) {
  // A path below a plain file fails with ENOTDIR, which tells this case apart from a path that is
  // merely missing (ENOENT).
  const std::string file = KelvoTest::UniquePath("plainkey");
  KelvoTest::WriteFile(file, "key");
  TKelvoSharedMemory memory((file + "/absent").c_str(), kProjectId, kSize);
  EXPECT_EQ(memory.GetAddress(), nullptr);
  EXPECT_EQ(memory.GetError(), ENOTDIR);
  std::remove(file.c_str());
  // A null path is refused with an errno of its own, and the object can still be queried.
  TKelvoSharedMemory none(nullptr, kProjectId, kSize);
  EXPECT_EQ(none.GetAddress(), nullptr);
  EXPECT_EQ(none.GetError(), EINVAL);
}

using AnswerFunction = int (*)();

// Gives each test the plugin's directory and file name, both fixed by the build, as fresh path
// objects.
class DynamicLoaderTest : public ::testing::Test {
 protected:
  TKelvoFilePath directory{KELVO_TEST_PLUGIN_DIR};
  TKelvoFilePath library{KELVO_TEST_PLUGIN_NAME};
};

TEST_F(DynamicLoaderTest, LoadsFromAnAbsoluteDirectoryOnce) {
  TKelvoDynamicLoader loader(library, &directory, true);  // no trailing '/'
  ASSERT_EQ(loader.Open(), 0) << loader.GetErrorMessage();
  EXPECT_STREQ(loader.GetErrorMessage(), TKelvoDynamicLoader::NO_ERROR_MSG);
  // dlsym-style lookups answer an untyped pointer, so it is cast to the function's real signature.
  // The call then proves that the address belongs to the plugin.
  auto answer = reinterpret_cast<AnswerFunction>(loader.GetFunction("KelvoTestPluginAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(loader.GetFunction(L"KelvoTestPluginAnswer"), reinterpret_cast<void*>(answer));
  EXPECT_EQ(loader.GetFunction("NoSuchFunction"), nullptr);
  // Opening an open loader and closing a closed one both answer 0, so callers need not track the
  // state.
  EXPECT_EQ(loader.Open(), 0);
  EXPECT_EQ(loader.Close(), 0);
  EXPECT_EQ(loader.Close(), 0);
}

TEST_F(DynamicLoaderTest, DirectoryOnlyWithTheFileMissingGivesOne) {
  TKelvoFilePath missing("libkelvo_no_such_library.so");
  TKelvoDynamicLoader loader(missing, &directory, true);
  // 1 means that the file is not in the directory. No load was tried, so the message stays at its
  // "no error" text.
  EXPECT_EQ(loader.Open(), 1);
  EXPECT_STREQ(loader.GetErrorMessage(), "No Error");
}

TEST_F(DynamicLoaderTest, WorkingDirectoryIsNeverSearched) {
  // A library planted in the working directory stays unloaded, both with a
  // relative directory and through the system's search.
  ASSERT_EQ(chdir(KELVO_TEST_PLUGIN_DIR), 0);
  TKelvoFilePath here(".");
  TKelvoDynamicLoader relative(library, &here, true);
  // The plugin does exist in the working directory at this point, so an answer of 0 would mean
  // that the relative directory was searched.
  EXPECT_EQ(relative.Open(), 1);
  TKelvoDynamicLoader bySearch(library, nullptr, false);
  EXPECT_EQ(bySearch.Open(), 2);
  EXPECT_STRNE(bySearch.GetErrorMessage(), "No Error");
}

TEST_F(DynamicLoaderTest, BrokenLibraryGivesTwoWithTheReason) {
  std::string dir = KelvoTest::TempDir();
  std::string name = KelvoTest::UniqueName("broken") + ".so";
  // The file exists but is no ELF image, so the loader gets past the check for a missing file (1)
  // and fails in the load itself (2).
  std::ofstream(dir + "/" + name) << "not a library";
  TKelvoFilePath brokenDir(dir.c_str());
  TKelvoDynamicLoader loader(TKelvoFilePath(name.c_str()), &brokenDir, true);
  EXPECT_EQ(loader.Open(), 2);
  EXPECT_NE(std::string(loader.GetErrorMessage()).find(name), std::string::npos);
  std::remove((dir + "/" + name).c_str());
}

TEST_F(DynamicLoaderTest, SystemSearchLoadsByName) {
  TKelvoDynamicLoader loader(TKelvoFilePath("libm.so.6"), nullptr, false);
  ASSERT_EQ(loader.Open(), 0) << loader.GetErrorMessage();
  EXPECT_NE(loader.GetFunction("cos"), nullptr);
  loader.Close();
}

TEST_F(DynamicLoaderTest, FixedBufferLoaderFollowsTheSameRules) {
  // CreateDllLoader is given writable arrays here, not string literals, which do not convert to a
  // plain char pointer.
  char name[] = KELVO_TEST_PLUGIN_NAME;
  char dir[] = KELVO_TEST_PLUGIN_DIR;
  TDllLoader* loader = TOSDllHandler::CreateDllLoader(name, dir, true);
  // Before Open there is no library to search, so the lookup answers null.
  EXPECT_EQ(loader->GetFunction("KelvoTestPluginAnswer"), nullptr);
  ASSERT_EQ(loader->Open(), 0);
  EXPECT_NE(loader->GetFunction("KelvoTestPluginAnswer"), nullptr);
  loader->Close();
  delete loader;

  char relativeDir[] = ".";
  ASSERT_EQ(chdir(KELVO_TEST_PLUGIN_DIR), 0);
  TDllLoader* planted = TOSDllHandler::CreateDllLoader(name, relativeDir, true);
  // This loader answers 2 for a relative directory, where TKelvoDynamicLoader answers 1.
  EXPECT_EQ(planted->Open(), 2);
  delete planted;
}

TEST_F(DynamicLoaderTest, NoLibraryNameIsNeverLoaded) {
  // The system loader would hand back the process itself for an empty name.
  TKelvoDynamicLoader empty(TKelvoFilePath(""), nullptr, false);
  EXPECT_EQ(empty.Open(), 2);
  EXPECT_STRNE(empty.GetErrorMessage(), TKelvoDynamicLoader::NO_ERROR_MSG);

  TDllLoader* unnamed = TOSDllHandler::CreateDllLoader(nullptr, nullptr, false);
  EXPECT_EQ(unnamed->Open(), 2);
  delete unnamed;
  // A name too long for the loader's buffer is not cut down to the 255
  // characters that happen to name another library.
  std::string plugin = std::string(KELVO_TEST_PLUGIN_DIR) + "/" + KELVO_TEST_PLUGIN_NAME;
  ASSERT_LT(plugin.size(), 255u);
  // Extra leading slashes do not change an absolute path. A 60-character plugin path gets 195
  // slashes, so the first 255 characters alone name the real plugin and the whole name has 261. A
  // loader that cut the name would open the plugin and answer 0.
  std::string longName = std::string(255 - plugin.size(), '/') + plugin + ".other";
  TDllLoader* overlong = TOSDllHandler::CreateDllLoader(&longName[0], nullptr, false);
  EXPECT_EQ(overlong->Open(), 2);
  delete overlong;
}

// Adds one to the counter that user points to and answers the new count, so each test can tell how
// often its observer was called.
unsigned int CountCall(void* user) { return ++*static_cast<unsigned int*>(user); }

TEST(ObserverTest, SubjectNotifiesInOrderAndRemovesEveryOccurrence) {
  unsigned int a = 0, b = 0;
  TKelvoObserverCallBack first(CountCall, &a);
  TKelvoObserverCallBack second(CountCall, &b);
  EXPECT_EQ(first.GetObserver(), &a);
  TKelvoSubject subject;
  subject.RegisterObserver(&first);
  subject.RegisterObserver(&second);
  // A second registration of the same observer is kept: one notification raises a to 2 and b to 1.
  // The single removal below takes out both entries, so the next round changes only b.
  subject.RegisterObserver(&first);
  subject.NotifyObservers();
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 1u);
  subject.RemoveObserver(&first);
  subject.NotifyObservers();
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 2u);
}

TEST(ObserverTest, SixtyFifthRegistrationHasNoEffect) {
  unsigned int a = 0, b = 0;
  TKelvoObserverCallBack counted(CountCall, &a);
  TKelvoObserverCallBack extra(CountCall, &b);
  TKelvoSubject subject;
  // One observer registered 64 times fills the subject. The extra one is then dropped without an
  // error, which shows only in b staying 0.
  for (int i = 0; i < 64; ++i) subject.RegisterObserver(&counted);
  subject.RegisterObserver(&extra);
  subject.NotifyObservers();
  EXPECT_EQ(a, 64u);
  EXPECT_EQ(b, 0u);
}

}  // namespace
