// The spool compressor over a byte spooler in memory: which images are coded
// on their own, what a read decodes, and what a refusal or a damaged record
// does.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ImageCompressorDiff.h"
#include "SpoolCompressor.h"
#include "SpoolerDoubles.h"

namespace {

constexpr unsigned int kLength = 200;

// Remembers which records were read, in order.
class TRecordingByteSpooler : public TMemorySpooler<unsigned char> {
 public:
  bool Retrieve(unsigned int image, unsigned char* data, unsigned int length) override {
    mRead.push_back(image);
    return TMemorySpooler<unsigned char>::Retrieve(image, data, length);
  }
  bool Spool(unsigned int image, unsigned char* data, unsigned int length) override {
    if (image == mRefuse) return false;
    return TMemorySpooler<unsigned char>::Spool(image, data, length);
  }
  std::vector<unsigned int> mRead;
  unsigned int mRefuse = 0xFFFFFFFFu;
};

std::vector<unsigned short> frame(unsigned int image) {
  std::mt19937 random(image + 1);
  std::vector<unsigned short> pixels(kLength);
  for (auto& p : pixels) p = static_cast<unsigned short>(1000 + random() % 5000);
  return pixels;
}

class SpoolCompressorTest : public ::testing::Test {
 protected:
  void spool(std::initializer_list<unsigned int> images) {
    for (unsigned int i : images) {
      auto pixels = frame(i);
      ASSERT_TRUE(compressor.Spool(i, pixels.data(), kLength)) << i;
    }
  }
  // Whether the stored record of the image decodes on its own to the image.
  bool codedAlone(unsigned int image) {
    TImageCompressorDiff<unsigned short> coder(kLength);
    const auto& record = bytes.mImages.at(image);
    std::vector<unsigned short> out(kLength);
    return coder.Decompress(out.data(), kLength, record.data(), static_cast<unsigned int>(record.size()),
                            nullptr) &&
           out == frame(image);
  }
  bool codedAgainst(unsigned int image, unsigned int reference) {
    TImageCompressorDiff<unsigned short> coder(kLength);
    const auto& record = bytes.mImages.at(image);
    std::vector<unsigned short> out(kLength);
    const auto ref = frame(reference);
    return coder.Decompress(out.data(), kLength, record.data(), static_cast<unsigned int>(record.size()),
                            ref.data()) &&
           out == frame(image);
  }
  std::vector<unsigned short> read(TSpoolCompressor<unsigned short>& from, unsigned int image, bool& ok) {
    std::vector<unsigned short> out(kLength, 0xBEEF);
    ok = from.Retrieve(image, out.data(), kLength);
    return out;
  }

  TRecordingByteSpooler bytes;
  TSpoolCompressor<unsigned short> compressor{&bytes, kLength, 51};
};

TEST_F(SpoolCompressorTest, EveryEighthImageIsCodedAloneTheOthersAgainstTheirPredecessor) {
  spool({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (unsigned int i = 0; i < 10; ++i) {
    if (i % 8 == 0)
      EXPECT_TRUE(codedAlone(i)) << i;
    else
      EXPECT_TRUE(codedAgainst(i, i - 1)) << i;
  }
  unsigned int size = 0;
  EXPECT_TRUE(compressor.GetImageSize(123, size));
  EXPECT_EQ(size, kLength);
}

TEST_F(SpoolCompressorTest, AfterAMissedImageTheNextIsCodedAndReadAlone) {
  spool({0, 1, 2, 3, 4, 6, 7});
  EXPECT_TRUE(codedAlone(6));
  EXPECT_TRUE(codedAgainst(7, 6));
  TSpoolCompressor<unsigned short> cold(&bytes, kLength, 51);
  bool ok = false;
  EXPECT_EQ(read(cold, 6, ok), frame(6));
  EXPECT_TRUE(ok);
  EXPECT_EQ(bytes.mRead, std::vector<unsigned int>{6});
  EXPECT_FALSE(cold.Retrieve(5, std::vector<unsigned short>(kLength).data(), kLength));
}

TEST_F(SpoolCompressorTest, AColdReadDecodesBackToTheKeyAndThenUsesItsCache) {
  spool({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  TSpoolCompressor<unsigned short> cold(&bytes, kLength, 51);
  bool ok = false;
  EXPECT_EQ(read(cold, 7, ok), frame(7));
  EXPECT_TRUE(ok);
  EXPECT_EQ(bytes.mRead, (std::vector<unsigned int>{0, 1, 2, 3, 4, 5, 6, 7}));
  bytes.mRead.clear();
  EXPECT_EQ(read(cold, 8, ok), frame(8));
  EXPECT_EQ(read(cold, 9, ok), frame(9));
  EXPECT_EQ(bytes.mRead, (std::vector<unsigned int>{8, 9}));
  bytes.mRead.clear();
  // The last image spooled and the last decoded come from the caches.
  EXPECT_EQ(read(compressor, 9, ok), frame(9));
  EXPECT_EQ(read(cold, 9, ok), frame(9));
  EXPECT_TRUE(bytes.mRead.empty());
  EXPECT_FALSE(cold.Retrieve(10, std::vector<unsigned short>(kLength).data(), kLength)) << "not spooled";
}

TEST_F(SpoolCompressorTest, AResetForgetsTheCachesOfThePreviousAcquisition) {
  spool({0, 1, 2, 3});
  bool ok = false;
  read(compressor, 3, ok);
  compressor.Reset();
  EXPECT_EQ(bytes.mResets, 1);
  // The new acquisition's images 0 to 3 differ from the old ones.
  for (unsigned int i = 0; i < 4; ++i) {
    auto pixels = frame(i + 100);
    ASSERT_TRUE(compressor.Spool(i, pixels.data(), kLength));
  }
  bytes.mRead.clear();
  TSpoolCompressor<unsigned short>& same = compressor;
  EXPECT_EQ(read(same, 2, ok), frame(102));
  EXPECT_EQ(bytes.mRead, (std::vector<unsigned int>{0, 1, 2}));
}

TEST_F(SpoolCompressorTest, ARefusedImageIsNoReferenceAndIsReported) {
  bytes.mRefuse = 2;
  spool({0, 1});
  auto pixels = frame(2);
  EXPECT_FALSE(compressor.Spool(2, pixels.data(), kLength));
  spool({3, 4});
  EXPECT_TRUE(codedAlone(3));
  EXPECT_TRUE(codedAgainst(4, 3));
  unsigned int failed = 0;
  ASSERT_TRUE(compressor.GetFirstFailure(failed));
  EXPECT_EQ(failed, 2u);
  EXPECT_FALSE(compressor.Spool(5, pixels.data(), kLength - 1)) << "wrong length";
  EXPECT_FALSE(bytes.IsImageAvailable(5));
}

TEST_F(SpoolCompressorTest, ADamagedRecordFailsTheReadAndLeavesTheBufferAlone) {
  spool({0, 1, 2});
  // Image 1's first header names 40 bits; image 2 depends on it.
  bytes.mImages[1][0] = 80;
  TSpoolCompressor<unsigned short> cold(&bytes, kLength, 51);
  bool ok = true;
  EXPECT_EQ(read(cold, 2, ok), std::vector<unsigned short>(kLength, 0xBEEF));
  EXPECT_FALSE(ok);
  // A record cut short.
  bytes.mImages[0].resize(3);
  EXPECT_EQ(read(cold, 0, ok), std::vector<unsigned short>(kLength, 0xBEEF));
  EXPECT_FALSE(ok);
}

}  // namespace
