// Work threads, dispatch threads and the profiling stand-ins.
#include <gtest/gtest.h>

#include <atomic>

#include "KelvoClock.h"
#include "KelvoEvent.h"
#include "KelvoThread.h"

using namespace KelvoUtility;

namespace {

class CountingRoutine : public TKelvoWorkThreadRoutine {
 public:
  // Loops like the temperature thread: waits on its terminate event.
  void Run() override {
    while (!mTerminate.Wait(5000)) ++mRounds;
    mFinished = true;
  }
  TKelvoEvent mTerminate{true, false};
  std::atomic<int> mRounds{0};
  std::atomic<bool> mFinished{false};
};

TEST(WorkThreadTest, OwnerSignalsJoinsAndDeletes) {
  SetTimeScale(0.001);
  CountingRoutine routine;
  auto* thread = new TKelvoWorkThread(&routine, TKelvoWorkThread::ePriorityNormal);
  ASSERT_TRUE(thread->IsStarted());
  while (routine.mRounds.load() < 3) SleepMilliseconds(1);
  routine.mTerminate.Set();
  thread->WaitForCompletion();
  EXPECT_TRUE(routine.mFinished.load());
  thread->WaitForCompletion();  // a second call returns at once
  delete thread;
  SetTimeScale(1.0);
}

class ImmediateRoutine : public TKelvoWorkThreadRoutine {
 public:
  void Run() override { mRan = true; }
  std::atomic<bool> mRan{false};
};

TEST(WorkThreadTest, DeletingWithoutWaitingStillJoins) {
  ImmediateRoutine routine;
  delete new TKelvoWorkThread(&routine, TKelvoWorkThread::ePriorityNormal);
  EXPECT_TRUE(routine.mRan.load());
}

TEST(WorkThreadTest, NumberOfCoresIsPositive) { EXPECT_GE(TKelvoWorkThread::GetNumberCores(), 1); }

// An object's loop on a function thread: it runs with its argument, a
// second start while it runs is refused, and a join ends it so that it can
// start again.
struct LoopOwner {
  TKelvoEvent stop{true, false};
  std::atomic<int> runs{0};
  static void Loop(LoopOwner* owner) {
    owner->stop.Wait(-1);
    ++owner->runs;
  }
};

TEST(FunctionThreadTest, RunsJoinsAndStartsAgain) {
  LoopOwner owner;
  TKelvoFunctionThread<LoopOwner*> thread;
  EXPECT_FALSE(thread.Running());
  thread.Join();  // nothing runs: returns at once
  ASSERT_TRUE(thread.Start(&LoopOwner::Loop, &owner));
  EXPECT_TRUE(thread.Running());
  EXPECT_FALSE(thread.Start(&LoopOwner::Loop, &owner));
  owner.stop.Set();
  thread.Join();
  EXPECT_FALSE(thread.Running());
  EXPECT_EQ(owner.runs.load(), 1);
  ASSERT_TRUE(thread.Start(&LoopOwner::Loop, &owner));  // the stop event is still set
  thread.Join();
  EXPECT_EQ(owner.runs.load(), 2);
}

TEST(FunctionThreadTest, DestructionJoins) {
  std::atomic<int> value{0};
  {
    TKelvoFunctionThread<std::atomic<int>*> thread;
    ASSERT_TRUE(thread.Start([](std::atomic<int>* v) { v->store(7); }, &value));
  }
  EXPECT_EQ(value.load(), 7);
}

// The spool dispatch pattern: the routine owns its thread and stops it.
class DispatchRoutine final : public TKelvoThreadRoutine {
 public:
  // The thread starts as the last step, once every member exists.
  DispatchRoutine() { mThread = new TKelvoThread(this, TKelvoThreadOS::eNormal); }
  ~DispatchRoutine() {
    mStop = true;
    mWake.Set();
    delete mThread;  // waits for Run: nothing below runs under it
    mThreadGone = true;
  }
  void Run() override {
    while (!mStop.load()) {
      mWake.Wait(-1);
      SleepMilliseconds(50);  // work still in progress when the stop arrives
      ++mRounds;
    }
  }
  TKelvoEvent mWake{false, false};
  std::atomic<bool> mStop{false};
  std::atomic<int> mRounds{0};
  bool mThreadGone = false;
  TKelvoThread* mThread = nullptr;
};

TEST(ThreadTest, DeletingTheThreadWaitsForItsRoutine) {
  SetTimeScale(0.01);
  auto* routine = new DispatchRoutine();
  EXPECT_EQ(routine->mThread->GetThreadRoutine(), routine);
  EXPECT_EQ(routine->mThread->GetPriority(), TKelvoThreadOS::eNormal);
  EXPECT_EQ(routine->mThread->GetThreadProfiler(), nullptr);
  routine->mWake.Set();
  delete routine;  // sanitizers would report a routine object used after this
  SetTimeScale(1.0);
}

TEST(ThreadTest, ProfilingClassesRecordNothing) {
  TThreadTimes times(nullptr);
  EXPECT_EQ(times.GetCurrentUserTimeMS(), 0u);
  EXPECT_EQ(times.GetCurrentKernelTimeMS(), 0u);
  EXPECT_EQ(times.GetCurrentTotalTimeMS(), 0u);
  EXPECT_EQ(times.GetCurrentTotalTimeUS(), 0u);
  TThreadProfiler profiler(&times, "spool", 1);
  profiler.MarkStart(0, false);
  profiler.MarkEnd(0, false);
  profiler.Dump();
}

}  // namespace
