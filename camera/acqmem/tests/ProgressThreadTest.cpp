// The ring and stores driven from a progress thread, as a transport drives
// them: images reported as they arrive, images the thread ran ahead of
// reported as missed, and a slow spooler holding the thread up without
// losing an image. Pauses go through the time seam in manual time, so the
// runs are quick and the same every time.
#include <gtest/gtest.h>

#include <vector>

#include "CircularBufferPointerAcquisitionMemoryStore.h"
#include "CircularBufferType.h"
#include "FixedAcquisitionMemoryStore.h"
#include "KelvoClock.h"
#include "RingAllocatorDouble.h"
#include "RingProgressThread.h"
#include "SpooledAcquisitionMemoryStore.h"
#include "SpoolerDoubles.h"
#include "StoreListenerDouble.h"

namespace {

constexpr unsigned int kLength = 65536;  // 16-bit: 8 slots in 1 MiB
using Progress = TRingProgressThread<unsigned short>;

std::vector<unsigned short> Pattern(unsigned int image, unsigned int repeat) {
  std::vector<unsigned short> pixels(kLength);
  for (unsigned int p = 0; p < kLength; ++p) pixels[p] = Progress::Pixel(image, repeat, p);
  return pixels;
}

TEST(ProgressThreadTest, ImagesReportedFrameByFrameAreReadFromTheRing) {
  TRingAllocatorDouble transport(1);
  TStoreListenerDouble controller;
  TCircularBufferPointerAcquisitionMemoryStore<unsigned short> store(kLength, &controller);
  TCircularBufferType<unsigned short> ring(&store, &transport, kLength, 2);
  ASSERT_EQ(ring.GetNumberImages(), 8u);
  std::vector<unsigned short*> slots;
  for (unsigned int s = 0; s < 8; ++s) slots.push_back(ring.GetImagePointer(static_cast<int>(s)));
  store.SetBufferPointers(8, slots.data());

  Progress progress(ring, 40, 1, 0);
  progress.Start();
  progress.Join();

  const auto notices = controller.Notices();
  ASSERT_EQ(notices.size(), 40u) << "every repeat of every image is told";
  for (unsigned int f = 0; f < 40; ++f) {
    EXPECT_EQ(notices[f], TStoreListenerDouble::TNotice(f / 2, f % 2)) << f;
  }
  unsigned int first = 0, last = 0;
  store.GetAvailableImages(first, last);
  EXPECT_EQ(first, 13u);
  EXPECT_EQ(last, 20u);
  std::vector<unsigned short> out(kLength);
  EXPECT_FALSE(store.GetData(11, out.data()));
  ASSERT_TRUE(store.GetData(12, out.data()));
  EXPECT_EQ(out, Pattern(12, 1));
}

TEST(ProgressThreadTest, RunningAheadOfTheRingMissesTheSameImagesEveryTime) {
  KelvoUtility::TManualTimeScope manualTime;
  const uint64_t start = KelvoUtility::LibraryMilliseconds();
  TRingAllocatorDouble transport(1);
  TStoreListenerDouble controller;
  TInternalAcquisitionMemoryStoreAllocator<unsigned short> memory(kLength, 40);
  TFixedAcquisitionMemoryStore<unsigned short> store(&memory, &controller);
  TCircularBufferType<unsigned short> ring(&store, &transport, kLength, 1);

  Progress progress(ring, 40, 20, 5);  // two reports of 20 frames, 5 ms apart
  progress.Start();
  progress.Join();

  EXPECT_EQ(KelvoUtility::LibraryMilliseconds() - start, 10u);
  EXPECT_EQ(controller.Notices().size(), 40u) << "missed images are told too";
  std::vector<unsigned short> out(kLength);
  for (unsigned int image = 0; image < 40; ++image) {
    const bool kept = (image >= 12 && image < 20) || image >= 32;
    EXPECT_EQ(store.GetData(image, out.data()), kept) << image;
    if (kept) EXPECT_EQ(out[kLength - 1], Pattern(image, 0)[kLength - 1]) << image;
  }
  unsigned int first = 0, last = 0;
  store.GetAvailableImages(first, last);
  EXPECT_EQ(last, 40u);
}

TEST(ProgressThreadTest, SlowSpoolerHoldsTheThreadUpAndLosesNothing) {
  KelvoUtility::TManualTimeScope manualTime;
  const uint64_t start = KelvoUtility::LibraryMilliseconds();
  TRingAllocatorDouble transport(1);
  TStoreListenerDouble controller;
  TMemorySpooler<unsigned short> slow("slow", 3);
  TSpooledAcquisitionMemoryStore<unsigned short> store(30, kLength, &slow, 3, &controller);
  TCircularBufferType<unsigned short> ring(&store, &transport, kLength, 3);

  Progress progress(ring, 90, 2, 0);
  progress.Start();
  progress.Join();

  EXPECT_EQ(KelvoUtility::LibraryMilliseconds() - start, 90u) << "3 ms in each of the 30 spools";
  ASSERT_EQ(slow.mSpooled.size(), 30u);
  EXPECT_EQ(slow.mFinaliseAfter, std::vector<unsigned int>{30});
  std::vector<unsigned short> out(kLength);
  for (unsigned int image : {0u, 17u, 29u}) {
    ASSERT_TRUE(store.GetData(image, out.data())) << image;
    EXPECT_EQ(out, Pattern(image, 2)) << "the spooled copy is the image's last repeat";
  }
}

}  // namespace
