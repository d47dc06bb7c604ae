// Buffer queueing and waiting against a data source the test fills, from its
// own threads where a wait has to be woken.
#include "FakeDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

const int BAD_HANDLE = 4242;

class BufferCalls : public FakeDeviceFixture {
 protected:
  void SetUp() override {
    device.dataSource = &source;
    FakeDeviceFixture::SetUp();
  }
  FakeDataSource source;
  unsigned char memory[64][8] = {};
};

TEST_F(BufferCalls, PointersFirstThenTheDeviceThenItsDataSource) {
  unsigned char* buffer = nullptr;
  int size = 0;
  FakeDevice bare;
  Devices.NewDevice(&bare, nullptr);
  int bareHandle = 0;
  ASSERT_EQ(KT_SUCCESS, KT_Open(1, &bareHandle));
  const std::vector<std::pair<std::function<int()>, int>> cases = {
      {[&] { return KT_QueueBuffer(BAD_HANDLE, nullptr, 8); }, KT_ERR_NULL_QUEUE_PTR},
      {[&] { return KT_WaitBuffer(BAD_HANDLE, nullptr, nullptr, 0); }, KT_ERR_NULL_WAIT_PTR},
      {[&] { return KT_WaitBuffer(BAD_HANDLE, &buffer, nullptr, 0); }, KT_ERR_NULL_PTRSIZE},
      {[&] { return KT_QueueBuffer(BAD_HANDLE, memory[0], 8); }, KT_ERR_INVALID_HANDLE},
      {[&] { return KT_WaitBuffer(BAD_HANDLE, &buffer, &size, 0); }, KT_ERR_INVALID_HANDLE},
      {[&] { return KT_Flush(BAD_HANDLE); }, KT_ERR_INVALID_HANDLE},
      {[&] { return KT_FillBufferMode(BAD_HANDLE, 1); }, KT_ERR_INVALID_HANDLE},
      {[&] { return KT_QueueBuffer(KT_SYSTEM_HANDLE, memory[0], 8); }, KT_ERR_NOT_IMPLEMENTED},
      {[&] { return KT_WaitBuffer(KT_SYSTEM_HANDLE, &buffer, &size, 0); }, KT_ERR_NOT_IMPLEMENTED},
      {[&] { return KT_Flush(KT_SYSTEM_HANDLE); }, KT_ERR_NOT_IMPLEMENTED},
      {[&] { return KT_FillBufferMode(KT_SYSTEM_HANDLE, 1); }, KT_ERR_NOT_IMPLEMENTED},
      {[&] { return KT_WaitBuffer(bareHandle, &buffer, &size, 0); }, KT_ERR_NOT_IMPLEMENTED},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].second, cases[i].first()) << "case " << i;
  }
  EXPECT_EQ(nullptr, buffer);
  EXPECT_EQ(0u, source.Queued());
  KT_Close(bareHandle);
  Devices.DeviceRemoved(&bare);
}

TEST_F(BufferCalls, SourceResultsAreTranslatedPerCall) {
  const struct {
    int internal;
    int queued;
    int waited;
  } cases[] = {{0, 0, 0},   {1, 0, 11}, {2, 14, 0},  {3, 0, 2},   {4, 0, 13},  {5, 15, 0},
               {6, 16, 0},  {7, 17, 11}, {8, 0, 0}, {9, 0, 100}, {10, 37, 0}};
  source.handlesWait = true;
  for (const auto& c : cases) {
    source.queueResult = c.internal;
    source.waitResult = c.internal;
    EXPECT_EQ(c.queued, KT_QueueBuffer(handle, memory[0], 8)) << c.internal;
    unsigned char* buffer = nullptr;
    int size = 0;
    EXPECT_EQ(c.waited, KT_WaitBuffer(handle, &buffer, &size, 0)) << c.internal;
    // The source's own wait fills the outputs as it likes.
    EXPECT_EQ(99, size);
  }
  source.flushResult = 3;
  EXPECT_EQ(KT_ERR_COMM, KT_Flush(handle));
  source.flushResult = 0;
  EXPECT_EQ(KT_SUCCESS, KT_Flush(handle));
}

TEST_F(BufferCalls, FillBufferModeIsOnOnlyForOne) {
  EXPECT_EQ(KT_SUCCESS, KT_FillBufferMode(handle, 1));
  EXPECT_TRUE(source.fillMode);
  EXPECT_EQ(KT_SUCCESS, KT_FillBufferMode(handle, 2));
  EXPECT_FALSE(source.fillMode);
  EXPECT_EQ(2, source.fillModeCalls);
}

TEST_F(BufferCalls, ZeroTimeOutAnswersAtOnce) {
  unsigned char* buffer = nullptr;
  int size = 0;
  EXPECT_EQ(KT_ERR_TIMED_OUT, KT_WaitBuffer(handle, &buffer, &size, 0));
  EXPECT_EQ(nullptr, buffer);
  ASSERT_EQ(KT_SUCCESS, KT_QueueBuffer(handle, memory[3], 8));
  ASSERT_TRUE(source.Fill(77));
  EXPECT_EQ(KT_SUCCESS, KT_WaitBuffer(handle, &buffer, &size, 0));
  EXPECT_EQ(memory[3], buffer);
  EXPECT_EQ(8, size);
  EXPECT_EQ(KT_ERR_TIMED_OUT, KT_WaitBuffer(handle, &buffer, &size, 0));
}

TEST_F(BufferCalls, WokenButNothingToTakeIsNoData) {
  ASSERT_EQ(KT_SUCCESS, KT_QueueBuffer(handle, memory[0], 8));
  ASSERT_TRUE(source.Fill(1));
  source.takeOverride = 1;
  unsigned char* buffer = nullptr;
  int size = 0;
  EXPECT_EQ(KT_ERR_NO_DATA, KT_WaitBuffer(handle, &buffer, &size, 0));
}

// If a notification woke the waiter, TakeBuffer would find nothing and the
// result would be 11; a waiter that sleeps on gets its time-out.
TEST_F(BufferCalls, NotificationWithNothingReadyDoesNotWake) {
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    unsigned char* buffer = nullptr;
    int size = 0;
    result = KT_WaitBuffer(handle, &buffer, &size, 100);
  });
  while (result == -1) {
    source.Notify();
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_EQ(KT_ERR_TIMED_OUT, result);
}

TEST_F(BufferCalls, EndlessWaitEndsWhenABufferIsFilled) {
  ASSERT_EQ(KT_SUCCESS, KT_QueueBuffer(handle, memory[5], 8));
  std::atomic<int> result{-1};
  unsigned char* buffer = nullptr;
  int size = 0;
  std::thread waiter([&] { result = KT_WaitBuffer(handle, &buffer, &size, KT_INFINITE); });
  source.Notify();  // nothing ready yet
  ASSERT_TRUE(source.Fill(5));
  waiter.join();
  EXPECT_EQ(KT_SUCCESS, result);
  EXPECT_EQ(memory[5], buffer);
  // The waiter has detached: later notifications reach no stale observer.
  source.Notify();
}

// A producer fills as fast as buffers come back; the consumer queues and
// waits through the KT_ calls. Every buffer arrives once and in order.
TEST_F(BufferCalls, ProducerAtFullRateLosesNoBuffer) {
  const uint32_t total = 20000;
  const int inFlight = 8;
  for (int i = 0; i < inFlight; ++i) ASSERT_EQ(KT_SUCCESS, KT_QueueBuffer(handle, memory[i], 8));
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    for (uint32_t next = 0; next < total && !stop;) {
      if (source.Fill(next)) ++next;
    }
  });
  uint32_t received = 0;
  int failures = 0;
  while (received < total && failures == 0) {
    unsigned char* buffer = nullptr;
    int size = 0;
    int result = KT_WaitBuffer(handle, &buffer, &size, 10000);
    if (result != KT_SUCCESS) {
      ADD_FAILURE() << "wait answered " << result << " after " << received;
      ++failures;
      break;
    }
    uint32_t value = 0;
    std::memcpy(&value, buffer, sizeof value);
    if (value != received) {
      ADD_FAILURE() << "buffer " << value << " where " << received << " was due";
      ++failures;
    }
    ++received;
    ASSERT_EQ(KT_SUCCESS, KT_QueueBuffer(handle, buffer, size));
  }
  stop = true;
  producer.join();
  EXPECT_EQ(total, received);
}

// Two consumers wait on one source; whichever wakes without a buffer gets 11
// and waits again. Between them they take every buffer exactly once.
TEST_F(BufferCalls, TwoWaitersShareTheBuffersWithoutLosingAny) {
  const uint32_t total = 5000;
  for (int i = 0; i < 16; ++i) ASSERT_EQ(KT_SUCCESS, KT_QueueBuffer(handle, memory[i], 8));
  std::atomic<uint32_t> taken{0};
  std::atomic<int> unexpected{0};
  std::mutex seenLock;
  std::multiset<uint32_t> seen;
  auto consume = [&] {
    while (taken < total) {
      unsigned char* buffer = nullptr;
      int size = 0;
      int result = KT_WaitBuffer(handle, &buffer, &size, 20);
      if (result == KT_ERR_NO_DATA || result == KT_ERR_TIMED_OUT) continue;
      if (result != KT_SUCCESS) {
        ++unexpected;
        return;
      }
      uint32_t value = 0;
      std::memcpy(&value, buffer, sizeof value);
      {
        std::lock_guard<std::mutex> hold(seenLock);
        seen.insert(value);
      }
      ++taken;
      KT_QueueBuffer(handle, buffer, size);
    }
  };
  std::thread first(consume);
  std::thread second(consume);
  for (uint32_t next = 0; next < total && unexpected == 0;) {
    if (source.Fill(next)) ++next;
  }
  first.join();
  second.join();
  EXPECT_EQ(0, unexpected);
  ASSERT_EQ(total, seen.size());
  uint32_t expected = 0;
  for (uint32_t value : seen) EXPECT_EQ(expected++, value);
}

TEST_F(BufferCalls, FlushWakesNobodyAndEmptiesTheSource) {
  ASSERT_EQ(KT_SUCCESS, KT_QueueBuffer(handle, memory[0], 8));
  ASSERT_TRUE(source.Fill(1));
  ASSERT_EQ(KT_SUCCESS, KT_Flush(handle));
  unsigned char* buffer = nullptr;
  int size = 0;
  EXPECT_EQ(KT_ERR_TIMED_OUT, KT_WaitBuffer(handle, &buffer, &size, 0));
  EXPECT_EQ(0u, source.Queued());
}

// Calls in again from inside its QueueBuffer, as a device whose notification
// runs a user callback that queues might, down to a depth; at the deepest
// level it runs a step of the test.
class ReentrantSource : public FakeDataSource {
 public:
  int handle = KT_NO_HANDLE;
  int depth = 0;
  int innerSuccesses = 0;
  std::function<void()> atDeepest;

  int QueueBuffer(unsigned char* buffer, int size) override {
    if (mLevel < depth) {
      ++mLevel;
      innerSuccesses += KT_QueueBuffer(handle, buffer, size) == KT_SUCCESS;
      --mLevel;
      return 0;
    }
    if (atDeepest) atDeepest();
    return 0;
  }

 private:
  int mLevel = 0;
};

// Fills every buffer as it is queued.
class EchoSource : public FakeDataSource {
 public:
  int QueueBuffer(unsigned char* buffer, int size) override {
    const int result = FakeDataSource::QueueBuffer(buffer, size);
    Fill(1);
    return result;
  }
};

// Gives another thread a moment to do what it should not be able to do yet.
template <typename Done>
void GiveAMoment(Done done) {
  const auto moment = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  while (!done() && std::chrono::steady_clock::now() < moment) std::this_thread::yield();
}

// Every call of a nested chain holds the device until the outermost one
// returns, whatever the depth (calls nest deeper than one set of a thread's
// announcements holds), and the chain leaves nothing announced behind: a
// removal from another thread made at the deepest level returns once the
// chain has unwound, and not before.
TEST_F(BufferCalls, NestedCallsHoldTheDeviceUntilTheOutermostReturns) {
  for (int depth : {1, 6, 7, 8, 9, 15, 16, 17, 40}) {
    auto nested = std::make_unique<FakeDevice>();
    auto reentrant = std::make_unique<ReentrantSource>();
    nested->dataSource = reentrant.get();
    Devices.NewDevice(nested.get(), nullptr);
    ASSERT_EQ(KT_SUCCESS, KT_Open(1, &reentrant->handle));
    reentrant->depth = depth;
    std::atomic<bool> removed{false};
    std::thread remover;
    reentrant->atDeepest = [&] {
      remover = std::thread([&] {
        Devices.DeviceRemoved(nested.get());
        removed = true;
      });
      GiveAMoment([&] { return removed.load(); });
      EXPECT_FALSE(removed) << "removed under a call " << depth << " deep";
    };
    EXPECT_EQ(KT_SUCCESS, KT_QueueBuffer(reentrant->handle, memory[0], 8)) << depth;
    remover.join();
    EXPECT_TRUE(removed);
    EXPECT_EQ(depth, reentrant->innerSuccesses);
    EXPECT_EQ(KT_ERR_INVALID_HANDLE, KT_QueueBuffer(reentrant->handle, memory[0], 8)) << depth;
  }
  // The thread's own calls still find the fixture's device.
  EXPECT_EQ(KT_SUCCESS, KT_QueueBuffer(handle, memory[1], 8));
}

// Queue-and-wait cycles on several threads race closes and openings again, a
// finalise refused for the open device, and the device's removal: each call
// runs on the device or finds no handle, and a handle known to be closed is
// found by no later call of any thread. The device and its source are freed
// as soon as the removal returns.
TEST_F(BufferCalls, CyclesRacingClosesFinaliseAndRemovalFindTheDeviceOrNoHandle) {
  auto racing = std::make_unique<FakeDevice>();
  auto echo = std::make_unique<EchoSource>();
  racing->dataSource = echo.get();
  Devices.NewDevice(racing.get(), nullptr);
  int first = KT_NO_HANDLE;
  ASSERT_EQ(KT_SUCCESS, KT_Open(1, &first));
  constexpr int kCallers = 3;
  std::atomic<int> current{first};
  std::atomic<int> closed{KT_NO_HANDLE};
  std::atomic<bool> stop{false};
  std::atomic<int> cycles{0};
  std::atomic<int> unexpected{0};
  std::atomic<int> stale{0};
  std::atomic<int> checkedBy[kCallers];
  for (std::atomic<int>& checked : checkedBy) checked = KT_NO_HANDLE;
  unsigned char buffers[kCallers][4][8] = {};
  std::vector<std::thread> callers;
  for (int n = 0; n < kCallers; ++n) {
    callers.emplace_back([&, n] {
      int checked = KT_NO_HANDLE;
      unsigned char* buffer = nullptr;
      int size = 0;
      for (int i = 0; !stop; ++i) {
        const int gone = closed;
        if (gone != checked) {
          checked = gone;
          if (KT_QueueBuffer(gone, buffers[n][0], 8) != KT_ERR_INVALID_HANDLE ||
              KT_WaitBuffer(gone, &buffer, &size, 0) != KT_ERR_INVALID_HANDLE) {
            ++stale;
          }
          checkedBy[n] = gone;
        }
        const int open = current;
        const int queued = KT_QueueBuffer(open, buffers[n][i % 4], 8);
        const int waited = KT_WaitBuffer(open, &buffer, &size, 0);
        if (queued == KT_SUCCESS && waited == KT_SUCCESS) {
          ++cycles;
        } else if ((queued != KT_SUCCESS && queued != KT_ERR_INVALID_HANDLE) ||
                   (waited != KT_SUCCESS && waited != KT_ERR_INVALID_HANDLE &&
                    waited != KT_ERR_TIMED_OUT && waited != KT_ERR_NO_DATA)) {
          ++unexpected;
        }
      }
    });
  }
  // Until every caller has tried the last closed handle.
  auto untilEveryCallerChecked = [&] {
    for (std::atomic<int>& checked : checkedBy) {
      while (checked != closed) std::this_thread::yield();
    }
  };
  for (int round = 0; round < 100; ++round) {
    const int old = current;
    int reopened = KT_NO_HANDLE;
    if (KT_Close(old) != KT_SUCCESS || KT_Open(1, &reopened) != KT_SUCCESS) {
      ADD_FAILURE() << "close and open again failed in round " << round;
      break;
    }
    current = reopened;
    closed = old;
    if (round % 25 == 0) untilEveryCallerChecked();
  }
  EXPECT_EQ(KT_ERR_DEVICES_STILL_OPEN, KT_FinaliseLibrary());
  const int before = cycles;
  while (cycles == before && unexpected == 0) std::this_thread::yield();
  Devices.DeviceRemoved(racing.get());
  racing.reset();
  echo.reset();
  closed = current.load();
  untilEveryCallerChecked();
  stop = true;
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(0, unexpected);
  EXPECT_EQ(0, stale);
  EXPECT_GT(cycles, 0);
}

}  // namespace
