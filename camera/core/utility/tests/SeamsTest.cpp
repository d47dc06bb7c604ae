/*
 * Exercises the library's clock, fixed paths, log and file opening through the settings that steer
 * them. The time scale, manual time, sleep observer, listeners, path overrides, environment and
 * umask belong to the whole process, so the tests set them back once they are done; a new test has
 * to do the same, or those after it start from other values. The file tests check both what a call
 * answers and what it leaves on disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KelvoClock.h"
#include "KelvoLog.h"
#include "KelvoOwnFile.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"

using namespace KelvoUtility;

namespace {

using KelvoTest::ReadFile;

}  // namespace

TEST(TimeService, ScaledTimeoutKeepsInfiniteAndNeverShrinksToZero) {
  SetTimeScale(0.001);
  // The infinite value is a marker and no length of time. Scaled like a number it would turn into
  // a wait that ends.
  EXPECT_EQ(ScaledTimeout(KELVO_INFINITE), KELVO_INFINITE);
  EXPECT_EQ(ScaledTimeout(0), 0u);
  // 1 ms at 0.001 would round to nothing and turn a wait into a poll, so it is raised to 1. A
  // time-out of 0 already asks for a poll and stays 0.
  EXPECT_EQ(ScaledTimeout(1), 1u);
  EXPECT_EQ(ScaledTimeout(5000), 5u);
  SetTimeScale(-3.0);  // refused
  EXPECT_DOUBLE_EQ(GetTimeScale(), 0.001);
  SetTimeScale(1.0);
  EXPECT_EQ(ScaledTimeout(5000), 5000u);
}

TEST(TimeService, ScaledSleepIsShortAndObserved) {
  // The observer lambda captures nothing and can reach only static storage, hence the static
  // counter.
  static uint32_t seen = 0;
  SetSleepObserver([](uint32_t ms) { seen = ms; });
  SetTimeScale(0.0001);
  uint64_t start = MonotonicMicroseconds();
  SleepMilliseconds(60000);
  uint64_t elapsedUs = MonotonicMicroseconds() - start;
  SetTimeScale(1.0);
  SetSleepObserver(nullptr);
  // The observer hears the length that was asked for, 60000, and not the 6 ms that were really
  // slept.
  EXPECT_EQ(seen, 60000u);
  // 6 ms of real time: at least that, and far from the minute that an
  // unscaled sleep would take.
  EXPECT_GE(elapsedUs, 6000u);
  // The upper bound is wide on purpose, so that a busy machine does not fail the test.
  EXPECT_LT(elapsedUs, 30000000u);
}

TEST(TimeService, LibraryTimeRunsAtTheScaleAndNeverBackwards) {
  // At scale 1 library time keeps pace with the monotonic clock: bracketed
  // by monotonic readings on both sides.
  SetTimeScale(1.0);
  uint64_t m0 = MonotonicMicroseconds();
  uint64_t l0 = LibraryMicroseconds();
  uint64_t m1 = MonotonicMicroseconds();
  SleepMilliseconds(5);
  uint64_t m2 = MonotonicMicroseconds();
  uint64_t l1 = LibraryMicroseconds();
  uint64_t m3 = MonotonicMicroseconds();
  // l0 lies between m0 and m1, and l1 between m2 and m3. The library interval is therefore at
  // least m2 - m1 and at most m3 - m0, however long the thread is held up between two readings.
  EXPECT_GE(l1 - l0 + 1u, m2 - m1);
  EXPECT_LE(l1 - l0, m3 - m0 + 1u);

  // At scale 0.01 it runs a hundred times faster (1 us of rounding each side).
  SetTimeScale(0.01);
  m0 = MonotonicMicroseconds();
  l0 = LibraryMicroseconds();
  m1 = MonotonicMicroseconds();
  // At this scale the sleep takes 5 ms of real time and moves library time on by 500 ms.
  SleepMilliseconds(500);
  m2 = MonotonicMicroseconds();
  l1 = LibraryMicroseconds();
  m3 = MonotonicMicroseconds();
  // One microsecond of rounding at each end is worth 100 after scaling, which gives the allowance
  // of 200.
  EXPECT_GE(l1 - l0 + 200u, (m2 - m1) * 100u);
  EXPECT_LE(l1 - l0, (m3 - m0) * 100u + 200u);

  // Changes of scale and of mode never turn it back.
  uint64_t before = LibraryMicroseconds();
  // This scale makes library time crawl. If the new scale were applied to the whole past instead
  // of only from now on, the reading would drop far below the one just taken.
  SetTimeScale(1000.0);
  EXPECT_GE(LibraryMicroseconds(), before);
  SetManualTime(true);
  uint64_t stopped = LibraryMicroseconds();
  EXPECT_GE(stopped, before);
  SetTimeScale(1.0);
  EXPECT_EQ(LibraryMicroseconds(), stopped) << "a scale change moves no manual time";
  SetManualTime(false);
  EXPECT_GE(LibraryMicroseconds(), stopped);
  EXPECT_FALSE(IsManualTime());
}

TEST(TimeService, ManualTimeMovesOnlyWhenTold) {
  static uint32_t seen = 0;
  // Adds the lengths up, so that the total below covers the single long sleep and all the rounds
  // of the loop.
  SetSleepObserver([](uint32_t ms) { seen += ms; });
  uint64_t start = 0;
  {
    // Manual time lasts as long as this object: the end of the block returns to running time, as
    // the check after it confirms.
    TManualTimeScope manual;
    EXPECT_TRUE(IsManualTime());
    start = LibraryMicroseconds();
    EXPECT_EQ(LibraryMicroseconds(), start);
    AdvanceManualTime(250);
    // Comparing whole milliseconds is exact here: adding 250 ms leaves the fraction of a
    // millisecond in start as it was.
    EXPECT_EQ(LibraryMilliseconds(), (start / 1000u) + 250u);
    // A sleep moves time on by its length and is still observed; a time-out
    // loop polling library time ends after the same number of rounds as in
    // real time, without waiting.
    SleepMilliseconds(5000);
    // 250 ms from the advance and 5000 ms from the sleep make 5250000 microseconds, with nothing
    // added for the time the test itself takes.
    EXPECT_EQ(LibraryMicroseconds() - start, 5250000u);
    int rounds = 0;
    uint64_t loopStart = LibraryMilliseconds();
    while (LibraryMilliseconds() - loopStart < 1000u) {
      SleepMilliseconds(10);
      ++rounds;
    }
    EXPECT_EQ(rounds, 100);
    // 5000 from the long sleep and 100 times 10 from the loop. The advance of 250 ms is no sleep
    // and is not reported to the observer.
    EXPECT_EQ(seen, 6000u);
  }
  EXPECT_FALSE(IsManualTime());
  AdvanceManualTime(1000000);  // ignored outside manual time
  // Manual time had reached start plus 6250000. The ignored advance would have added 1000 seconds,
  // far more than the 60 seconds allowed here for time that runs on by itself.
  EXPECT_LT(LibraryMicroseconds() - start, 6250000u + 60000000u);
  SetSleepObserver(nullptr);
}

// A listener hears each jump of library time, with the new time already in
// place, and nothing once removed; running time and advances outside manual
// time are not jumps.
TEST(TimeService, TimeChangeListenersHearEveryJumpOnceEach) {
  struct Heard {
    int calls = 0;
    uint64_t lastSeenUs = 0;
  };
  static Heard first, second;
  // Static objects keep their values when the test is repeated in one process, so they are cleared
  // at the start.
  first = second = Heard{};
  const TimeChangeListener note = [](void* context) {
    Heard* heard = static_cast<Heard*>(context);
    ++heard->calls;
    // Reading the clock inside the callback is the point: it must give the new time already, and
    // it means that a listener may call back into the clock.
    heard->lastSeenUs = LibraryMicroseconds();
  };
  ASSERT_TRUE(AddTimeChangeListener(note, &first));
  ASSERT_TRUE(AddTimeChangeListener(note, &first));  // already there: still one
  // An entry is the pair of function and context, so the same function with another context is a
  // second listener.
  ASSERT_TRUE(AddTimeChangeListener(note, &second));
  EXPECT_FALSE(AddTimeChangeListener(nullptr, &first));
  AdvanceManualTime(100);  // not in manual time: no jump
  EXPECT_EQ(first.calls, 0);
  {
    TManualTimeScope manual;  // a jump
    AdvanceManualTime(100);
    EXPECT_EQ(first.lastSeenUs, LibraryMicroseconds());
    SleepMilliseconds(40);
    EXPECT_EQ(first.lastSeenUs, LibraryMicroseconds());
    RemoveTimeChangeListener(note, &second);
    AdvanceManualTime(1);
  }  // and a jump back to running time
  SetTimeScale(1.0);
  // The six calls are entering manual time, the advance of 100, the sleep, the advance of 1,
  // leaving manual time and setting the scale. The second listener was removed after the sleep and
  // heard the first three.
  EXPECT_EQ(first.calls, 6);
  EXPECT_EQ(second.calls, 3);
  RemoveTimeChangeListener(note, &first);
  SetTimeScale(1.0);
  EXPECT_EQ(first.calls, 6);
}

// The table of listeners is bounded: a full table refuses, a removal makes room.
TEST(TimeService, TimeChangeListenersAreRefusedOnlyWhenTheTableIsFull) {
  // Only the addresses are used, as distinct contexts; a repeated pair would take no new slot and
  // the table would never fill. There are 64 because the table has to run out first.
  static char contexts[64];
  const TimeChangeListener none = [](void*) {};
  size_t added = 0;
  while (added < sizeof contexts && AddTimeChangeListener(none, &contexts[added])) ++added;
  EXPECT_GT(added, 1u);
  EXPECT_LT(added, sizeof contexts);
  RemoveTimeChangeListener(none, &contexts[0]);
  // added is the index of the context that was refused above. It fits now because the removal
  // freed a slot.
  EXPECT_TRUE(AddTimeChangeListener(none, &contexts[added]));
  // The upper bound is inclusive because contexts[added] is in the table by now. Removing
  // contexts[0] a second time has no effect.
  for (size_t i = 0; i <= added; ++i) RemoveTimeChangeListener(none, &contexts[i]);
  EXPECT_TRUE(AddTimeChangeListener(none, &contexts[0]));
  RemoveTimeChangeListener(none, &contexts[0]);
}

// The log reports a set KELVO_TIME_SCALE as it opens. The warning text is
// taken from the environment once per process, so each case runs in a child.
TEST(TimeService, OpeningTheLogWarnsOfASetTimeScale) {
  struct Case {
    const char* value;  // nullptr: unset
    const char* expected;  // nullptr: no warning
  };
  const Case cases[] = {
      {nullptr, nullptr},
      {"0.5", "KELVO_TIME_SCALE is set (\"0.5\"): every pause and time-out of the library lasts 0.5 times"},
      {"fast", "KELVO_TIME_SCALE is set (\"fast\") but is not a positive number: ignored"},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string path = KelvoTest::UniquePath("seams_scale_" + std::to_string(index++) + ".log");
    unlink(path.c_str());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child cannot pass failed expectations on to the parent, so it only writes the log and
    // the parent judges the file. The variable is set before Initialise, as the warning belongs to
    // the opening of the log.
    if (child == 0) {
      if (c.value != nullptr) setenv("KELVO_TIME_SCALE", c.value, 1);
      else unsetenv("KELVO_TIME_SCALE");
      KelvoLog::Initialise(path, KelvoLog::info);
      KelvoLog::Write(KelvoLog::info, "f", 1, "first record of the caller");
      KelvoLog::Close();
      // _exit skips exit handlers and does not flush the stdio buffers copied from the parent, so
      // test output is not printed twice.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string text = ReadFile(path);
    unlink(path.c_str());
    // Checked in every case: the caller's own record has to be there, or the absence of a warning
    // would prove nothing.
    EXPECT_NE(text.find("first record of the caller"), std::string::npos);
    size_t at = text.find("KELVO_TIME_SCALE");
    if (c.expected == nullptr) {
      EXPECT_EQ(at, std::string::npos) << text;
      continue;
    }
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_NE(text.find("warning"), std::string::npos) << text;
    EXPECT_LT(at, text.find("first record of the caller")) << "the warning comes first";
    // Searching on from just behind the first match finds a second mention, so the warning must
    // name the variable only once.
    EXPECT_EQ(text.find("KELVO_TIME_SCALE", at + 1), std::string::npos) << "one line";
  }
}

TEST(FixedPaths, DefaultsEnvironmentAndOverridesInThatOrder) {
  // Cleared first, since a value from the caller's environment would hide the default.
  unsetenv("KELVO_LOG_FILE");
  EXPECT_EQ(GetKelvoPath(KelvoPath::LibraryLog), "/tmp/kelvosdk2.log");
  EXPECT_EQ(GetKelvoPath(KelvoPath::InstallFile), "/etc/kelvo/kelvo.install");
  EXPECT_EQ(GetKelvoPath(KelvoPath::SharedMemoryKeyPath), "/usr/local/lib/libkelvo.so");
  EXPECT_EQ(GetKelvoPath(KelvoPath::InitSemaphoreName), "ktmcd32dInitSempahore");
  EXPECT_EQ(GetKelvoPath(KelvoPath::PciDeviceNodePrefix), "/dev/kelvodrvlx");
  setenv("KELVO_LOG_FILE", "/x/env.log", 1);
  // The variable was set after the first lookup, so the environment is read at each call and not
  // remembered.
  EXPECT_EQ(GetKelvoPath(KelvoPath::LibraryLog), "/x/env.log");
  SetPathOverride(KelvoPath::LibraryLog, "/x/set.log");
  EXPECT_EQ(GetKelvoPath(KelvoPath::LibraryLog), "/x/set.log");
  // An empty string takes the override away. With the variable gone as well, the default is back
  // in force.
  SetPathOverride(KelvoPath::LibraryLog, "");
  unsetenv("KELVO_LOG_FILE");
  EXPECT_EQ(GetKelvoPath(KelvoPath::LibraryLog), "/tmp/kelvosdk2.log");

  // Without a folder the bare name comes back, which is relative to the working directory; with
  // one, the folder and a slash go in front.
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
  // The value none is a limit and no severity of a record, so it is not enabled even while the log
  // is open.
  EXPECT_FALSE(KelvoLog::IsEnabled(KelvoLog::none));
  KELVO_LOG(KelvoLog::debug, "Params: Temperature[ %d ]", 10);
  KELVO_LOG(KelvoLog::info, "Result: ui ret[ %u ]", 20002u);
  // The limit can be raised while the log is open. The two debug records differ in their number,
  // so the text shows that 10 was held back and -20 was written.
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
  // 100 lines of 200 characters are at least 20000 bytes, so the file has to start again several
  // times to stay within 4096.
  for (int i = 0; i < 100; ++i) KelvoLog::Write(KelvoLog::info, "f", 1, line);
  KelvoLog::Close();
  // Opening at the end makes tellg give the size of the file.
  std::ifstream in(path, std::ios::ate | std::ios::binary);
  EXPECT_LE(static_cast<long>(in.tellg()), 4096L);
  EXPECT_NE(access((path + ".1").c_str(), F_OK), 0);
  unlink(path.c_str());
}

namespace {

// A file of someone else's, and a symbolic link planted at name pointing to it.
struct PlantedLink {
  explicit PlantedLink(const std::string& name)
      : target(KelvoTest::UniquePath(name + ".target")), link(KelvoTest::UniquePath(name)) {
    // symlink fails when the name already exists, so a link left by an earlier run is removed
    // first.
    unlink(link.c_str());
    EXPECT_TRUE(KelvoTest::WriteFile(target, "not the library's\n"));
    // A mode that the code under test does not use when it creates files, so a chmod that went
    // through the link would be noticed.
    chmod(target.c_str(), 0600);
    EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0);
  }
  ~PlantedLink() {
    unlink(link.c_str());
    unlink(target.c_str());
  }
  bool TargetUntouched() const {
    struct stat info {};
    return ReadFile(target) == "not the library's\n" && stat(target.c_str(), &info) == 0 &&
           (info.st_mode & 07777) == 0600;
  }
  std::string target;
  std::string link;
};

// lstat does not follow links, so a link at the path would report its own mode. A missing file
// gives 0, which matches none of the modes expected below.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

}  // namespace

TEST(OwnFile, ModesCreateRegularFilesReadableByAll) {
  // "w" replaces the old text, "a" adds to it and "rb" leaves it. A file that is there keeps its
  // mode 0600; only one that is created gets 0644.
  const struct {
    const char* mode;
    const char* before;  // null: no file yet
    const char* after;
  } cases[] = {
      {"w", nullptr, "new"}, {"a", nullptr, "new"}, {"wb", "old", "new"}, {"a", "old", "oldnew"}, {"rb", "old", "old"},
  };
  // With no mask in force, the mode of a new file is exactly the one the library asked for; a
  // usual mask of 022 would turn 0666 into 0644 and hide the difference.
  const mode_t previous = umask(0);
  for (const auto& c : cases) {
    const std::string path = KelvoTest::UniquePath("own_file");
    unlink(path.c_str());
    if (c.before != nullptr) {
      KelvoTest::WriteFile(path, c.before);
      chmod(path.c_str(), 0600);
    }
    // Starts with a text so that the check below proves that a successful open clears it.
    std::string refusal = "stale";
    std::FILE* file = OpenOwnFile(path, c.mode, &refusal);
    ASSERT_NE(file, nullptr) << c.mode;
    EXPECT_EQ(refusal, "");
    if (c.mode[0] != 'r') std::fputs("new", file);
    std::fclose(file);
    EXPECT_EQ(ReadFile(path), c.after) << c.mode;
    EXPECT_EQ(ModeOf(path), c.before != nullptr ? 0600u : 0644u) << c.mode;
    unlink(path.c_str());
  }
  umask(previous);
}

TEST(OwnFile, LinksFifosAndFoldersAreRefusedWithTheReason) {
  // Each mode could do its own harm through the link: reading takes in foreign text, "w" empties
  // the target and "a" adds to it.
  for (const char* mode : {"r", "w", "a"}) {
    PlantedLink planted("own_link");
    std::string refusal;
    EXPECT_EQ(OpenOwnFile(planted.link, mode, &refusal), nullptr) << mode;
    EXPECT_EQ(refusal, planted.link + " is a symbolic link; not opened");
    EXPECT_TRUE(planted.TargetUntouched()) << mode;
  }
  const std::string fifo = KelvoTest::UniquePath("own_fifo");
  unlink(fifo.c_str());
  // An ordinary open for reading waits on a FIFO until a writer comes, so a check made only after
  // such an open would hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = KelvoTest::UniqueDir("own_folder");
  for (const std::string& path : {fifo, folder}) {
    for (const char* mode : {"r", "w", "a"}) {
      std::string refusal;
      EXPECT_EQ(OpenOwnFile(path, mode, &refusal), nullptr) << path << mode;  // and does not block on the FIFO
      EXPECT_EQ(refusal, path + " is not a regular file; not opened") << mode;
    }
  }
  unlink(fifo.c_str());
  std::string refusal = "stale";
  EXPECT_EQ(OpenOwnFile(folder + "/missing/x.log", "a", &refusal), nullptr);
  // A null file with an empty text lets the caller tell a plain error, here a missing folder, from
  // a file that was refused on purpose.
  EXPECT_EQ(refusal, "") << "an ordinary failure is no refusal";
}

TEST(LibraryLog, ALinkPlantedAtTheLogNameIsNotFollowed) {
  PlantedLink planted("library.log");
  // The planted name goes through the environment and GetKelvoPath, the way in which the library
  // finds the path of its log.
  setenv("KELVO_LOG_FILE", planted.link.c_str(), 1);
  testing::internal::CaptureStderr();
  KelvoLog::Initialise(GetKelvoPath(KelvoPath::LibraryLog), KelvoLog::info);
  KelvoLog::Write(KelvoLog::info, "f", 1, "a record");
  // The capture ends before the checks, so that the output of a failing one is not swallowed. What
  // was said is kept for the last check.
  const std::string said = testing::internal::GetCapturedStderr();
  // After the refusal the log stays closed, so the record has no file to go to, and Write and
  // Close have to cope with that.
  EXPECT_FALSE(KelvoLog::IsOpen());
  KelvoLog::Close();
  unsetenv("KELVO_LOG_FILE");
  EXPECT_TRUE(planted.TargetUntouched());
  EXPECT_NE(said.find(planted.link + " is a symbolic link; not opened"), std::string::npos) << said;
}

TEST(LibraryLog, IsCreatedReadableByAllAndRotatesIntoLikeFiles) {
  const std::string path = KelvoTest::UniquePath("seams_mode.log");
  // The number goes in front of the four characters of ".log": "a.log" rotates into "a.1.log".
  const std::string rotated = std::string(path).insert(path.size() - 4, ".1");  // spdlog's name for it
  unlink(path.c_str());
  unlink(rotated.c_str());
  const mode_t previous = umask(0);
  KelvoLog::Initialise(path, KelvoLog::info, 4096, 1);
  // 40 records of 200 characters come to at least 8000 bytes, more than the limit of 4096, so at
  // least one rotation takes place. The file now at path was therefore created during a rotation,
  // and its mode is checked as well as that of the rotated one.
  for (int i = 0; i < 40; ++i) KelvoLog::Write(KelvoLog::info, "f", 1, std::string(200, 'x'));
  KelvoLog::Close();
  umask(previous);
  EXPECT_EQ(ModeOf(path), 0644u);
  EXPECT_EQ(ModeOf(rotated), 0644u);
  unlink(path.c_str());
  unlink(rotated.c_str());
}
