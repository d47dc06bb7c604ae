/*
 * Exercises the camera table that processes share through a System V memory segment, using its
 * calls and also raw bytes planted as another process might leave them. The segment holds an
 * 8-byte count and then text, one line for each claim with process id, kind and device number. The
 * fixture attaches under its own key file and semaphore name before a test and detaches
 * afterwards; Store(), Text() and Count() work on the bytes in between. As the tests show, 20002
 * means a camera is available or a call succeeded, and 20992 that another living process holds the
 * camera.
 */
#include <gtest/gtest.h>

#include <semaphore.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "KelvoTestFiles.h"
#include "KelvoPaths.h"
#include "KelvoSystemTable.h"

using KelvoUtility::KelvoPath;

namespace {

std::string Pid(pid_t pid = ::getpid()) { return std::to_string(pid); }

class SystemTable : public ::testing::Test {
 protected:
  void SetUp() override {
    keyPath_ = KelvoTest::UniqueKeyPath("shmkey");
    KelvoTest::WriteFile(keyPath_, "key");
    // The process id in the name keeps test runs that overlap from sharing a semaphore.
    semaphoreName_ = "kelvo_table_test_" + Pid();
    KelvoUtility::SetPathOverride(KelvoPath::SharedMemoryKeyPath, keyPath_);
    KelvoUtility::SetPathOverride(KelvoPath::InitSemaphoreName, semaphoreName_);
    semaphore_ = new KelvoUtility::TKelvoSemaphore(
        KelvoUtility::GetKelvoPath(KelvoPath::InitSemaphoreName).c_str());
    ASSERT_TRUE(AttachSystemTable(*semaphore_));
    SetSystemDeviceNumberFunction(nullptr);
  }
  void TearDown() override {
    DetachSystemTable();
    delete semaphore_;
    // POSIX semaphore names start with a slash, which the name given to the library leaves out.
    // Unlinking is needed because the name would outlive the process.
    sem_unlink(("/" + semaphoreName_).c_str());
    std::remove(keyPath_.c_str());
    KelvoUtility::SetPathOverride(KelvoPath::SharedMemoryKeyPath, "");
    KelvoUtility::SetPathOverride(KelvoPath::InitSemaphoreName, "");
  }

  // The table as another process sees the segment's bytes.
  uint64_t Count() const { return *static_cast<const uint64_t*>(sharedMemory->GetAddress()); }
  // Reads up to the first null byte after the count, so it suits only a table whose text is
  // terminated.
  std::string Text() const { return static_cast<const char*>(sharedMemory->GetAddress()) + 8; }
  // Clearing the segment first is what terminates the text. The length is not checked here, so a
  // caller keeps the text shorter than kSystemTableTextSize.
  void Store(uint64_t count, const std::string& text) {
    char* base = static_cast<char*>(sharedMemory->GetAddress());
    std::memset(base, 0, kSystemTableSize);
    std::memcpy(base, &count, sizeof count);
    std::memcpy(base + 8, text.data(), text.size());
  }

  std::string keyPath_;
  std::string semaphoreName_;
  KelvoUtility::TKelvoSemaphore* semaphore_ = nullptr;
};

TEST_F(SystemTable, FreshSegmentIsEmptyOwnerOnlyAndLaidOutAsSpecifiedBytes) {
  EXPECT_FALSE(sharedMemory->GetAlreadyCreated());
  // Starts as the opposite of the expected answer, so the check fails if the call leaves it
  // untouched.
  bool owner = true;
  EXPECT_EQ(IsSystemAvailable('U', 0, &owner), 20002u);
  EXPECT_FALSE(owner);

  shmid_ds status{};
  // Size 0 without a create flag only looks up an existing segment; the key comes from the same
  // file and project number 0.
  int id = shmget(ftok(keyPath_.c_str(), 0), 0, 0);
  ASSERT_GE(id, 0);
  ASSERT_EQ(shmctl(id, IPC_STAT, &status), 0);
  EXPECT_EQ(status.shm_segsz, kSystemTableSize);
  // Owner and group may read and write, others have no access.
  EXPECT_EQ(status.shm_perm.mode & 0777, 0660u);
  // The same as the system's own listing shows it.
  std::string listing;
  if (std::FILE* ipcs = popen("ipcs -m 2>/dev/null", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, ipcs) != nullptr) {
      std::istringstream fields(line);
      std::string key, shmid, owner, perms, bytes;
      fields >> key >> shmid >> owner >> perms >> bytes;
      if (shmid == std::to_string(id)) listing = perms + " " + bytes;
    }
    pclose(ipcs);
  }
  EXPECT_EQ(listing, "660 488");

  EXPECT_EQ(AddSystemToSharedMemory('U', 2), 0);
  EXPECT_EQ(AddSystemToSharedMemory('P', 0), 0);
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(Text(), Pid() + ": U: 2\r\n" + Pid() + ": P: 0\r\n");
  EXPECT_EQ(IsSystemAvailable('U', 2, &owner), 20002u);
  EXPECT_TRUE(owner);
  EXPECT_EQ(IsSystemAvailable('P', 2, &owner), 20002u);
  EXPECT_FALSE(owner);
}

// A process that sleeps until it is killed.
pid_t Sleeper() {
  const pid_t child = fork();
  if (child == 0) {
    // The child must not return from here, or it would go on running the tests as a second copy.
    for (;;) pause();
  }
  return child;
}

void Kill(pid_t child) {
  kill(child, SIGKILL);
  // A killed child stays in the process table until it is waited for, and would still count as
  // alive to a probe with signal 0.
  waitpid(child, nullptr, 0);
}

TEST_F(SystemTable, CameraOfAProcessThatIsGoneIsAvailableAndTheNextClaimDropsItsLine) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child claims USB camera 0 and ends without unloading.
    bool owner = false;
    int ok = AddSystemToSharedMemory('U', 0) == 0 && IsSystemAvailable('U', 0, &owner) == 20002 && owner;
    // Ends the child without running exit handlers or destructors, so its line stays in the table
    // and the parent's fixture is not torn down twice. The exit status carries the result, since a
    // failed expectation in the child would not reach the parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // Beside it: a holder that lives, pid 1 (alive, not ours) and a line
  // whose process id does not read, which stays as it is.
  const pid_t living = Sleeper();
  ASSERT_GT(living, 0);
  const std::string others = Pid(living) + ": U: 1\r\n1: U: 2\r\nx7: U: 3\r\n";
  // Four claims, one for each way a holder can look: gone, alive and a child, alive and foreign,
  // unreadable.
  Store(4, Pid(child) + ": U: 0\r\n" + others);
  bool owner = true;
  EXPECT_EQ(IsSystemAvailable('U', 0, &owner), 20002u);
  EXPECT_FALSE(owner);
  EXPECT_EQ(IsSystemAvailable('U', 1, nullptr), 20992u) << "a living holder keeps its camera";
  EXPECT_EQ(IsSystemAvailable('U', 2, nullptr), 20992u);
  // The line x7 names no process that can be checked, so it blocks nobody.
  EXPECT_EQ(IsSystemAvailable('U', 3, nullptr), 20002u);
  EXPECT_EQ(Count(), 4u) << "a query changes nothing";

  // The claim drops the line of the process that is gone, and only it.
  EXPECT_EQ(AddSystemToSharedMemory('U', 0), 0);
  EXPECT_EQ(Text(), others + Pid() + ": U: 0\r\n");
  // One line dropped and one appended: 4 - 1 + 1.
  EXPECT_EQ(Count(), 4u);
  EXPECT_EQ(IsSystemAvailable('U', 0, &owner), 20002u);
  EXPECT_TRUE(owner);

  // Once the holder is gone too, its camera is free.
  Kill(living);
  EXPECT_EQ(IsSystemAvailable('U', 1, nullptr), 20002u);
  // A reset makes every camera available.
  EXPECT_EQ(ResetSystemTable(), 20002u);
  EXPECT_EQ(IsSystemAvailable('U', 2, nullptr), 20002u);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(SystemTable, RemovingAnEntryLeavesALongerLineWithTheSameTail) {
  // The longer line's process need not exist: it holds nothing then, and
  // still is not this process's line.
  const std::string other = "9" + Pid() + ": U: 0\r\n";
  Store(1, other);
  const bool lives = kill(static_cast<pid_t>(std::stol("9" + Pid())), 0) == 0;
  EXPECT_EQ(IsSystemAvailable('U', 0, nullptr), lives ? 20992u : 20002u);
  EXPECT_EQ(RemoveSystemFromSharedMemory('U', 0), -1);
  EXPECT_EQ(Text(), other);
  EXPECT_EQ(Count(), 1u);

  // Now the own line stands between two foreign ones, and both must survive in their order.
  Store(3, other + Pid() + ": U: 0\r\n" + "4: T: 1\r\n");
  EXPECT_EQ(RemoveSystemFromSharedMemory('U', 0), 0);
  EXPECT_EQ(Text(), other + "4: T: 1\r\n");
  EXPECT_EQ(Count(), 2u);
}

TEST_F(SystemTable, UnloadRemovesOnlyThisProcessesLinesInOrder) {
  Store(4, "1: U: 0\r\n" + Pid() + ": U: 1\r\n2: P: 0\r\n" + Pid() + ": P: 3\r\n");
  EXPECT_EQ(RemoveMySystemsFromSharedMemory(), 20002u);
  EXPECT_EQ(Text(), "1: U: 0\r\n2: P: 0\r\n");
  EXPECT_EQ(Count(), 2u);
}

TEST_F(SystemTable, FullTableRefusesAnEntryAndKeepsItsText) {
  int added = 0;
  while (AddSystemToSharedMemory('U', added % 8) == 0) ++added;
  const std::string line = Pid() + ": U: 0\r\n";
  // The entries have equal length because the device number stays a single digit. One byte is kept
  // for the terminator, hence the - 1; a five-digit process id, for example, makes lines of 13
  // bytes.
  EXPECT_EQ(added, static_cast<int>((kSystemTableTextSize - 1) / line.size()));
  const std::string before = Text();
  EXPECT_LT(before.size(), kSystemTableTextSize);
  EXPECT_EQ(Count(), static_cast<uint64_t>(added));
  EXPECT_EQ(AddSystemToSharedMemory('T', 1), -1);
  EXPECT_EQ(Text(), before);
  EXPECT_EQ(static_cast<const char*>(sharedMemory->GetAddress())[kSystemTableSize - 1], '\0');
}

// Plays a device numbering that finds no USB camera, answering -1, while other kinds keep their
// index.
int Unfound(char kind, int index) { return kind == 'U' ? -1 : index; }

TEST_F(SystemTable, DeviceNumbersIndexRangeAndDamagedText) {
  Store(1, "1: U: 0\r\n");
  SetSystemDeviceNumberFunction(Unfound);
  // An unfound device gets its own code, distinct from the one for a camera in use, and cannot be
  // claimed.
  EXPECT_EQ(IsSystemAvailable('U', 0, nullptr), 20089u);
  EXPECT_EQ(AddSystemToSharedMemory('U', 0), -1);
  EXPECT_EQ(Text(), "1: U: 0\r\n");
  SetSystemDeviceNumberFunction(nullptr);
  // Indexes outside 0 to 7 are answered as available, not as errors.
  EXPECT_EQ(IsSystemAvailable('U', 8, nullptr), 20002u);
  EXPECT_EQ(IsSystemAvailable('U', -1, nullptr), 20002u);

  // Text without a terminator and lines that are not entries.
  char* base = static_cast<char*>(sharedMemory->GetAddress());
  const uint64_t count = 3;
  std::memcpy(base, &count, sizeof count);
  std::memset(base + 8, 'x', kSystemTableTextSize);
  // Copies exactly 20 characters (6 + 5 + 9) and not the literal's terminator, so the text area
  // has no null byte at all and a reader must stop at its size.
  std::memcpy(base + 8, "junk\r\n: :\r\n1: U: 0\r\n", 20);
  // The entry is found even though two malformed lines come before it.
  EXPECT_EQ(IsSystemAvailable('U', 0, nullptr), 20992u);
  EXPECT_EQ(IsSystemAvailable('U', 1, nullptr), 20002u);
  EXPECT_EQ(AddSystemToSharedMemory('U', 1), -1);
  EXPECT_EQ(RemoveMySystemsFromSharedMemory(), 20002u);
  EXPECT_EQ(Count(), 3u);
}

TEST_F(SystemTable, RebuiltTextNeverRunsPastTheTable) {
  // Lines another process ended with a lone line feed come back with "\r\n":
  // the rebuilt text is longer than the one read.
  std::string text;
  // Process 1 lives and is not this one.
  for (int i = 0; i < 59; ++i) text += "1: U: 1\n";
  ASSERT_LT(text.size(), kSystemTableTextSize);
  Store(59, text);
  EXPECT_EQ(RemoveMySystemsFromSharedMemory(), 20002u);
  const char* stored = static_cast<const char*>(sharedMemory->GetAddress()) + 8;
  // The search for the terminator is bounded, so a missing one fails the next check instead of
  // reading on past the text.
  const std::size_t length = strnlen(stored, kSystemTableTextSize);
  ASSERT_LT(length, kSystemTableTextSize);
  // Only whole lines are kept.
  const std::string kept(stored, length);
  EXPECT_EQ(kept.size() % 9, 0u);
  EXPECT_EQ(kept.substr(kept.size() - 9), "1: U: 1\r\n");
  EXPECT_EQ(IsSystemAvailable('U', 1, nullptr), 20992u);
}

TEST_F(SystemTable, DumpWritesCountAndText) {
  Store(2, "5: U: 0\r\n6: P: 1\r\n");
  std::ostringstream out;
  EXPECT_EQ(DumpSystemTable(out), 20002u);
  // The text is written as stored, with its "\r\n" line ends inside the quotes.
  EXPECT_EQ(out.str(), "Devices = [ 2\nData = [ \"5: U: 0\r\n6: P: 1\r\n\" ]\n");
}

// Works without the fixture because it attaches and detaches in its own body.
TEST(SystemTableAttach, SecondAttachmentSeesTheSameTableAndLastDetachRemovesIt) {
  std::string keyPath = KelvoTest::UniqueKeyPath("shmkey2");
  KelvoTest::WriteFile(keyPath, "key");
  KelvoUtility::SetPathOverride(KelvoPath::SharedMemoryKeyPath, keyPath);
  KelvoUtility::TKelvoSemaphore semaphore(("kelvo_table_attach_" + Pid()).c_str());
  ASSERT_TRUE(AttachSystemTable(semaphore));
  ASSERT_EQ(AddSystemToSharedMemory('U', 4), 0);
  {
    // The peer stands for another process. Its block ends before DetachSystemTable, so that detach
    // is the last one and the segment goes with it.
    KelvoUtility::TKelvoSharedMemory peer(keyPath.c_str(), 0, kSystemTableSize);
    ASSERT_NE(peer.GetAddress(), nullptr);
    EXPECT_TRUE(peer.GetAlreadyCreated());
    EXPECT_EQ(std::string(static_cast<const char*>(peer.GetAddress()) + 8), Pid() + ": U: 4\r\n");
  }
  DetachSystemTable();
  // The key file has to exist still: without it ftok fails, and the lookup would fail for that
  // reason, not because the segment is gone.
  EXPECT_LT(shmget(ftok(keyPath.c_str(), 0), 0, 0), 0);
  // Without a table every camera is available and nothing can be added.
  EXPECT_EQ(IsSystemAvailable('U', 4, nullptr), 20002u);
  EXPECT_EQ(AddSystemToSharedMemory('U', 4), -1);
  sem_unlink(("/kelvo_table_attach_" + Pid()).c_str());
  std::remove(keyPath.c_str());
  KelvoUtility::SetPathOverride(KelvoPath::SharedMemoryKeyPath, "");
}

}  // namespace
