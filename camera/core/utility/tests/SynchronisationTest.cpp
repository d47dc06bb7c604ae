// Events, critical sections, the wait utility and the named semaphore.
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "KelvoClock.h"
#include "KelvoCriticalSection.h"
#include "KelvoEvent.h"
#include "KelvoSemaphore.h"
#include "KelvoTestFiles.h"

using namespace KelvoUtility;

namespace {

uint64_t ElapsedMs(uint64_t startUs) { return (MonotonicMicroseconds() - startUs) / 1000u; }

// Timings are measured in library time (KelvoClock.h) at a scale that puts
// the right answer and the wrong one far apart, so that a loaded machine or a
// sanitizer cannot move a correct wait across the bound.

// "At once": at this scale every timed wait, however short, lasts at least
// 10 s of real time, while the whole bound of 1 ms of library time is 10 s.
constexpr double kSlowScale = 10000.0;

class AtOnceScale {
 public:
  // The start is read after the scale changes: read before it, any delay
  // until the change would count at full speed.
  AtOnceScale() {
    SetTimeScale(kSlowScale);
    mStart = LibraryMicroseconds();
  }
  ~AtOnceScale() { SetTimeScale(1.0); }
  uint64_t ElapsedLibraryMs() const { return (LibraryMicroseconds() - mStart) / 1000u; }

 private:
  uint64_t mStart = 0;
};

TEST(EventTest, WaitWithoutTimeOnClearEventFailsAtOnce) {
  TKelvoEvent event(false, false);
  AtOnceScale clock;
  EXPECT_FALSE(event.Wait(0));
  EXPECT_LT(clock.ElapsedLibraryMs(), 1u);
}

TEST(EventTest, AutomaticResetConsumesTheStateManualKeepsIt) {
  TKelvoEvent automatic(false, true);
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));

  TKelvoEvent manual(true, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));
}

TEST(EventTest, NegativeTimeOutReturnsAtOnce) {
  TKelvoEvent event(true, false);
  {
    AtOnceScale clock;
    EXPECT_FALSE(event.Wait(-5));
    EXPECT_LT(clock.ElapsedLibraryMs(), 1u);
  }
  event.Set();
  EXPECT_TRUE(event.Wait(-5));
}

TEST(EventTest, TimedWaitRunsOnTheScaledClock) {
  SetTimeScale(0.001);
  TKelvoEvent event(false, false);
  uint64_t start = LibraryMicroseconds();
  EXPECT_FALSE(event.Wait(100000));  // 100 ms of real time, not an immediate failure
  uint64_t elapsedMs = (LibraryMicroseconds() - start) / 1000u;
  SetTimeScale(1.0);
  // The whole wait (1 ms less for rounding), and far less than the 100 s of
  // real time that an unscaled wait would take (10 s is 10^7 ms here).
  EXPECT_GE(elapsedMs, 100000u - 1u);
  EXPECT_LT(elapsedMs, 10000000u);
}

TEST(EventTest, OneSetReleasesExactlyOneWaiterOfAnAutomaticEvent) {
  TKelvoEvent event(false, false);
  std::atomic<int> released{0};
  auto waiter = [&] {
    if (event.Wait(-1)) ++released;
  };
  std::thread first(waiter);
  std::thread second(waiter);
  SleepMilliseconds(20);  // both are blocked in Wait
  event.Set();
  uint64_t start = MonotonicMicroseconds();
  while (released.load() == 0 && ElapsedMs(start) < 2000) SleepMilliseconds(1);
  EXPECT_EQ(released.load(), 1);
  SleepMilliseconds(200);
  EXPECT_EQ(released.load(), 1);  // the other one is still blocked
  event.Set();
  first.join();
  second.join();
  EXPECT_EQ(released.load(), 2);
}

TEST(EventTest, OneSetReleasesEveryWaiterOfAManualEvent) {
  TKelvoEvent event(true, false);
  std::atomic<int> released{0};
  std::thread threads[3];
  for (auto& t : threads) t = std::thread([&] { released += event.Wait(5000) ? 1 : 0; });
  event.Set();
  for (auto& t : threads) t.join();
  EXPECT_EQ(released.load(), 3);
}

TEST(EventTest, WatcherAnswersTwoOrZero) {
  TKelvoEvent event(false, true);
  EXPECT_EQ(TAnEventWatcher::WaitForSingle(event, 0), 2);
  EXPECT_EQ(TAnEventWatcher::WaitForSingle(event, 0), 0);
  TKelvoEvent* events[1] = {&event};
  event.Set();
  EXPECT_EQ(TAnEventWatcher::WaitForMultiple(events, 1, true, TAnEventWatcher::Infinite), 0);
}

TEST(CriticalSectionTest, OwnerMayEnterAgainOthersWait) {
  TKelvoCriticalSection section;
  std::atomic<bool> entered{false};
  std::thread other;
  {
    TAutoKelvoCriticalSection outer(section);
    TAutoKelvoCriticalSection inner(section);
    section.Enter();  // a third level
    section.Exit();
    other = std::thread([&] {
      TAutoKelvoCriticalSection guard(section);
      entered = true;
    });
    SleepMilliseconds(20);
    EXPECT_FALSE(entered.load());
  }
  other.join();
  EXPECT_TRUE(entered.load());
}

class SemaphoreTest : public ::testing::Test {
 protected:
  void TearDown() override { sem_unlink(("/" + name).c_str()); }
  std::string name = KelvoTest::UniqueName("sem");
};

TEST_F(SemaphoreTest, SecondProcessTimesOutWhileTheFirstHoldsIt) {
  TKelvoSemaphore semaphore(name.c_str());
  ASSERT_TRUE(semaphore.Wait(0));

  struct stat info {};
  ASSERT_EQ(stat(("/dev/shm/sem." + name).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0007u, 0u) << "no access for other users";
  EXPECT_EQ(info.st_mode & 0600u, 0600u);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    {
      TKelvoSemaphore other(name.c_str());
      // 100 ms of real time; unscaled the wait would last 10 s (10^6 ms
      // here), the bound is 5 s.
      SetTimeScale(0.01);
      uint64_t start = LibraryMicroseconds();
      bool taken = other.Wait(10000);
      uint64_t elapsedMs = (LibraryMicroseconds() - start) / 1000u;
      if (taken) code = 1;
      else if (elapsedMs < 10000u - 1u || elapsedMs >= 500000u) code = 2;
      else if (other.Wait(-7)) code = 3;  // negative: a try, at once
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  semaphore.Release();
  EXPECT_TRUE(semaphore.Wait(100));
  semaphore.Release();
}

TEST_F(SemaphoreTest, OverlongNameIsRefused) {
  std::string longName(255, 'k');
  TKelvoSemaphore semaphore(longName.c_str());
  EXPECT_FALSE(semaphore.Wait(0));
  semaphore.Release();  // no handle: nothing happens
  TKelvoSemaphore none(nullptr);
  EXPECT_FALSE(none.Wait(-1));
}

TEST_F(SemaphoreTest, CountSurvivesTheHandles) {
  {
    TKelvoSemaphore first(name.c_str());
    ASSERT_TRUE(first.Wait(0));
  }
  TKelvoSemaphore second(name.c_str());
  EXPECT_FALSE(second.Wait(0));  // still taken: the name keeps its count
  second.Release();
  EXPECT_TRUE(second.Wait(0));
}

}  // namespace
