// The format spoolers behind a spool dispatch: every image written on the
// writer thread while the acquiring thread queues the next, the queries
// answered on the caller's thread meanwhile, Finalise after the queue is
// written, and the control's wait for completion.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FormatSpoolTestSupport.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "SpoolerControl.h"
#include "SpoolerDispatch.h"

namespace {

// Runs each format spooler behind a dispatch with its own writer thread and checks that no image
// is lost or refused. SpoolThroughDispatch is shared by the three formats: it initialises the
// control, queues the images while it queries the spooler, waits for completion and then
// finalises. The tests afterwards look at the file size only, as the contents are checked by the
// tests of each format. The last test uses no thread and drives the wait into its time limit on a
// manual clock.
constexpr int kWidth = 32;
constexpr int kHeight = 16;
constexpr unsigned int kPixels = kWidth * kHeight;
constexpr unsigned int kImages = 40;

template <typename T>
void SpoolThroughDispatch(TSpoolerControl<T>& control) {
  ASSERT_EQ(control.Initialize(), 0u);
  TLegacySpooler<T>* spooler = control.GetSpooler();
  ASSERT_NE(spooler, nullptr);
  TSpoolerDispatchThread<T> thread;
  std::vector<std::vector<T>> images;
  // All images are made before the first is queued, so the loop below queues them without a pause.
  // The vector is declared before the dispatch and so is destroyed after it, which keeps the
  // buffers alive as long as the dispatch exists.
  for (unsigned int i = 0; i < kImages; ++i) images.push_back(FormatSpoolTest::Image<T>(i, kPixels));
  TSpoolerDispatch<T> dispatch(spooler, kPixels * sizeof(T), &thread, true, 20);
  for (unsigned int i = 0; i < kImages; ++i) {
    ASSERT_TRUE(dispatch.Spool(i, images[i].data(), kPixels));
    // Queries of the caller's thread while the writer writes.
    spooler->IsImageAvailable(i);
    spooler->GetNumberAvailable();
  }
  // Waits while the writer may still be working through the queue; Finalise comes after it,
  // because images that reach a finalised spooler are dropped.
  EXPECT_TRUE(control.WaitForCompletion());
  dispatch.Finalise();
  EXPECT_EQ(spooler->GetNumberAvailable(), kImages);
  unsigned int refused = 0;
  EXPECT_FALSE(dispatch.GetFirstRefusal(refused));
}

TEST(FormatSpoolThreads, KmfSpoolerWritesOnTheWriterThread) {
  const std::string stem = KelvoTest::UniqueDir("kmfthread") + "/t";
  TKmfSpoolerControl<unsigned short> control(stem.c_str(), kPixels, FormatSpoolTest::Keys(kWidth, kHeight, kImages),
                                             4096);
  SpoolThroughDispatch(control);
  // Pixels are stored as 4-byte floats: 40 * 512 * 4 = 81920 bytes, and the header makes the file
  // strictly larger.
  EXPECT_GT(KelvoTest::ReadFile(stem + ".kmf").size(), kImages * kPixels * 4u);
}

TEST(FormatSpoolThreads, FitsSpoolerWritesOnTheWriterThread) {
  const std::string stem = KelvoTest::UniqueDir("fitsthread") + "/t";
  TFitsSpoolerControl<unsigned int> control(stem.c_str(), 4, kPixels, FormatSpoolTest::Keys(kWidth, kHeight, kImages));
  SpoolThroughDispatch(control);
  EXPECT_GT(KelvoTest::ReadFile(stem + ".fits").size(), kImages * kPixels * 4u);
}

TEST(FormatSpoolThreads, TiffSpoolerWritesOnTheWriterThread) {
  const std::string stem = KelvoTest::UniqueDir("tiffthread") + "/t";
  TTiffSpoolerControl<unsigned int> control(stem.c_str(), kPixels, FormatSpoolTest::Keys(kWidth, kHeight, kImages),
                                            2048, true);
  SpoolThroughDispatch(control);
  // The 32-bit pixels are written as 16 bits, hence 2 bytes each.
  EXPECT_GT(KelvoTest::ReadFile(stem + ".tif").size(), kImages * kPixels * 2u);
}

TEST(FormatSpoolThreads, WaitForCompletionGivesUpWhenImagesStopComing) {
  // With the clock under manual control the stall limit passes without a real wait, and the time
  // measured below does not depend on the load of the machine.
  KelvoUtility::TManualTimeScope manual;
  const std::string stem = KelvoTest::UniqueDir("waitstall") + "/w";
  TTiffSpoolerControl<unsigned short> control(stem.c_str(), 16, FormatSpoolTest::Keys(4, 4, 5), 2048, true);
  EXPECT_FALSE(control.WaitForCompletion());  // no spooler yet
  ASSERT_EQ(control.Initialize(), 0u);
  std::vector<unsigned short> image(16, 1);
  // One image of the five announced, so completion can never be reached and only the stall limit
  // ends the wait.
  ASSERT_TRUE(control.GetSpooler()->Spool(0, image.data(), 16));
  const std::uint64_t before = KelvoUtility::LibraryMilliseconds();
  EXPECT_FALSE(control.WaitForCompletion());
  const std::uint64_t waited = KelvoUtility::LibraryMilliseconds() - before;
  EXPECT_GE(waited, TSpoolerControl<unsigned short>::kStallMilliseconds);
  EXPECT_LT(waited, TSpoolerControl<unsigned short>::kStallMilliseconds + 100);
}

}  // namespace
