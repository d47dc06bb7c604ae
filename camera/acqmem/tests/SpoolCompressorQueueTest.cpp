// A compressed spool read back while its coded images still wait in the byte
// dispatch's queue: the dispatch answers for queued images as the spooler
// behind it will, so a reader neither misses an image nor takes a difference
// image for one coded alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "CompressedRecordGate.h"
#include "KelvoTestFiles.h"
#include "SingleSpooler.h"
#include "SlowDisk.h"
#include "SpoolCompressor.h"
#include "SpoolerDispatch.h"

namespace {

constexpr unsigned int kQueuedLength = 150;

std::vector<unsigned int> frame(unsigned int image) {
  std::mt19937 random(image + 5);
  std::vector<unsigned int> pixels(kQueuedLength);
  for (auto& p : pixels) p = 40000 + random() % 100000;
  return pixels;
}

// The coded records go to the single-file spooler in a folder of the test's
// own, behind a disk the test can stall.
class SpoolCompressorQueue : public ::testing::Test {
 protected:
  ~SpoolCompressorQueue() override {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }

  std::string folder = KelvoTest::UniqueDir("compressor_queue");
  TSingleSpooler<unsigned char, unsigned char> records{(folder + "/").c_str()};
  TSlowDisk<unsigned char> written{&records};
};

TEST_F(SpoolCompressorQueue, QueuedRecordsAreAvailableWithTheirLength) {
  TSpoolerDispatchThread<unsigned char> thread;
  {
    TSpoolerDispatch<unsigned char> dispatch(&written, TSpoolCompressor<unsigned int>::GetMaxCompressedSize(kQueuedLength),
                                             &thread, true, 50);
    TSpoolCompressor<unsigned int> compressor(&dispatch, kQueuedLength, 51);
    for (unsigned int i = 0; i < 6; ++i) {
      auto pixels = frame(i);
      ASSERT_TRUE(compressor.Spool(i, pixels.data(), kQueuedLength));
    }
    // The writer is held inside image 0; images 1 to 5 wait in the queue.
    written.WaitStarted(1);
    EXPECT_TRUE(dispatch.IsImageAvailable(4));
    EXPECT_FALSE(records.IsImageAvailable(4));
    unsigned int size = 0;
    ASSERT_TRUE(dispatch.GetImageSize(4, size));
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, TSpoolCompressor<unsigned int>::GetMaxCompressedSize(kQueuedLength));
    EXPECT_FALSE(dispatch.IsImageAvailable(6));

    // A second reader with cold caches decodes image 4 from images 0 to 3,
    // all still queued.
    TSpoolCompressor<unsigned int> reader(&dispatch, kQueuedLength, 51);
    std::vector<unsigned int> out(kQueuedLength);
    ASSERT_TRUE(reader.Retrieve(4, out.data(), kQueuedLength));
    EXPECT_EQ(out, frame(4));

    written.OpenAll();
    dispatch.Finalise();
    TSpoolCompressor<unsigned int> afterwards(&dispatch, kQueuedLength, 51);
    ASSERT_TRUE(afterwards.Retrieve(5, out.data(), kQueuedLength));
    EXPECT_EQ(out, frame(5));
  }
}

TEST_F(SpoolCompressorQueue, ImageAfterAFailedWriteIsCodedAloneAndItsOrphansAreNotWritten) {
  // Writes that fail on the writer thread: folders stand where the records
  // of images 3 and 13 would be written.
  for (unsigned int image : {3u, 13u}) ASSERT_TRUE(std::filesystem::create_directory(records.FileName(image)));
  TSpoolerDispatchThread<unsigned char> thread;
  TCompressedRecordGate gate(&written, 51);
  TSpoolerDispatch<unsigned char> dispatch(&gate, TSpoolCompressor<unsigned int>::GetMaxCompressedSize(kQueuedLength),
                                           &thread, true, 50);
  TSpoolCompressor<unsigned int> compressor(&dispatch, kQueuedLength, 51, &gate);
  // Images 0 to 7 each written before the next is coded: the failure of
  // image 3 is known when image 4 is coded.
  written.Open(8);
  for (unsigned int i = 0; i < 8; ++i) {
    auto pixels = frame(i);
    ASSERT_TRUE(compressor.Spool(i, pixels.data(), kQueuedLength));
    thread.GetListEmptyEvent()->Wait(-1);
  }
  // Images 8 to 17 coded while the writer is held at image 8: 14 and 15
  // are coded against 13 before its write fails.
  for (unsigned int i = 8; i < 18; ++i) {
    auto pixels = frame(i);
    ASSERT_TRUE(compressor.Spool(i, pixels.data(), kQueuedLength));
  }
  written.OpenAll();
  dispatch.Finalise();

  // A reader of the written records alone, as one in another process: a
  // missing predecessor means the image was coded on its own.
  TSpoolCompressor<unsigned int> reader(&records, kQueuedLength, 2);
  for (unsigned int i = 0; i < 18; ++i) {
    const bool lost = i == 3 || (i >= 13 && i <= 15);
    EXPECT_EQ(!lost, records.IsImageAvailable(i)) << "image " << i;
    if (lost) continue;
    std::vector<unsigned int> out(kQueuedLength);
    ASSERT_TRUE(reader.Retrieve(i, out.data(), kQueuedLength)) << "image " << i;
    EXPECT_EQ(out, frame(i)) << "image " << i;
  }
  unsigned int first = 0;
  ASSERT_TRUE(dispatch.GetFirstRefusal(first));
  EXPECT_EQ(first, 3u);
}

}  // namespace
