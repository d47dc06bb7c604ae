// The library's fatal-signal handling, in child processes that load it: the
// semaphore and the table line of a process ended by a signal go back, the
// signal still ends it, an application's own handler survives loading, a
// held lock delays the end only by the handler's bounded wait, and further
// signals meanwhile take their default action at once.
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FatalSignals.h"
#include "LibraryNamesFixture.h"

extern char** environ;

namespace {

// A program started with the test's library names, its standard output read
// line by line and its standard error kept in a file.
class TChildProgram {
 public:
  TChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& names) {
    errorPath = KelvoTest::UniquePath("child_stderr");
    std::vector<std::string> environment = names;
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
    std::vector<char*> envp, args;
    for (std::string& entry : environment) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::vector<std::string> arguments = argv;
    for (std::string& argument : arguments) args.push_back(&argument[0]);
    args.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
      // A runner may start tests with these ignored; the program must meet
      // them at their defaults, as an application started from a shell does.
      for (int number : {SIGINT, SIGHUP, SIGTERM, SIGUSR1}) signal(number, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      dup2(out[1], STDOUT_FILENO);
      std::FILE* error = std::fopen(errorPath.c_str(), "w");
      if (error != nullptr) dup2(fileno(error), STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    pid = child;
    output = fdopen(out[0], "r");
  }
  ~TChildProgram() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      Wait();
    }
    if (output != nullptr) std::fclose(output);
    std::remove(errorPath.c_str());
  }

  // Reads standard output until a line equal to text (kept in Output()).
  bool ReadUntil(const std::string& text) {
    char line[512];
    while (output != nullptr && std::fgets(line, sizeof line, output) != nullptr) {
      lines += line;
      if (text + "\n" == line) return true;
    }
    return false;
  }
  // The wait status once the program ended; the rest of its output is read.
  int Wait() {
    if (pid <= 0) return status;
    ReadUntil("\x01");
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  void Signal(int number) const { kill(pid, number); }
  const std::string& Output() const { return lines; }
  std::string Errors() const { return KelvoTest::ReadFile(errorPath); }

 private:
  pid_t pid = -1;
  std::FILE* output = nullptr;
  std::string lines, errorPath;
  int status = -1;
};

std::string Describe(int status) {
  if (WIFSIGNALED(status)) return std::string("ended by signal ") + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

bool EndedBy(int status, int number) { return WIFSIGNALED(status) && WTERMSIG(status) == number; }

class FatalSignalsTest : public LibraryNamesTest {
 protected:
  void SetUp() override {
    LibraryNamesTest::SetUp();
    childLog = KelvoTest::UniquePath("child_kelvosdk.log");
  }
  void TearDown() override {
    // A table the child's handler failed to remove.
    const key_t key = ftok(keyPath.c_str(), 0);
    const int segment = key == -1 ? -1 : shmget(key, 0, 0);
    FinaliseLibrary();
    if (segment >= 0) shmctl(segment, IPC_RMID, nullptr);
    std::remove(childLog.c_str());
    LibraryNamesTest::TearDown();
  }
  // The child's names: its own log, the test's table and semaphore.
  std::vector<std::string> Names(const std::string& timeScale) const {
    return {"KELVO_LOG_FILE=" + childLog, "KELVO_SHM_KEY_PATH=" + keyPath, "KELVO_SEMAPHORE_NAME=" + semaphoreName,
            "KELVO_TIME_SCALE=" + timeScale};
  }
  bool SegmentExists() const {
    const key_t key = ftok(keyPath.c_str(), 0);
    return key != -1 && shmget(key, 0, 0) >= 0;
  }

  std::string childLog;
};

TEST_F(FatalSignalsTest, ProcessEndedBySignalGivesTheSemaphoreAndItsTableLineBack) {
  ASSERT_EQ(InitialiseLibrary(), 0u);
  for (int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    TChildProgram child({SIGNAL_CHILD, "semaphore"}, Names("1"));
    ASSERT_TRUE(child.ReadUntil("ready")) << child.Output() << child.Errors();
    EXPECT_NE(TableText(), "") << "the child's line is in the table";

    child.Signal(number);
    const int status = child.Wait();
    EXPECT_TRUE(EndedBy(status, number)) << Describe(status) << "\n" << child.Errors();
    EXPECT_NE(child.Output().find("slot shut down"), std::string::npos) << child.Output();
    EXPECT_EQ(TableText(), "") << "the finalisation removed the child's line";
    EXPECT_NE(KelvoTest::ReadFile(childLog).find("Fatal signal " + std::to_string(number)), std::string::npos);

    // Another process takes the semaphore the child held.
    sem_t* semaphore = sem_open(("/" + semaphoreName).c_str(), 0);
    ASSERT_NE(semaphore, SEM_FAILED);
    EXPECT_EQ(sem_trywait(semaphore), 0) << "the handler posted the semaphore";
    sem_post(semaphore);
    sem_close(semaphore);
  }
}

TEST_F(FatalSignalsTest, HeldLockEndsTheProcessAfterTheHandlersBoundedWait) {
  // At a hundredth of real time the handler's wait is 400 ms.
  TChildProgram child({SIGNAL_CHILD, "held-lock"}, Names("0.01"));
  ASSERT_TRUE(child.ReadUntil("ready")) << child.Output() << child.Errors();
  child.Signal(SIGTERM);
  const int status = child.Wait();
  EXPECT_TRUE(EndedBy(status, SIGTERM)) << Describe(status);
  EXPECT_NE(child.Output().find("shut-down waits for the controller lock"), std::string::npos) << child.Output();
  EXPECT_EQ(child.Output().find("slot shut down"), std::string::npos) << child.Output();
  const std::string expired =
      "Fatal signal 15: the camera's shut-down did not end within " + std::to_string(kFatalSignalShutDownWaitMs / 100);
  EXPECT_NE(child.Errors().find(expired), std::string::npos) << child.Errors();
}

TEST_F(FatalSignalsTest, FurtherSignalsDuringTheHandlerTakeTheirDefaultActionAtOnce) {
  // Real time: the handler would wait 40 s for the blocked shut-down, and
  // then end the process with the first signal.
  for (int second : {SIGINT, SIGHUP, SIGUSR1, SIGTERM}) {
    SCOPED_TRACE(second);
    TChildProgram child({SIGNAL_CHILD, "held-lock"}, Names("1"));
    ASSERT_TRUE(child.ReadUntil("ready")) << child.Output() << child.Errors();
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.ReadUntil("shut-down waits for the controller lock")) << child.Output();
    child.Signal(second);
    const int status = child.Wait();
    EXPECT_TRUE(EndedBy(status, second)) << Describe(status);
    EXPECT_EQ(child.Errors().find("did not end within"), std::string::npos) << child.Errors();
  }
}

TEST_F(FatalSignalsTest, ForkedProcessHandsTheSemaphoreBackWithoutWakingItsParentsThread) {
  ASSERT_EQ(InitialiseLibrary(), 0u);
  ASSERT_EQ(AddSystemToSharedMemory('P', 3), 0);
  const std::string parentLine = TableText();
  const int ended = InChild([] {
    if (!TakeInitSemaphore()) return 1;
    raise(SIGTERM);
    // A sanitizer may hand the signal over at the next blocking call only.
    for (int round = 0; round < 100; ++round) poll(nullptr, 0, 10);
    return 2;
  });
  EXPECT_EQ(ended, 128 + SIGTERM);
  EXPECT_TRUE(LibraryLoaded()) << "the parent's library was not finalised";
  EXPECT_EQ(TableText(), parentLine);
  EXPECT_TRUE(TakeInitSemaphore()) << "the child's handler posted the semaphore";
  ReleaseInitSemaphore();
}

TEST_F(FatalSignalsTest, LoadedLibraryKeepsTheApplicationsHandlerAndEndsWithTheSignal) {
  TChildProgram child({SIGNAL_LOAD_PROGRAM, KELVO_LIBRARY}, Names("1"));
  ASSERT_TRUE(child.ReadUntil("ready")) << child.Output() << child.Errors();
  EXPECT_NE(child.Output().find("own-sigint 1\n"), std::string::npos) << child.Output();
  EXPECT_NE(child.Output().find("term-caught 1\n"), std::string::npos) << child.Output();
  EXPECT_NE(child.Output().find("unloaded-term-default 1\n"), std::string::npos) << child.Output();
  ASSERT_TRUE(SegmentExists());

  child.Signal(SIGTERM);
  const int status = child.Wait();
  EXPECT_TRUE(EndedBy(status, SIGTERM)) << Describe(status) << "\n" << child.Errors();
  EXPECT_NE(KelvoTest::ReadFile(childLog).find("Fatal signal 15"), std::string::npos);
  EXPECT_FALSE(SegmentExists()) << "the finalisation released the table";
}

}  // namespace
