// The acquisition setup: when a set-up reuses its objects and when it
// rebuilds them, the configuration rules, failures leaving the setup empty,
// the filter decorator and the circular-buffer-pointer store; then the same
// through the flat interface and the reverse callback. The rings borrow the
// storage of the transport of slot 0, brought up on a simulated PCI card,
// and the stores tell its controller of each image.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AcqMemDll.h"
#include "AcqMemInterface.h"
#include "AcquisitionSetup.h"
#include "CircularBufferList.h"
#include "CallbackAdapters.h"
#include "FilterDecorator.h"
#include "TransportRingFixture.h"

namespace {

// Exercises the setup object directly, then through the flat functions. The tests tell reuse from
// rebuilding by counting how often the transport lends storage, since a new ring borrows again
// while a reused one does not. Frames are announced on the ring, which passes images to the store,
// and the store's available range and the controller's notices show what arrived. Failures are
// provoked by raising the budget beyond the transport's storage or by asking for an image too
// large for the budget, and must leave no ring or store behind.
constexpr unsigned int kImages = 4;
constexpr unsigned int kLength = 64;

// The members are public because the case tables call them through an AcquisitionSetupTest
// reference from inside a derived test class, where protected access would not compile.
class AcquisitionSetupTest : public TransportRingTest {
 public:
  // Keeps image count and length fixed, so that between two calls only the listener, the caller's
  // buffers, the repeats and the configuration can differ.
  int Fixed16(TAcquisitionMemoryStoreListener* to, unsigned short** buffers = nullptr, unsigned int repeats = 1) {
    return setup->SetupFixedUnsignedShort(kImages, kLength, repeats, to, buffers);
  }
  // Returns the end of the available range, which is also the number of images so far when
  // counting starts from empty: 2 after images 0 and 1, and 0 after a reset.
  unsigned int Newest() {
    unsigned int first = 0, last = 0;
    setup->GetMemoryStoreUnsignedShort()->GetAvailableImages(first, last);
    return last;
  }

  void SetUp() override {
    TransportRingTest::SetUp();
    if (HasFatalFailure()) return;
    SetBudget(1);
    listener = Listener();
    // The adapter forwards to the same listener, so the two differ only as objects; that is enough
    // for a set-up to count as changed.
    otherListener.SetListener(listener);
    setup = std::make_unique<TAcquisitionSetup>(transport);
  }
  void TearDown() override {
    // The setup borrows from the transport, so it is destroyed before the base fixture's
    // tear-down.
    setup.reset();
    TransportRingTest::TearDown();
  }

  TAcquisitionMemoryStoreListener* listener = nullptr;
  // The module's adapter that reaches the same controller through the
  // reverse callback: another listener object.
  TAcquisitionMemoryStoreListenerIF otherListener{TAcqMemDll::Callback};
  std::unique_ptr<TAcquisitionSetup> setup;
};

TEST_F(AcquisitionSetupTest, TheSameFixedSetUpTwiceKeepsTheObjectsAndOnlyResetsThem) {
  const int lendings = Lendings();
  ASSERT_EQ(Fixed16(listener), 0);
  auto* store = setup->GetMemoryStoreUnsignedShort();
  auto* ring = setup->GetCircularBufferUnsignedShort();
  // Two frames at one repeat each make images 0 and 1, which gives the second set-up something to
  // reset.
  ring->NewImagesAcquired(2);
  ASSERT_EQ(Newest(), 2u);

  ASSERT_EQ(Fixed16(listener), 0);
  EXPECT_EQ(setup->GetMemoryStoreUnsignedShort(), store);
  EXPECT_EQ(setup->GetCircularBufferUnsignedShort(), ring);
  // One lending for two set-ups: the second took no new ring memory. This backs up the pointer
  // checks, since a rebuilt object could land at the old address.
  EXPECT_EQ(Lendings(), lendings + 1);
  EXPECT_EQ(Newest(), 0u);
  // The ring counts frames from the start again.
  ring->NewImagesAcquired(1);
  EXPECT_EQ(Newest(), 1u);
}

// What happens between two otherwise equal fixed set-ups, and whether the
// second rebuilds (a new ring takes memory again).
TEST_F(AcquisitionSetupTest, WhatMakesTheNextSetUpRebuild) {
  // Two separate sets of caller memory, 4 images of 64 pixels each, with one pointer per image in
  // the arrays below.
  std::vector<unsigned short> a(kLength * kImages), b(kLength * kImages);
  unsigned short* callerA[kImages];
  unsigned short* callerB[kImages];
  for (unsigned int i = 0; i < kImages; ++i) {
    callerA[i] = a.data() + i * kLength;
    callerB[i] = b.data() + i * kLength;
  }
  TAcquisitionSetupConfiguration nan;
  // A NaN compares unequal even to itself, so this configuration cannot match its own earlier
  // copy.
  nan.mNoiseThreshold = std::numeric_limits<float>::quiet_NaN();
  TAcquisitionSetupConfiguration formatOnly;
  formatOnly.mSpoolFormat = 2;
  TAcquisitionSetupConfiguration taller;
  taller.mHeight = 1024;

  // Both steps return the set-up's result, and rebuilds speaks of the second step only.
  struct TCase {
    std::string name;
    std::function<int(AcquisitionSetupTest&)> first;
    std::function<int(AcquisitionSetupTest&)> second;
    bool rebuilds;
  };
  const std::vector<TCase> cases = {
      {"nothing changed", [](auto& t) { return t.Fixed16(t.listener); },
       [](auto& t) { return t.Fixed16(t.listener); }, false},
      {"same configuration written again",
       [](auto& t) { return t.Fixed16(t.listener); },
       [](auto& t) {
         // A different object with equal values: the comparison goes by content, so writing it
         // again must not cost a rebuild.
         t.setup->SetConfiguration(TAcquisitionSetupConfiguration{});
         return t.Fixed16(t.listener);
       },
       false},
      {"spool format alone changed", [](auto& t) { return t.Fixed16(t.listener); },
       [&](auto& t) {
         t.setup->SetConfiguration(formatOnly);
         // The spool format is left out of the comparison, yet the new value must still be stored
         // although the objects are kept.
         EXPECT_EQ(t.setup->GetConfiguration().mSpoolFormat, 2);
         return t.Fixed16(t.listener);
       },
       false},
      {"another configuration", [](auto& t) { return t.Fixed16(t.listener); },
       [&](auto& t) {
         t.setup->SetConfiguration(taller);
         return t.Fixed16(t.listener);
       },
       true},
      {"a NaN configuration written again",
       [&](auto& t) {
         // Written before both set-ups, so the two steps are alike and only the NaN can force the
         // rebuild.
         t.setup->SetConfiguration(nan);
         return t.Fixed16(t.listener);
       },
       [&](auto& t) {
         t.setup->SetConfiguration(nan);
         return t.Fixed16(t.listener);
       },
       true},
      {"caller buffers both times", [&](auto& t) { return t.Fixed16(t.listener, callerA); },
       [&](auto& t) { return t.Fixed16(t.listener, callerA); }, true},
      {"own memory after caller buffers", [&](auto& t) { return t.Fixed16(t.listener, callerB); },
       [](auto& t) { return t.Fixed16(t.listener); }, true},
      {"another listener", [](auto& t) { return t.Fixed16(t.listener); },
       [](auto& t) { return t.Fixed16(&t.otherListener); }, true},
      {"other repeats", [](auto& t) { return t.Fixed16(t.listener); },
       [](auto& t) { return t.Fixed16(t.listener, nullptr, 3); }, true},
      {"buffered after fixed", [](auto& t) { return t.Fixed16(t.listener); },
       [](auto& t) { return t.setup->SetupBufferedUnsignedShort(kImages, kLength, 1, t.listener, nullptr); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the objects of the previous case, so that the first step cannot reuse them.
    setup->Free();
    ASSERT_EQ(c.first(*this), 0);
    // Read after the first step, so the difference below counts only what the second one borrowed.
    const int lendings = Lendings();
    ASSERT_EQ(c.second(*this), 0);
    EXPECT_EQ(Lendings() - lendings, c.rebuilds ? 1 : 0);
  }
}

TEST_F(AcquisitionSetupTest, OwnMemoryAfterCallerBuffersNeverWritesIntoTheCallersBuffers) {
  // Starts as zeros, so a stray write of the 77 below would show in lent[0].
  std::vector<unsigned short> lent(kLength * kImages, 0);
  unsigned short* caller[kImages];
  for (unsigned int i = 0; i < kImages; ++i) caller[i] = lent.data() + i * kLength;
  ASSERT_EQ(Fixed16(listener, caller), 0);
  // If this set-up reused the earlier store, images would still be copied into the caller's
  // buffers. The expected result is a new store with memory of its own.
  ASSERT_EQ(Fixed16(listener), 0);
  auto* ring = setup->GetCircularBufferUnsignedShort();
  // The pixel is written into the ring slot before the frame is announced, because the
  // announcement is what makes the store take the image.
  ring->GetImagePointer(0)[0] = 77;
  ring->NewImagesAcquired(1);
  EXPECT_EQ(lent[0], 0);
  EXPECT_EQ(setup->GetMemoryStoreUnsignedShort()->ObtainImagePtr(0)[0], 77);
}

TEST_F(AcquisitionSetupTest, ThirtyTwoBitAfterSixteenBitReplacesTheSixteenBitObjects) {
  ASSERT_EQ(Fixed16(listener), 0);
  EXPECT_EQ(setup->GetStoreType(), 2);
  // The untyped getter returns the ring of whichever width is in use: the 16-bit one here, the
  // 32-bit one after the next set-up.
  EXPECT_EQ(setup->GetCircularBuffer(), setup->GetCircularBufferUnsignedShort());
  ASSERT_EQ(setup->SetupFixedUnsignedLong(kImages, kLength, 1, listener, nullptr), 0);
  EXPECT_EQ(setup->GetStoreType(), 1);
  EXPECT_EQ(setup->GetMemoryStoreUnsignedShort(), nullptr);
  EXPECT_EQ(setup->GetCircularBufferUnsignedShort(), nullptr);
  EXPECT_EQ(setup->GetCircularBuffer(), setup->GetCircularBufferUnsignedLong());
  // The 16-bit ring gave its memory back: the 32-bit one has the same storage.
  EXPECT_EQ(static_cast<void*>(setup->GetCircularBufferUnsignedLong()->GetImagePointer(0)), Storage());
}

TEST_F(AcquisitionSetupTest, AFailedSetUpLeavesTheSetupEmpty) {
  // Gives the setup a store and a ring, so the first failing case has to remove them and not
  // merely leave an empty setup empty.
  ASSERT_EQ(Fixed16(listener), 0);
  // A budget beyond the transport's storage: the transport refuses the ring.
  SetBudget(kStorageMiB + 1);
  // A new configuration, so the first case does not just reuse the ring.
  TAcquisitionSetupConfiguration other;
  other.mHeight = 100;
  setup->SetConfiguration(other);
  struct TCase {
    const char* name;
    std::function<int()> setUp;
  };
  const TCase cases[] = {
      {"fixed 16", [&] { return setup->SetupFixedUnsignedShort(kImages, kLength, 1, listener, nullptr); }},
      {"fixed 32", [&] { return setup->SetupFixedUnsignedLong(kImages, kLength, 1, listener, nullptr); }},
      {"buffered 32", [&] { return setup->SetupBufferedUnsignedLong(kImages, kLength, 1, listener, nullptr); }},
      {"ring pointer 16", [&] { return setup->SetupCircularBufferPointerUnsignedShort(kLength, 1, listener); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same result for fixed, buffered and ring pointer set-ups, whichever pixel width was
    // asked for.
    EXPECT_EQ(c.setUp(), 3);
    EXPECT_EQ(setup->GetStoreType(), 0);
    EXPECT_EQ(setup->GetCircularBuffer(), nullptr);
  }
  // An image larger than the ring's budget: no ring at all.
  SetBudget(1);
  // 1,048,576 pixels of 4 bytes make 4 MiB for a single image, against a budget of 1 MiB, so not
  // even one slot fits.
  EXPECT_EQ(setup->SetupFixedUnsignedLong(1, 1u << 20, 1, listener, nullptr), 3);
  EXPECT_EQ(setup->GetStoreType(), 0);
}

TEST_F(AcquisitionSetupTest, TheFilterDecoratorWrapsTheStoreOnlyWhenAFilterIsOn) {
  ASSERT_EQ(Fixed16(listener), 0);
  // With the default configuration no filter is on, and the getter returns the plain store.
  EXPECT_EQ(dynamic_cast<TFilterDecorator<unsigned short>*>(setup->GetMemoryStoreUnsignedShort()), nullptr);
  for (int field = 0; field < 3; ++field) {
    // Starts from the defaults in each round, so exactly one filter is on. The conditional below
    // picks the field to assign: averaging gets 5, while the noise filter and the count conversion
    // get 1.
    TAcquisitionSetupConfiguration c;
    (field == 0 ? c.mNoiseFilterMode : field == 1 ? c.mAveragingMode : c.mCountConvertMode) = field == 1 ? 5 : 1;
    setup->SetConfiguration(c);
    // The configuration differs from the last one, so this set-up rebuilds and the decorator is
    // chosen anew.
    ASSERT_EQ(Fixed16(listener), 0);
    EXPECT_NE(dynamic_cast<TFilterDecorator<unsigned short>*>(setup->GetMemoryStoreUnsignedShort()), nullptr)
        << "filter field " << field;
  }
}

TEST_F(AcquisitionSetupTest, TheRingPointerStoreReadsImagesInTheirRingSlots) {
  const int lendings = Lendings();
  ASSERT_EQ(setup->SetupCircularBufferPointerUnsignedShort(kLength, 1, listener), 0);
  auto* ring = setup->GetCircularBufferUnsignedShort();
  // More than two slots, so two frames cannot wrap around and image 1 is still in slot 1 when it
  // is looked up below.
  ASSERT_GT(ring->GetNumberImages(), 2u);
  ring->NewImagesAcquired(2);
  auto* store = setup->GetMemoryStoreUnsignedShort();
  // Equal addresses show that this store makes no copy: the pixels stay readable only as long as
  // the ring has not reused the slot.
  EXPECT_EQ(store->ObtainImagePtr(1), ring->GetImagePointer(1));
  store->ReleaseImagePtr(1);
  // The same set-up again reuses the ring.
  ASSERT_EQ(setup->SetupCircularBufferPointerUnsignedShort(kLength, 1, listener), 0);
  EXPECT_EQ(setup->GetCircularBufferUnsignedShort(), ring);
  // Two set-ups but one lending, so reuse holds for the ring pointer store as well as for the
  // fixed one.
  EXPECT_EQ(Lendings(), lendings + 1);
}

TEST_F(AcquisitionSetupTest, AnEmptySetupHasNoRingAndCleanupDoesNothing) {
  EXPECT_EQ(setup->GetCircularBuffer(), nullptr);
  EXPECT_EQ(setup->GetStoreType(), 0);
  EXPECT_EQ(setup->CleanupSpooler(), 0);
  EXPECT_EQ(setup->Free(), 0);
}

TEST_F(AcquisitionSetupTest, ConfigurationsCompareWithoutTheSpoolFormatAndNeverWithANaN) {
  TAcquisitionSetupConfiguration a, b;
  b.mSpoolFormat = 1;
  // Differing only in spool format still counts as equal, which is what lets a format change keep
  // the ring and store.
  EXPECT_TRUE(a == b);
  b.mEMGain = 3;
  EXPECT_FALSE(a == b);
  // Walks the three float fields by member pointer, since each of them alone must be enough to
  // make a configuration unequal to itself.
  for (float TAcquisitionSetupConfiguration::*field :
       {&TAcquisitionSetupConfiguration::mNoiseThreshold, &TAcquisitionSetupConfiguration::mSensitivity,
        &TAcquisitionSetupConfiguration::mQuantumEfficiency}) {
    TAcquisitionSetupConfiguration n;
    n.*field = std::nanf("");
    EXPECT_FALSE(n == n);
  }
}

// The flat interface and the controller-side dispatcher together: ring
// memory from the controller's allocator, notices to its listener.
class AcquisitionSetupFlat : public TransportRingTest {};

TEST_F(AcquisitionSetupFlat, SetUpThroughTheFlatInterfaceReachesTheControllerSide) {
  SetBudget(1);
  TAcquisitionMemoryStoreListener* listener = Listener();
  // Compared against a starting count instead of zero, because the list is global and may already
  // hold nodes of others.
  const int nodes = gblCircularBufferList.GetNumberNodes();
  const int lendings = Lendings();
  void* setup = AMAcquisitionSetupConstruct(TAcqMemDll::Callback, static_cast<TCircularBufferAllocator*>(transport));
  // Constructing the setup adds one node, before any ring has been set up; destructing it must
  // take that node out again.
  EXPECT_EQ(gblCircularBufferList.GetNumberNodes(), nodes + 1);

  EXPECT_EQ(AMAcquisitionSetupSetupFixedUnsignedLong(setup, kImages, kLength, 2, listener, nullptr), 0);
  EXPECT_EQ(Lendings(), lendings + 1);
  EXPECT_EQ(AMAcquisitionSetupGetStoreType(setup), 1);
  // The general getter and the 32-bit getter must agree, while the 16-bit one gives null for this
  // set-up.
  EXPECT_EQ(AMAcquisitionSetupGetCircularBuffer(setup), AMAcquisitionSetupGetCircularBufferUL(setup));
  EXPECT_EQ(AMAcquisitionSetupGetCircularBufferUS(setup), nullptr);
  AMCircularBufferNewImagesAcquired(AMAcquisitionSetupGetCircularBuffer(setup), 3);
  // Three frames at two repeats: image 0 is complete and reported once with repeat 1, and image 1
  // has its first frame, repeat 0.
  const std::vector<TControllerNotices::TNotice> expected = {{0, 1}, {1, 0}};
  EXPECT_EQ(notices.Notices(), expected);

  TAMConfiguration words{};
  // Reads the current words first, so that writing them back changes word 5 alone.
  AMAcquisitionSetupGetConfiguration(setup, &words);
  words.mWords[5] = 100;  // height
  AMAcquisitionSetupSetConfiguration(setup, &words);
  // A budget beyond the transport's storage: the transport refuses the ring.
  SetBudget(kStorageMiB + 1);
  // The flat interface has its own codes: the refusal that the class reports as 3 arrives here as
  // 5.
  EXPECT_EQ(AMAcquisitionSetupSetupCBPUnsignedShort(setup, kLength, 1, listener), 5);
  EXPECT_EQ(AMAcquisitionSetupGetStoreType(setup), 0);
  EXPECT_EQ(AMAcquisitionSetupGetAcquisitionMemoryStoreUL(setup), nullptr);

  // The setup was made through the flat interface and is held only as a void pointer, so it has to
  // be destroyed there too; delete on that pointer would run no destructor.
  AMAcquisitionSetupDestruct(setup);
  EXPECT_EQ(gblCircularBufferList.GetNumberNodes(), nodes);
  // Every ring gave its memory back: the next one is lent the same storage.
  SetBudget(1);
  TCircularBufferType<unsigned int> next(nullptr, transport, kLength, 1);
  EXPECT_EQ(static_cast<void*>(next.GetImagePointer(0)), Storage());
}

}  // namespace
