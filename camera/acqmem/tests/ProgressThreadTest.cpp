// The ring and stores driven from the transport's signal thread, as in an
// acquisition: images reported as they arrive, images the card ran ahead of
// reported as missed, and a slow spooler holding the thread up without
// losing an image. The card of slot 0 fills the ring's slots and reports;
// pauses go through the time seam in manual time, so the runs are quick and
// the same every time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CircularBufferPointerAcquisitionMemoryStore.h"
#include "CircularBufferType.h"
#include "FixedAcquisitionMemoryStore.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "KmfSpooler.h"
#include "SingleSpooler.h"
#include "SlowDisk.h"
#include "SpoolRecords.h"
#include "SpooledAcquisitionMemoryStore.h"
#include "TransportRingFixture.h"

namespace {

constexpr unsigned int kLength = 65536;  // 16-bit: 8 slots in 1 MiB

class ProgressThreadTest : public TransportRingTest {
 protected:
  // Reports of two frames, each writing the images it reached with the frame
  // count times 100 added, into a spooled store of 30 images of three
  // repeats whose spooler sits behind a disk taking 3 ms of library time
  // over each image: a disk too slow for the camera. Answers the library
  // time the reports took; check runs while the store is still up.
  template <typename TCheck>
  uint64_t ReportIntoSlowDisk(TLegacySpooler<unsigned short>* spooler, TCheck check) {
    TSlowDisk<unsigned short> slow(spooler, 3);
    slow.OpenAll();
    SetBudget(1);
    TSpooledAcquisitionMemoryStore<unsigned short> store(30, kLength, &slow, 3, Listener());
    TCircularBufferType<unsigned short> ring(&store, transport, kLength, 3);
    ReportInto(ring);
    KelvoUtility::TManualTimeScope manualTime;
    const uint64_t start = KelvoUtility::LibraryMilliseconds();
    for (unsigned int frames = 2; frames <= 90; frames += 2) Report(frames, frames * 100);
    const uint64_t took = KelvoUtility::LibraryMilliseconds() - start;
    check(store);
    return took;
  }
};

// What the card leaves in an image's slot when it writes the image in a
// report of value: every pixel value plus the image's number.
std::vector<unsigned short> Frame(unsigned int image, uint32_t value) {
  return std::vector<unsigned short>(kLength, static_cast<unsigned short>(value + image));
}

TEST_F(ProgressThreadTest, ImagesReportedFrameByFrameAreReadFromTheRing) {
  SetBudget(1);
  TCircularBufferPointerAcquisitionMemoryStore<unsigned short> store(kLength, Listener());
  TCircularBufferType<unsigned short> ring(&store, transport, kLength, 2);
  ASSERT_EQ(ring.GetNumberImages(), 8u);
  std::vector<unsigned short*> slots;
  for (unsigned int s = 0; s < 8; ++s) slots.push_back(ring.GetImagePointer(static_cast<int>(s)));
  store.SetBufferPointers(8, slots.data());

  // Each frame its own report; the second repeat of an image adds 100.
  ReportInto(ring);
  for (unsigned int f = 0; f < 40; ++f) Report(f + 1, f % 2 == 0 ? 0 : 100);

  const auto received = notices.Notices();
  ASSERT_EQ(received.size(), 40u) << "every repeat of every image is told";
  for (unsigned int f = 0; f < 40; ++f) {
    EXPECT_EQ(received[f], TControllerNotices::TNotice(f / 2, f % 2)) << f;
  }
  unsigned int first = 0, last = 0;
  store.GetAvailableImages(first, last);
  EXPECT_EQ(first, 13u);
  EXPECT_EQ(last, 20u);
  std::vector<unsigned short> out(kLength);
  EXPECT_FALSE(store.GetData(11, out.data()));
  ASSERT_TRUE(store.GetData(12, out.data()));
  EXPECT_EQ(out, Frame(12, 100));
}

TEST_F(ProgressThreadTest, RunningAheadOfTheRingMissesTheSameImagesEveryTime) {
  SetBudget(1);
  TInternalAcquisitionMemoryStoreAllocator<unsigned short> memory(kLength, 40);
  TFixedAcquisitionMemoryStore<unsigned short> store(&memory, Listener());
  TCircularBufferType<unsigned short> ring(&store, transport, kLength, 1);
  ReportInto(ring);

  KelvoUtility::TManualTimeScope manualTime;
  const uint64_t start = KelvoUtility::LibraryMilliseconds();
  // Two reports of 20 frames, 5 ms apart.
  for (unsigned int frames : {20u, 40u}) {
    KelvoUtility::SleepMilliseconds(5);
    Report(frames);
  }

  EXPECT_EQ(KelvoUtility::LibraryMilliseconds() - start, 10u);
  EXPECT_EQ(notices.Notices().size(), 40u) << "missed images are told too";
  std::vector<unsigned short> out(kLength);
  for (unsigned int image = 0; image < 40; ++image) {
    const bool kept = (image >= 12 && image < 20) || image >= 32;
    EXPECT_EQ(store.GetData(image, out.data()), kept) << image;
    if (kept) EXPECT_EQ(out[kLength - 1], Frame(image, 0)[kLength - 1]) << image;
  }
  unsigned int first = 0, last = 0;
  store.GetAvailableImages(first, last);
  EXPECT_EQ(last, 40u);
}

TEST_F(ProgressThreadTest, SlowSpoolerHoldsTheThreadUpAndLosesNothing) {
  const std::string dir = KelvoTest::UniqueDir("progress_slow_spool");
  TSingleSpooler<unsigned short, unsigned short> files((dir + "/").c_str());
  const uint64_t took = ReportIntoSlowDisk(&files, [&](TSpooledAcquisitionMemoryStore<unsigned short>& store) {
    ASSERT_EQ(files.GetNumberAvailable(), 30u);
    for (unsigned int image = 0; image < 30; ++image) EXPECT_TRUE(files.IsImageAvailable(image)) << image;
    std::vector<unsigned short> out(kLength);
    for (unsigned int image : {0u, 17u, 29u}) {
      ASSERT_TRUE(store.GetData(image, out.data())) << image;
      // The report that brought the image's third frame: frame 3 x (image + 1),
      // rounded up to a report of two.
      const unsigned int lastReport = (3 * (image + 1) + 1) / 2 * 2;
      EXPECT_EQ(out, Frame(image, lastReport * 100)) << "the spooled copy is the image's last repeat";
    }
  });
  EXPECT_EQ(took, 90u) << "3 ms in each of the 30 spools";
}

// The same series into a spooler that finishes its file on Finalise: the
// slow disk does not make the store finalise early. A finalised spooler
// takes no image more, so the images it counts are those it held when
// Finalise came.
TEST_F(ProgressThreadTest, SlowSpoolerIsFinalisedHoldingTheWholeSeries) {
  const std::string dir = KelvoTest::UniqueDir("progress_slow_format");
  TKmfSpooler<unsigned short> format((dir + "/series").c_str(), SpoolRecords::Series(kLength, 30), 64);
  ASSERT_TRUE(format.Initialize());
  const uint64_t took = ReportIntoSlowDisk(&format, [](TSpooledAcquisitionMemoryStore<unsigned short>&) {});
  EXPECT_EQ(took, 90u) << "3 ms in each of the 30 spools";
  EXPECT_TRUE(SpoolRecords::Finalised(format));
  EXPECT_EQ(format.GetNumberAvailable(), 30u);
}

}  // namespace
