// The spool dispatch and its writer thread: images queued by reference on
// the acquiring thread, written by the writer, read back from the caller's
// memory while queued; the pool and ring-slot bounds; Reset, Finalise,
// refusals, and shutdown while the writer is inside a spooler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "AcquisitionSetup.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "KmfSpooler.h"
#include "MultiSpooler.h"
#include "ProcessThreads.h"
#include "SingleSpooler.h"
#include "SlowDisk.h"
#include "SpoolRecords.h"
#include "SpoolerDispatch.h"
#include "TransportRingFixture.h"

namespace {

using Pixel = unsigned short;
using SpoolRecords::Finalised;
using SpoolRecords::IndexedImages;
using SpoolRecords::Series;
constexpr unsigned int kLength = 8;
constexpr int kPool = 20;
// Data files of a multi-file spool: 256 images each.
constexpr unsigned long long kDataFileBytes = 4096;

bool Contains(const std::vector<unsigned int>& images, unsigned int image) {
  return std::find(images.begin(), images.end(), image) != images.end();
}

// The dispatch writes into a multi-file spool in a folder of the test's own,
// behind a disk the test can stall.
class SpoolerDispatchTest : public ::testing::Test {
 protected:
  SpoolerDispatchTest() : images(64, std::vector<Pixel>(kLength)) {
    for (size_t i = 0; i < images.size(); ++i) std::iota(images[i].begin(), images[i].end(), Pixel(i * 100));
  }
  ~SpoolerDispatchTest() override {
    disk.OpenAll();
    dispatch.reset();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }

  void Build(bool blocking = true) {
    dispatch.reset(new TSpoolerDispatch<Pixel>(&disk, kLength * 2, &thread, blocking, kPool));
  }
  bool Spool(unsigned int image) { return dispatch->Spool(image, images[image].data(), kLength); }
  // Image 0 is queued and the writer is held inside its write.
  void HoldWriterInImage0() {
    ASSERT_TRUE(Spool(0));
    disk.WaitStarted(1);
  }
  // The images the spool holds, in the order they were written.
  std::vector<unsigned int> Written() const { return IndexedImages(stem); }

  std::string folder = KelvoTest::UniqueDir("dispatch");
  std::string stem = folder + "/spool";
  TSpoolerDispatchThread<Pixel> thread;
  TMultiSpooler<Pixel> files{stem.c_str(), kDataFileBytes, 4, 64};
  TSlowDisk<Pixel> disk{&files};
  std::vector<std::vector<Pixel>> images;  // the caller's memory
  std::unique_ptr<TSpoolerDispatch<Pixel>> dispatch;
};

TEST_F(SpoolerDispatchTest, TwentyFirstSpoolWaitsUntilTheWriterFinishesOneImage) {
  Build();
  HoldWriterInImage0();
  for (unsigned int i = 1; i < kPool; ++i) ASSERT_TRUE(Spool(i));
  bool accepted = false;
  std::vector<unsigned int> writtenOnReturn;
  std::thread acquiring([&] {
    accepted = Spool(kPool);
    writtenOnReturn = Written();
  });
  disk.Open(1);
  acquiring.join();
  EXPECT_TRUE(accepted);
  ASSERT_TRUE(Contains(writtenOnReturn, 0));
  EXPECT_EQ(writtenOnReturn, std::vector<unsigned int>{0}) << "image 0 written before Spool returned, and no other";
  disk.OpenAll();
  dispatch->Finalise();
  std::vector<unsigned int> all(kPool + 1);
  std::iota(all.begin(), all.end(), 0u);
  EXPECT_EQ(Written(), all);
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
  EXPECT_TRUE(Written().empty()) << "the spool holds neither image: both came from the caller's memory";
  // More than was queued is not read past the caller's image.
  std::vector<Pixel> longer(kLength + 4);
  EXPECT_FALSE(dispatch->Retrieve(1, longer.data(), kLength + 4));
}

TEST_F(SpoolerDispatchTest, RetrieveBeyondTheSpooledImagesAsksNobody) {
  Build();
  disk.OpenAll();
  for (unsigned int i = 0; i < 10; ++i) ASSERT_TRUE(Spool(i));
  dispatch->Finalise();
  // The spool also holds an image 10 that the dispatch never took.
  ASSERT_TRUE(files.Spool(10, images[10].data(), kLength));
  std::vector<Pixel> read(kLength);
  EXPECT_FALSE(dispatch->Retrieve(10, read.data(), kLength));
  EXPECT_TRUE(files.Retrieve(10, read.data(), kLength)) << "the spooler would have answered";
  // A written image comes from the spooler, not from the caller's memory.
  const std::vector<Pixel> spooled = images[9];
  images[9].assign(kLength, 0xDEAD);
  ASSERT_TRUE(dispatch->Retrieve(9, read.data(), kLength));
  EXPECT_EQ(read, spooled);
  EXPECT_NE(read, images[9]);
}

TEST_F(SpoolerDispatchTest, NumberAvailableFollowsTheLastImageSpooled) {
  Build();
  disk.OpenAll();
  ASSERT_TRUE(Spool(9));
  ASSERT_TRUE(Spool(7));
  EXPECT_EQ(dispatch->GetNumberAvailable(), 8u);
}

// The spooler behind is a multi-channel file spooler: its Finalise finishes
// the file with the images it holds, and it takes none after.
TEST_F(SpoolerDispatchTest, FinaliseReturnsAtOnceOnAnEmptyQueueAndOtherwiseAfterTheLastWrite) {
  TKmfSpooler<Pixel> empty((folder + "/empty").c_str(), Series(kLength, 3), 64);
  ASSERT_TRUE(empty.Initialize());
  TSpoolerDispatch<Pixel> idle(&empty, kLength * 2, &thread, true, kPool);
  idle.Finalise();
  ASSERT_TRUE(Finalised(empty));
  EXPECT_EQ(empty.GetNumberAvailable(), 0u);

  TKmfSpooler<Pixel> three((folder + "/three").c_str(), Series(kLength, 3), 64);
  ASSERT_TRUE(three.Initialize());
  TSlowDisk<Pixel> held(&three);
  TSpoolerDispatch<Pixel> busy(&held, kLength * 2, &thread, true, kPool);
  ASSERT_TRUE(busy.Spool(0, images[0].data(), kLength));
  held.WaitStarted(1);
  ASSERT_TRUE(busy.Spool(1, images[1].data(), kLength));
  ASSERT_TRUE(busy.Spool(2, images[2].data(), kLength));
  std::thread finalising([&] { busy.Finalise(); });
  held.OpenAll();
  finalising.join();
  ASSERT_TRUE(Finalised(three));
  EXPECT_EQ(three.GetNumberAvailable(), 3u) << "Finalise came after the three writes";
}

TEST_F(SpoolerDispatchTest, ResetDropsQueuedImagesUnwritten) {
  // The writer is held inside another dispatch's spooler on the same thread,
  // so this dispatch's images stay queued until the Reset.
  TMultiSpooler<Pixel> otherFiles((folder + "/other").c_str(), kDataFileBytes, 4, 64);
  TSlowDisk<Pixel> held(&otherFiles);
  TSpoolerDispatch<Pixel> other(&held, kLength * 2, &thread, true, kPool);
  ASSERT_TRUE(other.Spool(0, images[0].data(), kLength));
  held.WaitStarted(1);
  // The spool holds an image of an earlier acquisition, which a reset forgets.
  ASSERT_TRUE(files.Spool(0, images[0].data(), kLength));
  Build();
  disk.OpenAll();
  for (unsigned int i = 1; i <= 5; ++i) ASSERT_TRUE(Spool(i));
  dispatch->Reset();
  EXPECT_EQ(dispatch->GetNumberAvailable(), 0u);
  EXPECT_FALSE(files.IsImageAvailable(0)) << "the spooler behind was reset";
  held.OpenAll();
  other.Finalise();
  dispatch->Finalise();
  EXPECT_EQ(Written(), std::vector<unsigned int>{0}) << "no queued image was written";
  // Nothing of the dropped images is read from memory the caller may reuse.
  std::vector<Pixel> read(kLength);
  EXPECT_FALSE(dispatch->Retrieve(1, read.data(), kLength));
}

TEST_F(SpoolerDispatchTest, ResetWaitsForTheImageTheWriterIsWriting) {
  Build();
  HoldWriterInImage0();
  std::vector<unsigned int> writtenOnReset;
  std::thread resetting([&] {
    dispatch->Reset();
    writtenOnReset = Written();
  });
  disk.OpenAll();
  resetting.join();
  EXPECT_EQ(writtenOnReset, std::vector<unsigned int>{0}) << "the write of image 0 ended before Reset returned";
  EXPECT_EQ(dispatch->GetNumberAvailable(), 0u);
}

// The spooler behind is the single-file spooler, with folders where images 2
// and 3 would be written: the file system refuses those two.
TEST_F(SpoolerDispatchTest, RefusedImagesAreNotCountedAndTheFirstRefusalIsKept) {
  TSingleSpooler<Pixel, Pixel> single((folder + "/").c_str());
  for (unsigned int image : {2u, 3u}) ASSERT_TRUE(std::filesystem::create_directory(single.FileName(image)));
  TSpoolerDispatch<Pixel> refusing(&single, kLength * 2, &thread, true, kPool);
  for (unsigned int i = 0; i < 5; ++i) ASSERT_TRUE(refusing.Spool(i, images[i].data(), kLength));
  refusing.Finalise();
  EXPECT_EQ(refusing.GetNumberAvailable(), 2u);
  unsigned int refused = 0;
  ASSERT_TRUE(refusing.GetFirstRefusal(refused));
  EXPECT_EQ(refused, 2u);
  refusing.Reset();
  EXPECT_FALSE(refusing.GetFirstRefusal(refused));
}

// Two spoolers that refuse every image: a multi-file spool whose index
// cannot be written (a folder stands at its name), which shows each image
// reached it, and a multi-channel file spooler whose file could not be made,
// which shows it was finalised.
TEST(SpoolerDispatchFailing, ASpoolerThatRefusesEverythingLeavesNothingAvailable) {
  const std::string folder = KelvoTest::UniqueDir("dispatch_refuses");
  const std::string stem = folder + "/unindexed";
  ASSERT_TRUE(std::filesystem::create_directories(stem + "/Header.dat"));
  TMultiSpooler<unsigned int> unindexed(stem.c_str(), kDataFileBytes, 2, 3);
  TKmfSpooler<unsigned int> fileless((folder + "/missing/run").c_str(), Series(4, 3), 64);
  EXPECT_FALSE(fileless.Initialize());
  TSpoolerDispatchThread<unsigned int> thread;
  std::vector<unsigned int> image(4, 7);
  for (TLegacySpooler<unsigned int>* failing : std::vector<TLegacySpooler<unsigned int>*>{&unindexed, &fileless}) {
    TSpoolerDispatch<unsigned int> dispatch(failing, 16, &thread, true, kPool);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_TRUE(dispatch.Spool(i, image.data(), 4));
    dispatch.Finalise();
    EXPECT_EQ(dispatch.GetNumberAvailable(), 0u);
  }
  const std::vector<unsigned char> data = KelvoTest::ReadBytes(stem + "/SpoolDirectory0/SpoolData0.dat");
  ASSERT_GE(data.size(), 3 * sizeof(unsigned int) * 4);
  std::vector<unsigned int> offered(12);
  std::memcpy(offered.data(), data.data(), sizeof(unsigned int) * offered.size());
  EXPECT_EQ(offered, std::vector<unsigned int>(12, 7)) << "all three images reached the spooler";
  EXPECT_TRUE(Finalised(fileless));
  std::error_code error;
  std::filesystem::remove_all(folder, error);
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
    const std::string caseStem = folder + "/slots" + std::to_string(c.ringSlots);
    TMultiSpooler<Pixel> caseFiles(caseStem.c_str(), kDataFileBytes, 4, 64);
    TSlowDisk<Pixel> held(&caseFiles);
    TSpoolerDispatch<Pixel> bounded(&held, kLength * 2, &thread, false, kPool);
    if (c.ringSlots != 0) bounded.BoundOutstanding(c.ringSlots);
    ASSERT_TRUE(bounded.Spool(0, images[0].data(), kLength));
    held.WaitStarted(1);
    unsigned int accepted = 1;
    for (unsigned int i = 1; i < 30; ++i) accepted += bounded.Spool(i, images[i].data(), kLength) ? 1 : 0;
    EXPECT_EQ(accepted, c.accepted);
    held.OpenAll();
    bounded.Finalise();
    EXPECT_EQ(IndexedImages(caseStem).size(), c.accepted);
  }
}

TEST_F(SpoolerDispatchTest, ARingOfOneSlotMakesSpoolWaitForTheWrite) {
  Build();
  dispatch->BoundOutstanding(1);
  std::vector<unsigned int> writtenOnReturn;
  std::thread acquiring([&] {
    EXPECT_TRUE(Spool(0));
    writtenOnReturn = Written();
  });
  disk.WaitStarted(1);
  disk.Open(1);
  acquiring.join();
  EXPECT_EQ(writtenOnReturn, std::vector<unsigned int>{0}) << "image 0 written before Spool returned";
}

TEST_F(SpoolerDispatchTest, DestroyingDispatchAndThreadWaitsForAWriterInsideTheSpooler) {
  auto writer = std::make_unique<TSpoolerDispatchThread<Pixel>>();
  auto own = std::make_unique<TSpoolerDispatch<Pixel>>(&disk, kLength * 2, writer.get(), true, kPool);
  ASSERT_TRUE(own->Spool(0, images[0].data(), kLength));
  disk.WaitStarted(1);
  ASSERT_TRUE(own->Spool(1, images[1].data(), kLength));
  std::vector<unsigned int> writtenOnDestroyed;
  std::thread destroying([&] {
    own.reset();
    writer.reset();
    writtenOnDestroyed = Written();
  });
  disk.OpenAll();
  destroying.join();
  EXPECT_TRUE(Contains(writtenOnDestroyed, 0)) << "image 0 written before anything went away";
  // Image 1 was dropped, or written in full before anything went away.
  if (disk.Started() >= 2) {
    EXPECT_TRUE(Contains(writtenOnDestroyed, 1));
  }
}

TEST(SpoolerDispatchSlow, ASlowSpoolerGetsEveryImageInOrder) {
  KelvoUtility::TManualTimeScope manual;
  const uint64_t before = KelvoUtility::LibraryMilliseconds();
  const std::string folder = KelvoTest::UniqueDir("dispatch_slow");
  const std::string slowStem = folder + "/slow";
  TSpoolerDispatchThread<unsigned int> wideThread;
  TMultiSpooler<unsigned int> slowFiles(slowStem.c_str(), kDataFileBytes, 4, 60);
  TSlowDisk<unsigned int> slow(&slowFiles, 5000);
  slow.OpenAll();
  TSpoolerDispatch<unsigned int> wide(&slow, 16, &wideThread, true, kPool);
  std::vector<std::vector<unsigned int>> wideImages(60, std::vector<unsigned int>(4));
  for (unsigned int i = 0; i < 60; ++i) {
    wideImages[i].assign(4, i);
    ASSERT_TRUE(wide.Spool(i, wideImages[i].data(), 4));
  }
  wide.Finalise();
  std::vector<unsigned int> all(60);
  std::iota(all.begin(), all.end(), 0u);
  EXPECT_EQ(IndexedImages(slowStem), all);
  EXPECT_EQ(KelvoUtility::LibraryMilliseconds() - before, 60u * 5000u);
  std::vector<unsigned int> read(4);
  ASSERT_TRUE(wide.Retrieve(59, read.data(), 4));
  EXPECT_EQ(read, wideImages[59]);
  std::error_code error;
  std::filesystem::remove_all(folder, error);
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
