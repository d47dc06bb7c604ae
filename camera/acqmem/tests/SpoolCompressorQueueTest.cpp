// A compressed spool read back while its coded images still wait in the byte
// dispatch's queue: the dispatch answers for queued images as the spooler
// behind it will, so a reader neither misses an image nor takes a difference
// image for one coded alone.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "CompressedRecordGate.h"
#include "GateSpooler.h"
#include "SpoolCompressor.h"
#include "SpoolerDispatch.h"

namespace {

constexpr unsigned int kLength = 150;

std::vector<unsigned int> frame(unsigned int image) {
  std::mt19937 random(image + 5);
  std::vector<unsigned int> pixels(kLength);
  for (auto& p : pixels) p = 40000 + random() % 100000;
  return pixels;
}

TEST(SpoolCompressorQueue, QueuedRecordsAreAvailableWithTheirLength) {
  TEventLog log;
  TGateSpooler<unsigned char> written(log);
  TSpoolerDispatchThread<unsigned char> thread;
  {
    TSpoolerDispatch<unsigned char> dispatch(&written, TSpoolCompressor<unsigned int>::GetMaxCompressedSize(kLength),
                                             &thread, true, 50);
    TSpoolCompressor<unsigned int> compressor(&dispatch, kLength, 51);
    for (unsigned int i = 0; i < 6; ++i) {
      auto pixels = frame(i);
      ASSERT_TRUE(compressor.Spool(i, pixels.data(), kLength));
    }
    // The writer is held inside image 0; images 1 to 5 wait in the queue.
    written.WaitStarted(1);
    EXPECT_TRUE(dispatch.IsImageAvailable(4));
    EXPECT_FALSE(written.IsImageAvailable(4));
    unsigned int size = 0;
    ASSERT_TRUE(dispatch.GetImageSize(4, size));
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, TSpoolCompressor<unsigned int>::GetMaxCompressedSize(kLength));
    EXPECT_FALSE(dispatch.IsImageAvailable(6));

    // A second reader with cold caches decodes image 4 from images 0 to 3,
    // all still queued.
    TSpoolCompressor<unsigned int> reader(&dispatch, kLength, 51);
    std::vector<unsigned int> out(kLength);
    ASSERT_TRUE(reader.Retrieve(4, out.data(), kLength));
    EXPECT_EQ(out, frame(4));

    written.OpenAll();
    dispatch.Finalise();
    TSpoolCompressor<unsigned int> afterwards(&dispatch, kLength, 51);
    ASSERT_TRUE(afterwards.Retrieve(5, out.data(), kLength));
    EXPECT_EQ(out, frame(5));
  }
}

TEST(SpoolCompressorQueue, ImageAfterAFailedWriteIsCodedAloneAndItsOrphansAreNotWritten) {
  TEventLog log;
  TGateSpooler<unsigned char> written(log);
  written.mRefuse = {3, 13};  // writes that fail on the writer thread
  TSpoolerDispatchThread<unsigned char> thread;
  TCompressedRecordGate gate(&written, 51);
  TSpoolerDispatch<unsigned char> dispatch(&gate, TSpoolCompressor<unsigned int>::GetMaxCompressedSize(kLength),
                                           &thread, true, 50);
  TSpoolCompressor<unsigned int> compressor(&dispatch, kLength, 51, &gate);
  // Images 0 to 7 each written before the next is coded: the failure of
  // image 3 is known when image 4 is coded.
  written.Open(8);
  for (unsigned int i = 0; i < 8; ++i) {
    auto pixels = frame(i);
    ASSERT_TRUE(compressor.Spool(i, pixels.data(), kLength));
    thread.GetListEmptyEvent()->Wait(-1);
  }
  // Images 8 to 17 coded while the writer is held at image 8: 14 and 15
  // are coded against 13 before its write fails.
  for (unsigned int i = 8; i < 18; ++i) {
    auto pixels = frame(i);
    ASSERT_TRUE(compressor.Spool(i, pixels.data(), kLength));
  }
  written.OpenAll();
  dispatch.Finalise();

  // A reader of the written records alone, as one in another process: a
  // missing predecessor means the image was coded on its own.
  TSpoolCompressor<unsigned int> reader(&written, kLength, 2);
  for (unsigned int i = 0; i < 18; ++i) {
    const bool lost = i == 3 || (i >= 13 && i <= 15);
    EXPECT_EQ(!lost, written.IsImageAvailable(i)) << "image " << i;
    if (lost) continue;
    std::vector<unsigned int> out(kLength);
    ASSERT_TRUE(reader.Retrieve(i, out.data(), kLength)) << "image " << i;
    EXPECT_EQ(out, frame(i)) << "image " << i;
  }
  unsigned int first = 0;
  ASSERT_TRUE(dispatch.GetFirstRefusal(first));
  EXPECT_EQ(first, 3u);
}

}  // namespace
