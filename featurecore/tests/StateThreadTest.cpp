// The switchable state thread with states that record what they were given
// and do what each test tells them.
#include "KelvoClock.h"
#include "KelvoEvent.h"
#include "ktcore.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// Used by states that should wake for events only. It is also the time-out the thread is expected
// to preset before EnterState.
const unsigned int INFINITE_WAIT = 0xFFFFFFFFu;

// One HandleEvents call as the state received it. The state pointer serves only as an identity to
// compare and is not dereferenced.
struct Call {
  const void* state;
  unsigned int occurred;
  bool timedOut;
};

// The values the thread passed into EnterState, recorded before the state overwrote them.
struct Entry {
  const void* state;
  unsigned int mask;
  unsigned int timeout;
};

// What every state saw, in order, for the test thread to look at.
class Journal {
 public:
  // Runs on the worker thread while the test thread may be reading, hence the lock around each
  // access to the lists.
  void Entered(const void* state, unsigned int mask, unsigned int timeout) {
    std::lock_guard<std::mutex> hold(mLock);
    mEntries.push_back({state, mask, timeout});
  }
  void Handled(const void* state, unsigned int occurred, bool timedOut) {
    {
      std::lock_guard<std::mutex> hold(mLock);
      mCalls.push_back({state, occurred, timedOut});
    }
    // Set after the entry is stored, so a woken waiter finds it, and outside the lock, so the
    // waiter does not run straight into a held mutex.
    mHandled.Set();
  }
  // Returns a copy taken under the lock, so the caller can walk through it while the worker goes
  // on adding calls.
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> hold(mLock);
    return mCalls;
  }
  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> hold(mLock);
    return mEntries;
  }
  // Waits until at least n calls were handled.
  bool WaitForCalls(size_t n) {
    // The size check decides; the event only shortens the sleep. Two calls that merge into one
    // signal therefore cost at most one wait of 10. The 1000 rounds bound the wait, so a worker
    // that stays silent fails the test instead of hanging it.
    for (int round = 0; round < 1000; ++round) {
      if (Calls().size() >= n) return true;
      mHandled.Wait(10);
    }
    return false;
  }

 private:
  std::mutex mLock;
  std::vector<Call> mCalls;
  std::vector<Entry> mEntries;
  KelvoUtility::TKelvoEvent mHandled{false, false};
};

// Holds a reference to the journal, and the thread is given a plain pointer to the state. The
// tests therefore declare journal, states and thread in that order: the thread is destroyed first,
// while everything it uses is still alive.
class ScriptedState : public TSwitchableState {
 public:
  ScriptedState(Journal& journal, unsigned int mask, unsigned int timeout)
      : mJournal(journal), mMask(mask), mTimeout(timeout) {}
  void EnterState(unsigned int& eventsMask, unsigned int& timeoutMs) override {
    // Must come before the assignments, or the journal would show the state's own values and not
    // the thread's presets.
    mJournal.Entered(this, eventsMask, timeoutMs);
    eventsMask = mMask;
    timeoutMs = mTimeout;
  }
  TSwitchableState* HandleEvents(unsigned int& occurred, bool timedOut, unsigned int& eventsMask,
                                 unsigned int& timeoutMs) override {
    // Journalled before occurred is cleared, otherwise each call would be recorded with 0.
    mJournal.Handled(this, occurred, timedOut);
    // Everything counts as handled unless the script puts bits back.
    occurred = 0;
    // Without a script the state returns itself and so stays current.
    return handle ? handle(occurred, eventsMask, timeoutMs) : this;
  }
  // Receives occurred, mask and time-out by reference and may change each. It returns the next
  // state, or nullptr to end the thread.
  std::function<TSwitchableState*(unsigned int&, unsigned int&, unsigned int&)> handle;

 private:
  Journal& mJournal;
  unsigned int mMask;
  unsigned int mTimeout;
};

const unsigned int EXIT = TDataEvents::EXIT;

TEST(TSwitchableStateThread, BitsOutsideTheMaskWaitForAStateThatTakesThem) {
  Journal journal;
  ScriptedState first(journal, EXIT | 0x1, INFINITE_WAIT);
  ScriptedState second(journal, EXIT | 0x2, INFINITE_WAIT);
  first.handle = [&](unsigned int&, unsigned int&, unsigned int&) { return &second; };
  TSwitchableStateThread thread;
  thread.Start(&first);
  // Posted first on purpose. The first state's mask lacks 0x2, so that bit stays pending while 0x1
  // is handled alone; after the switch the second state gets 0x2 without a new Event.
  thread.Event(0x2);
  thread.Event(0x1);
  ASSERT_TRUE(journal.WaitForCalls(2));
  // Waits for the worker to end, so the journal is final when it is read. It can end because the
  // second state's mask holds EXIT.
  thread.Exit(true);
  const std::vector<Call> calls = journal.Calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(&first, calls[0].state);
  EXPECT_EQ(0x1u, calls[0].occurred);
  EXPECT_EQ(&second, calls[1].state);
  EXPECT_EQ(0x2u, calls[1].occurred);
  EXPECT_FALSE(calls[1].timedOut);
  // Each state was entered once, with the presets.
  const std::vector<Entry> entries = journal.Entries();
  ASSERT_EQ(2u, entries.size());
  for (const Entry& entry : entries) {
    // Holds for the second entry too: the mask EXIT | 0x1 chosen by the first state is not carried
    // over to the next.
    EXPECT_EQ(EXIT, entry.mask);
    EXPECT_EQ(INFINITE_WAIT, entry.timeout);
  }
  EXPECT_EQ(&second, thread.GetCurrentState());
}

TEST(TSwitchableStateThread, TimeOutCallsTheStateAtEachPeriod) {
  // The scale applies to the whole process, so it is put back to 1.0 below, but only after the
  // worker has finished its scaled waits.
  KelvoUtility::SetTimeScale(0.1);
  Journal journal;
  ScriptedState polling(journal, EXIT, 100);
  int left = 5;
  polling.handle = [&](unsigned int&, unsigned int&, unsigned int&) -> TSwitchableState* {
    // left goes 4, 3, 2, 1 and then 0, so the fifth call returns nullptr and ends the thread.
    return --left > 0 ? &polling : nullptr;
  };
  TSwitchableStateThread thread;
  const uint64_t start = KelvoUtility::MonotonicMicroseconds();
  thread.Start(&polling);
  thread.WaitCompletion();
  const uint64_t elapsed = KelvoUtility::MonotonicMicroseconds() - start;
  KelvoUtility::SetTimeScale(1.0);
  const std::vector<Call> calls = journal.Calls();
  ASSERT_EQ(5u, calls.size());
  for (const Call& call : calls) {
    EXPECT_TRUE(call.timedOut);
    EXPECT_EQ(0u, call.occurred);
  }
  // Five periods of 100 ms at a tenth of real time.
  EXPECT_GE(elapsed, 5u * 10000u * 9u / 10u);
  // Returning itself does not enter the state again.
  EXPECT_EQ(1u, journal.Entries().size());
}

TEST(TSwitchableStateThread, ExitEndsAWaitingWorkerWithoutHandlingEvents) {
  Journal journal;
  ScriptedState idle(journal, EXIT | 0x1, INFINITE_WAIT);
  TSwitchableStateThread thread;
  thread.Start(&idle);
  // The exit bit is in the mask, so it ends the wait by itself and is not passed on to
  // HandleEvents.
  thread.Exit(true);
  EXPECT_TRUE(journal.Calls().empty());
  // Posting after the end is harmless.
  thread.Event(0x1);
  thread.WaitCompletion();
}

TEST(TSwitchableStateThread, ExitWaitsForAMaskThatHoldsIt) {
  Journal journal;
  // Takes the exit bit out of its mask and back in when 0x1 arrives.
  ScriptedState busy(journal, 0x1, INFINITE_WAIT);
  busy.handle = [&](unsigned int&, unsigned int& mask, unsigned int&) {
    // Written through the reference because returning the same state does not call EnterState
    // again. The exit bit, pending since before, can now end the worker, which is why only one
    // call is recorded.
    mask = EXIT | 0x1;
    return &busy;
  };
  TSwitchableStateThread thread;
  thread.Start(&busy);
  // Exit(true) would block forever here: the worker can only end after the Event that follows.
  thread.Exit(false);  // returns at once; the worker keeps running
  thread.Event(0x1);
  thread.WaitCompletion();
  const std::vector<Call> calls = journal.Calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(0x1u, calls[0].occurred);
}

TEST(TSwitchableStateThread, BitsLeftSetArePendingAgain) {
  Journal journal;
  ScriptedState state(journal, EXIT | 0x4 | 0x8, INFINITE_WAIT);
  int calls = 0;
  state.handle = [&](unsigned int& occurred, unsigned int&, unsigned int&) -> TSwitchableState* {
    if (++calls == 1) {
      // The base script cleared occurred, so this puts one bit back. The worker must then call the
      // state again with 0x4 although nobody posts it a second time.
      occurred = 0x4;  // handled 0x8, keeps 0x4 for later
      return &state;
    }
    return nullptr;
  };
  TSwitchableStateThread thread;
  thread.Start(&state);
  // Both bits go in one post so that the first call sees them together: 0x4 | 0x8 = 0xC.
  thread.Event(0x4 | 0x8);
  thread.WaitCompletion();
  const std::vector<Call> seen = journal.Calls();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(0xCu, seen[0].occurred);
  EXPECT_EQ(0x4u, seen[1].occurred);
}

TEST(TSwitchableStateThread, AStateThatThrowsEndsTheThread) {
  Journal journal;
  ScriptedState failing(journal, EXIT | 0x1, INFINITE_WAIT);
  failing.handle = [](unsigned int&, unsigned int&, unsigned int&) -> TSwitchableState* {
    // An exception that left the worker's thread function would terminate the whole process, so
    // reaching the checks below shows that the thread contains it.
    throw std::runtime_error("device lost");
  };
  TSwitchableStateThread thread;
  thread.Start(&failing);
  thread.Event(0x1);
  thread.WaitCompletion();
  EXPECT_EQ(1u, journal.Calls().size());
}

TEST(TSwitchableStateThread, DestroyingARunningThreadEndsItFirst) {
  Journal journal;
  ScriptedState idle(journal, EXIT, INFINITE_WAIT);
  {
    TSwitchableStateThread thread;
    thread.Start(&idle);
    thread.Start(&idle);  // refused: one worker per object
  }
  // Read after the inner block, when the destructor has ended the worker. The single entry below
  // shows that the second Start did not enter the state again.
  EXPECT_TRUE(journal.Calls().empty());
  EXPECT_EQ(1u, journal.Entries().size());
}

// With no worker to wait for, both calls must return at once, even Exit with waiting asked for.
TEST(TSwitchableStateThread, WaitCompletionWithoutStartReturns) {
  TSwitchableStateThread thread;
  thread.WaitCompletion();
  thread.Exit(true);
  EXPECT_EQ(nullptr, thread.GetCurrentState());
}

}  // namespace
