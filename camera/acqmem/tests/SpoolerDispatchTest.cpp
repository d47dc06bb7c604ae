// The spool dispatch and its writer thread: images queued by reference on
// the acquiring thread, written by the writer, read back from the caller's
// memory while queued; the pool and ring-slot bounds; Reset, Finalise,
// refusals, and shutdown while the writer is inside a spooler.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "AcquisitionSetup.h"
#include "GateSpooler.h"
#include "KelvoClock.h"
#include "ProcessThreads.h"
#include "SpoolerDispatch.h"
#include "SpoolerDoubles.h"
#include "TransportRingFixture.h"

namespace {

using Pixel = unsigned short;
constexpr unsigned int kLength = 8;
constexpr int kPool = 20;

std::string Start(unsigned int image) { return "start " + std::to_string(image); }
std::string End(unsigned int image) { return "end " + std::to_string(image); }

class SpoolerDispatchTest : public ::testing::Test {
 protected:
  SpoolerDispatchTest() : spooler(log), images(64, std::vector<Pixel>(kLength)) {
    for (size_t i = 0; i < images.size(); ++i) std::iota(images[i].begin(), images[i].end(), Pixel(i * 100));
  }
  ~SpoolerDispatchTest() override {
    spooler.OpenAll();
    dispatch.reset();
  }

  void Build(bool blocking = true) {
    dispatch.reset(new TSpoolerDispatch<Pixel>(&spooler, kLength * 2, &thread, blocking, kPool));
  }
  bool Spool(unsigned int image) { return dispatch->Spool(image, images[image].data(), kLength); }
  // Image 0 is queued and the writer is held inside its write.
  void HoldWriterInImage0() {
    ASSERT_TRUE(Spool(0));
    spooler.WaitStarted(1);
  }

  TSpoolerDispatchThread<Pixel> thread;
  TEventLog log;
  TGateSpooler<Pixel> spooler;
  std::vector<std::vector<Pixel>> images;  // the caller's memory
  std::unique_ptr<TSpoolerDispatch<Pixel>> dispatch;
};

TEST_F(SpoolerDispatchTest, TwentyFirstSpoolWaitsUntilTheWriterFinishesOneImage) {
  Build();
  HoldWriterInImage0();
  for (unsigned int i = 1; i < kPool; ++i) ASSERT_TRUE(Spool(i));
  bool accepted = false;
  std::thread acquiring([&] {
    accepted = Spool(kPool);
    log.Add("returned");
  });
  spooler.Open(1);
  acquiring.join();
  EXPECT_TRUE(accepted);
  ASSERT_GE(log.IndexOf(End(0)), 0);
  EXPECT_LT(log.IndexOf(End(0)), log.IndexOf("returned"));
  spooler.OpenAll();
  dispatch->Finalise();
  std::vector<unsigned int> all(kPool + 1);
  std::iota(all.begin(), all.end(), 0u);
  EXPECT_EQ(spooler.mSpooled, all);
}

TEST_F(SpoolerDispatchTest, QueuedImagesAreReadFromTheCallersMemory) {
  Build();
  HoldWriterInImage0();
  ASSERT_TRUE(Spool(1));
  // Not copied: what the caller's memory holds now is what is read.
  images[1][3] = 4242;
  std::vector<Pixel> read(kLength);
  ASSERT_TRUE(dispatch->Retrieve(1, read.data(), kLength));
  EXPECT_EQ(read, images[1]);
  // Also while the writer is writing it.
  ASSERT_TRUE(dispatch->Retrieve(0, read.data(), kLength));
  EXPECT_EQ(read, images[0]);
  EXPECT_EQ(spooler.mRetrieves, 0);
  // More than was queued is not read past the caller's image.
  std::vector<Pixel> longer(kLength + 4);
  EXPECT_FALSE(dispatch->Retrieve(1, longer.data(), kLength + 4));
}

TEST_F(SpoolerDispatchTest, RetrieveBeyondTheSpooledImagesAsksNobody) {
  Build();
  spooler.OpenAll();
  for (unsigned int i = 0; i < 10; ++i) ASSERT_TRUE(Spool(i));
  dispatch->Finalise();
  std::vector<Pixel> read(kLength);
  EXPECT_FALSE(dispatch->Retrieve(10, read.data(), kLength));
  EXPECT_EQ(spooler.mRetrieves, 0);
  // A written image comes from the spooler.
  ASSERT_TRUE(dispatch->Retrieve(9, read.data(), kLength));
  EXPECT_EQ(read, images[9]);
  EXPECT_EQ(spooler.mRetrieves, 1);
}

TEST_F(SpoolerDispatchTest, NumberAvailableFollowsTheLastImageSpooled) {
  Build();
  spooler.OpenAll();
  ASSERT_TRUE(Spool(9));
  ASSERT_TRUE(Spool(7));
  EXPECT_EQ(dispatch->GetNumberAvailable(), 8u);
}

TEST_F(SpoolerDispatchTest, FinaliseReturnsAtOnceOnAnEmptyQueueAndOtherwiseAfterTheLastWrite) {
  Build();
  dispatch->Finalise();
  ASSERT_EQ(spooler.mFinaliseAfter.size(), 1u);
  EXPECT_EQ(spooler.mFinaliseAfter[0], 0u);

  HoldWriterInImage0();
  ASSERT_TRUE(Spool(1));
  ASSERT_TRUE(Spool(2));
  std::thread finalising([&] { dispatch->Finalise(); });
  spooler.OpenAll();
  finalising.join();
  ASSERT_EQ(spooler.mFinaliseAfter.size(), 2u);
  EXPECT_EQ(spooler.mFinaliseAfter[1], 3u);
}

TEST_F(SpoolerDispatchTest, ResetDropsQueuedImagesUnwritten) {
  // The writer is held inside another dispatch's spooler on the same thread,
  // so this dispatch's images stay queued until the Reset.
  TEventLog otherLog;
  TGateSpooler<Pixel> held(otherLog);
  TSpoolerDispatch<Pixel> other(&held, kLength * 2, &thread, true, kPool);
  ASSERT_TRUE(other.Spool(0, images[0].data(), kLength));
  held.WaitStarted(1);
  Build();
  spooler.OpenAll();
  for (unsigned int i = 1; i <= 5; ++i) ASSERT_TRUE(Spool(i));
  dispatch->Reset();
  EXPECT_EQ(dispatch->GetNumberAvailable(), 0u);
  EXPECT_EQ(spooler.mResets, 1);
  held.OpenAll();
  other.Finalise();
  dispatch->Finalise();
  EXPECT_TRUE(spooler.mSpooled.empty());
  // Nothing of the dropped images is read from memory the caller may reuse.
  std::vector<Pixel> read(kLength);
  EXPECT_FALSE(dispatch->Retrieve(1, read.data(), kLength));
}

TEST_F(SpoolerDispatchTest, ResetWaitsForTheImageTheWriterIsWriting) {
  Build();
  HoldWriterInImage0();
  std::thread resetting([&] {
    dispatch->Reset();
    log.Add("reset");
  });
  spooler.OpenAll();
  resetting.join();
  EXPECT_LT(log.IndexOf(End(0)), log.IndexOf("reset"));
  EXPECT_EQ(dispatch->GetNumberAvailable(), 0u);
}

TEST_F(SpoolerDispatchTest, RefusedImagesAreNotCountedAndTheFirstRefusalIsKept) {
  spooler.mRefuse = {2, 3};
  Build();
  spooler.OpenAll();
  for (unsigned int i = 0; i < 5; ++i) ASSERT_TRUE(Spool(i));
  dispatch->Finalise();
  EXPECT_EQ(dispatch->GetNumberAvailable(), 2u);
  unsigned int refused = 0;
  ASSERT_TRUE(dispatch->GetFirstRefusal(refused));
  EXPECT_EQ(refused, 2u);
  dispatch->Reset();
  EXPECT_FALSE(dispatch->GetFirstRefusal(refused));
}

TEST(SpoolerDispatchFailing, ASpoolerThatRefusesEverythingLeavesNothingAvailable) {
  TSpoolerDispatchThread<unsigned int> thread;
  TFailingSpooler<unsigned int> failing;
  TSpoolerDispatch<unsigned int> dispatch(&failing, 16, &thread, true, kPool);
  std::vector<unsigned int> image(4, 7);
  for (unsigned int i = 0; i < 3; ++i) EXPECT_TRUE(dispatch.Spool(i, image.data(), 4));
  dispatch.Finalise();
  EXPECT_EQ(failing.mRefused, 3);
  EXPECT_EQ(failing.mFinalised, 1);
  EXPECT_EQ(dispatch.GetNumberAvailable(), 0u);
}

// With the writer held in image 0, a dispatch that does not wait accepts
// images until the bound is reached (image 0 counts: it is still queued).
TEST_F(SpoolerDispatchTest, ImagesOutstandingAreBoundedByPoolAndRingSlots) {
  struct TCase {
    unsigned int ringSlots;  // 0: no ring bound
    unsigned int accepted;
  };
  const TCase cases[] = {{0, 20}, {60, 20}, {21, 20}, {20, 19}, {3, 2}, {2, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("ring slots " + std::to_string(c.ringSlots));
    TEventLog caseLog;
    TGateSpooler<Pixel> held(caseLog);
    TSpoolerDispatch<Pixel> bounded(&held, kLength * 2, &thread, false, kPool);
    if (c.ringSlots != 0) bounded.BoundOutstanding(c.ringSlots);
    ASSERT_TRUE(bounded.Spool(0, images[0].data(), kLength));
    held.WaitStarted(1);
    unsigned int accepted = 1;
    for (unsigned int i = 1; i < 30; ++i) accepted += bounded.Spool(i, images[i].data(), kLength) ? 1 : 0;
    EXPECT_EQ(accepted, c.accepted);
    held.OpenAll();
    bounded.Finalise();
    EXPECT_EQ(held.mSpooled.size(), c.accepted);
  }
}

TEST_F(SpoolerDispatchTest, ARingOfOneSlotMakesSpoolWaitForTheWrite) {
  Build();
  dispatch->BoundOutstanding(1);
  std::thread acquiring([&] {
    EXPECT_TRUE(Spool(0));
    log.Add("returned");
  });
  spooler.WaitStarted(1);
  spooler.Open(1);
  acquiring.join();
  EXPECT_LT(log.IndexOf(End(0)), log.IndexOf("returned"));
}

TEST_F(SpoolerDispatchTest, DestroyingDispatchAndThreadWaitsForAWriterInsideTheSpooler) {
  auto writer = std::make_unique<TSpoolerDispatchThread<Pixel>>();
  auto own = std::make_unique<TSpoolerDispatch<Pixel>>(&spooler, kLength * 2, writer.get(), true, kPool);
  ASSERT_TRUE(own->Spool(0, images[0].data(), kLength));
  spooler.WaitStarted(1);
  ASSERT_TRUE(own->Spool(1, images[1].data(), kLength));
  std::thread destroying([&] {
    own.reset();
    writer.reset();
    log.Add("destroyed");
  });
  spooler.OpenAll();
  destroying.join();
  EXPECT_LT(log.IndexOf(End(0)), log.IndexOf("destroyed"));
  // Image 1 was dropped, or written in full before anything went away.
  if (log.IndexOf(Start(1)) >= 0) EXPECT_LT(log.IndexOf(End(1)), log.IndexOf("destroyed"));
}

TEST(SpoolerDispatchSlow, ASlowSpoolerGetsEveryImageInOrder) {
  KelvoUtility::TManualTimeScope manual;
  const uint64_t before = KelvoUtility::LibraryMilliseconds();
  TSpoolerDispatchThread<unsigned int> thread;
  TMemorySpooler<unsigned int> slow("slow", 5000);
  TSpoolerDispatch<unsigned int> dispatch(&slow, 16, &thread, true, kPool);
  std::vector<std::vector<unsigned int>> images(60, std::vector<unsigned int>(4));
  for (unsigned int i = 0; i < 60; ++i) {
    images[i].assign(4, i);
    ASSERT_TRUE(dispatch.Spool(i, images[i].data(), 4));
  }
  dispatch.Finalise();
  std::vector<unsigned int> all(60);
  std::iota(all.begin(), all.end(), 0u);
  EXPECT_EQ(slow.mSpooled, all);
  EXPECT_EQ(KelvoUtility::LibraryMilliseconds() - before, 60u * 5000u);
  std::vector<unsigned int> read(4);
  ASSERT_TRUE(dispatch.Retrieve(59, read.data(), 4));
  EXPECT_EQ(read, images[59]);
}

// The setup over the transport of slot 0, brought up on a simulated PCI card.
class AcquisitionSetupThreads : public TransportRingTest {};

TEST_F(AcquisitionSetupThreads, TheSetupRunsThreeWritersAndJoinsThemWhenDestroyed) {
  StartToolThreads();
  const int before = ThreadsOfThisProcess();
  auto setup = std::make_unique<TAcquisitionSetup>(transport);
  EXPECT_EQ(ThreadsOfThisProcess(), before + 3);
  setup.reset();
  EXPECT_EQ(ThreadsOfThisProcess(), before);
}

}  // namespace
