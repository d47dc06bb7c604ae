/*
 * Checks how a TSubject updates, adds and removes its observers, above all when those calls are
 * made from inside an update. Observers either count their updates or run a lambda that calls back
 * into the subject. Attach itself updates the new observer once, so the tests reset counters, set
 * the lambda afterwards or let it act only at a certain update number. Where observers are
 * declared after their subject, and so destroyed before it, the tests detach them first.
 */
#include "FakeFeatures.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

namespace {

// Runs a scripted action from inside its update.
class ActingObserver : public TObserver {
 public:
  int updates = 0;
  // May be empty, which makes Update count only. Calling an empty std::function would throw, hence
  // the test in Update.
  std::function<void(TSubject*)> action;
  void Update(TSubject* subject) override {
    // Counted before the action runs, so an action can tell by the number which update it is in; 1
    // is the one made by Attach.
    ++updates;
    if (action) action(subject);
  }
};

}  // namespace

TEST(TSubject, AttachUpdatesTheObserverOnceWithThisSubject) {
  TSubject subject;
  CountingObserver observer;
  subject.Attach(&observer);
  ASSERT_EQ(1, observer.updates);
  EXPECT_EQ(&subject, observer.subjects[0]);
  // The update made by Attach must not leave the subject marked as notifying.
  EXPECT_FALSE(subject.IsNotifying());
  subject.Detach(&observer);
}

TEST(TSubject, NotifyUpdatesEveryObserverInOrder) {
  TSubject subject;
  std::vector<int> order;
  ActingObserver first, second;
  first.action = [&](TSubject*) { order.push_back(1); };
  second.action = [&](TSubject*) { order.push_back(2); };
  subject.Attach(&first);
  subject.Attach(&second);
  // Drops the entries that the two Attach calls made, leaving only those of the pass under test.
  order.clear();
  subject.Notify();
  EXPECT_EQ((std::vector<int>{1, 2}), order);
  subject.Detach(&first);
  subject.Detach(&second);
}

TEST(TSubject, TwoNotifiesInsideOneUpdateCauseExactlyOneMorePass) {
  TSubject subject;
  ActingObserver notifier;
  CountingObserver other;
  subject.Attach(&notifier);
  subject.Attach(&other);
  bool armed = true;
  notifier.action = [&](TSubject* s) {
    if (armed) {
      // Disarmed before asking, otherwise each extra pass would ask for yet another.
      armed = false;
      s->Notify();
      s->Notify();
      EXPECT_TRUE(s->IsNotifying());
    }
  };
  notifier.updates = 0;
  other.updates = 0;
  subject.Notify();
  // One update from the first pass and one from the pass that the two nested requests share.
  // Running a pass for each request would give 3.
  EXPECT_EQ(2, notifier.updates);
  EXPECT_EQ(2, other.updates);
  EXPECT_FALSE(subject.IsNotifying());
  subject.Detach(&notifier);
  subject.Detach(&other);
}

TEST(TSubject, NotifyAskedForDuringAttachRunsOnePassAfterIt) {
  TSubject subject;
  CountingObserver existing;
  subject.Attach(&existing);
  ActingObserver asker;
  asker.action = [&](TSubject* s) {
    // Only the update made by Attach asks for a pass; the pass itself must not ask again.
    if (asker.updates == 1) s->Notify();
  };
  subject.Attach(&asker);
  // The asker gets 1 from its Attach and 1 from the requested pass, and the existing observer
  // likewise has 1 from its own Attach and 1 from that pass.
  EXPECT_EQ(2, asker.updates);
  EXPECT_EQ(2, existing.updates);
  subject.Detach(&existing);
  subject.Detach(&asker);
}

TEST(TSubject, DetachWhileNotifyingThrowsAndKeepsTheObserver) {
  TSubject subject;
  ActingObserver detacher;
  bool threw = false;
  detacher.action = [&](TSubject* s) {
    // The first update comes from Attach; the Detach is to be tried inside a Notify pass.
    if (detacher.updates < 2) return;
    try {
      s->Detach(&detacher);
    } catch (const TKTCoreException& e) {
      threw = true;
      EXPECT_STREQ("TSubject: Error - Observers detached while Notifying", e.what());
    }
  };
  subject.Attach(&detacher);
  subject.Notify();
  EXPECT_TRUE(threw);
  // Still attached: the next pass reaches it.
  subject.Notify();
  // One update from Attach and one from each Notify. The second pass tries Detach again and is
  // refused again.
  EXPECT_EQ(3, detacher.updates);
  subject.Detach(&detacher);
}

TEST(TSubject, AThrowingUpdateLeavesTheSubjectUsable) {
  TSubject subject;
  ActingObserver thrower;
  subject.Attach(&thrower);
  // Set after Attach so that only Notify meets the exception.
  thrower.action = [](TSubject*) { throw std::runtime_error("device failed"); };
  EXPECT_THROW(subject.Notify(), std::runtime_error);
  EXPECT_FALSE(subject.IsNotifying());
  // A later Detach (as a destructor would make it) must not be refused.
  EXPECT_NO_THROW(subject.Detach(&thrower));
  // And the lock was released: another thread can take the subject.
  CountingObserver late;
  // Done from a second thread because a lock that its own thread may take again would not reveal
  // that it is still held. In that case join would not return.
  std::thread([&] { subject.Attach(&late); }).join();
  EXPECT_EQ(1, late.updates);
  subject.Detach(&late);
}

TEST(TSubject, AThrowingFirstUpdateLeavesTheSubjectUsable) {
  TSubject subject;
  ActingObserver thrower;
  thrower.action = [](TSubject*) { throw std::runtime_error("no"); };
  // The exception of the very first update reaches the caller of Attach. Detach must then be
  // accepted whether or not the observer stayed in the list.
  EXPECT_THROW(subject.Attach(&thrower), std::runtime_error);
  EXPECT_FALSE(subject.IsNotifying());
  EXPECT_NO_THROW(subject.Detach(&thrower));
}

TEST(TSubject, SameObserverTwiceIsUpdatedTwiceAndDetachRemovesOneEntry) {
  TSubject subject;
  CountingObserver observer;
  subject.Attach(&observer);
  subject.Attach(&observer);
  observer.updates = 0;
  subject.Notify();
  // One update for each of the two entries. After one Detach a pass adds 1, making 3, and after
  // the second it adds none.
  EXPECT_EQ(2, observer.updates);
  subject.Detach(&observer);
  subject.Notify();
  EXPECT_EQ(3, observer.updates);
  subject.Detach(&observer);
  subject.Notify();
  EXPECT_EQ(3, observer.updates);
}

TEST(TSubject, NotifyWithoutObserversAndDetachOfAStrangerChangeNothing) {
  TSubject subject;
  subject.Notify();
  CountingObserver attached, stranger;
  subject.Attach(&attached);
  subject.Detach(&stranger);
  subject.Notify();
  // One from Attach and one from the last Notify, so detaching the stranger did not remove this
  // observer.
  EXPECT_EQ(2, attached.updates);
  EXPECT_EQ(0, stranger.updates);
  subject.Detach(&attached);
}

TEST(TSubject, NullObserverIsRefusedBeforeTheListChanges) {
  TSubject subject;
  CountingObserver observer;
  subject.Attach(&observer);
  EXPECT_THROW(subject.Attach(nullptr), TKTCoreException);
  EXPECT_THROW(subject.Detach(nullptr), TKTCoreException);
  subject.Notify();
  EXPECT_EQ(2, observer.updates);
  // The lock was released on the way out.
  std::thread([&] { subject.Notify(); }).join();
  EXPECT_EQ(3, observer.updates);
  subject.Detach(&observer);
}

TEST(TSubject, AttachFromInsideAPassKeepsThePassMarkedAsNotifying) {
  TSubject subject;
  CountingObserver late;
  ActingObserver attacher;
  bool refused = false;
  attacher.action = [&](TSubject* s) {
    // Update 1 comes from Attach; update 2 is the one inside the Notify pass.
    if (attacher.updates != 2) return;
    // This nested Attach updates the late observer at once. Finishing that update must not clear
    // the mark of the pass around it.
    s->Attach(&late);
    // Still inside the outer pass: Detach must be refused.
    try {
      s->Detach(&late);
    } catch (const TKTCoreException&) {
      refused = true;
    }
  };
  subject.Attach(&attacher);
  subject.Notify();
  EXPECT_TRUE(refused);
  EXPECT_FALSE(subject.IsNotifying());
  subject.Detach(&attacher);
  subject.Detach(&late);
}

TEST(TSubject, DestroyingASubjectWithObserversUpdatesNone) {
  // Declared outside the block so that they outlive the subject, which is destroyed with both
  // still attached. Each count of 1 comes from Attach.
  CountingObserver a, b;
  {
    TSubject subject;
    subject.Attach(&a);
    subject.Attach(&b);
  }
  EXPECT_EQ(1, a.updates);
  EXPECT_EQ(1, b.updates);
}
