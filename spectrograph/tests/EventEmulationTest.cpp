// The event emulation across threads: a wait that must block is started on
// a second thread and checked with a bounded join, then released.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "EventEmulation.h"

namespace {

using namespace std::chrono_literals;

// A wait that has not returned after this long is taken as blocked.
constexpr auto kBlocked = 100ms;

// Checks when waits on an emulated event return and when they block; a released wait answers 100.
// Waits expected to return run on the test's own thread, while those that may block go through
// WaitOnThread, whose future gives a bounded check. The timeout argument of 0 does not turn the
// wait into a poll here. A future from std::async joins its thread when destroyed, so each blocked
// wait has to be released with SetEvent before the test ends.
std::future<unsigned int> WaitOnThread(KelvoEvent* event) {
  return std::async(std::launch::async, [event] { return WaitForSingleObject(event, 0); });
}

// Closes the event even when an ASSERT leaves the test early. Futures declared after the EventPtr
// are destroyed before it, so their threads have finished by then.
struct EventDeleter {
  void operator()(KelvoEvent* e) const { CloseHandle(e); }
};
using EventPtr = std::unique_ptr<KelvoEvent, EventDeleter>;

TEST(EventEmulationTest, AutoResetEventSetTwiceReleasesOneWait) {
  EventPtr event(CreateEvent(nullptr, false, false, "ignored"));
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(SetEvent(event.get()), 1);
  // Signals do not add up: the second set finds the event already signalled, and the one wait
  // below uses up both.
  EXPECT_EQ(SetEvent(event.get()), 1);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), 100u);

  auto second = WaitOnThread(event.get());
  EXPECT_EQ(second.wait_for(kBlocked), std::future_status::timeout) << "the second wait blocks";
  EXPECT_EQ(SetEvent(event.get()), 1);
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(second.get(), 100u);
}

TEST(EventEmulationTest, ManualResetEventReleasesEveryWaitUntilReset) {
  EventPtr event(CreateEvent(nullptr, true, false, nullptr));
  ASSERT_NE(event, nullptr);
  auto early = WaitOnThread(event.get());
  EXPECT_EQ(early.wait_for(kBlocked), std::future_status::timeout);
  EXPECT_EQ(SetEvent(event.get()), 1);
  ASSERT_EQ(early.wait_for(10s), std::future_status::ready);
  // No wait clears a manual-reset event, so one SetEvent serves all of these and the two threads
  // after them.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(WaitForSingleObject(event.get(), 0), 100u);
  auto a = WaitOnThread(event.get());
  auto b = WaitOnThread(event.get());
  ASSERT_EQ(a.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(b.wait_for(10s), std::future_status::ready);

  EXPECT_EQ(ResetEvent(event.get()), 1);
  auto blocked = WaitOnThread(event.get());
  EXPECT_EQ(blocked.wait_for(kBlocked), std::future_status::timeout);
  // Without this the future's destructor would wait forever for its thread.
  SetEvent(event.get());
  ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
}

TEST(EventEmulationTest, ResetOfAnUnsignalledEventChangesNothing) {
  EventPtr event(CreateEvent(nullptr, false, false, nullptr));
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(ResetEvent(event.get()), 1);
  EXPECT_EQ(ResetEvent(event.get()), 1);
  // Still able to be signalled exactly once.
  SetEvent(event.get());
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), 100u);
  auto blocked = WaitOnThread(event.get());
  EXPECT_EQ(blocked.wait_for(kBlocked), std::future_status::timeout);
  SetEvent(event.get());
  ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
}

TEST(EventEmulationTest, InitiallySignalledEventAndNullEvents) {
  EventPtr event(CreateEvent(nullptr, false, true, nullptr));
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), 100u);
  EXPECT_EQ(SetEvent(nullptr), 0);
  EXPECT_EQ(ResetEvent(nullptr), 0);
  // A null event answers 0 at once, which differs from the 100 of a released wait.
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), 0u);
  EXPECT_EQ(CloseHandle(nullptr), 1);
}

}  // namespace
