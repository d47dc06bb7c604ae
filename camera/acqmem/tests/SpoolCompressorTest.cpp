// The spool compressor over the single-file byte spooler: which images are
// coded on their own, which records a read needs (a damaged one fails it),
// what a read decodes, and what a refusal or a damaged record does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "ImageCompressorDiff.h"
#include "KelvoTestFiles.h"
#include "SingleSpooler.h"
#include "SpoolCompressor.h"

namespace {

constexpr unsigned int kLength = 200;

std::vector<unsigned short> frame(unsigned int image) {
  std::mt19937 random(image + 1);
  std::vector<unsigned short> pixels(kLength);
  for (auto& p : pixels) p = static_cast<unsigned short>(1000 + random() % 5000);
  return pixels;
}

class SpoolCompressorTest : public ::testing::Test {
 protected:
  ~SpoolCompressorTest() override {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }
  // The stored record of an image: its file.
  std::vector<unsigned char> record(unsigned int image) const {
    std::ifstream file(bytes.FileName(image), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  void writeRecord(unsigned int image, const std::vector<unsigned char>& data) const {
    std::ofstream file(bytes.FileName(image), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  // Damages the records of the images (each cut to 3 bytes), so a read
  // that needs one fails; restore puts them back. (A record whose file is
  // gone reads as a missed image, after which the next is coded alone.)
  void damage(std::initializer_list<unsigned int> images) {
    for (unsigned int i : images) {
      kept[i] = record(i);
      writeRecord(i, std::vector<unsigned char>(kept[i].begin(), kept[i].begin() + 3));
    }
  }
  void restore(std::initializer_list<unsigned int> images) {
    for (unsigned int i : images) writeRecord(i, kept.at(i));
  }
  // Whether a compressor with no cache reads the image from the record of
  // another: damaged, the read fails.
  bool needs(unsigned int image, unsigned int other) {
    damage({other});
    TSpoolCompressor<unsigned short> cold(&bytes, kLength, 51);
    std::vector<unsigned short> out(kLength);
    const bool read = cold.Retrieve(image, out.data(), kLength);
    restore({other});
    return !read;
  }

  void spool(std::initializer_list<unsigned int> images) {
    for (unsigned int i : images) {
      auto pixels = frame(i);
      ASSERT_TRUE(compressor.Spool(i, pixels.data(), kLength)) << i;
    }
  }
  // Whether the stored record of the image decodes on its own to the image.
  bool codedAlone(unsigned int image) {
    TImageCompressorDiff<unsigned short> coder(kLength);
    const auto stored = record(image);
    std::vector<unsigned short> out(kLength);
    return coder.Decompress(out.data(), kLength, stored.data(), static_cast<unsigned int>(stored.size()),
                            nullptr) &&
           out == frame(image);
  }
  bool codedAgainst(unsigned int image, unsigned int reference) {
    TImageCompressorDiff<unsigned short> coder(kLength);
    const auto stored = record(image);
    std::vector<unsigned short> out(kLength);
    const auto ref = frame(reference);
    return coder.Decompress(out.data(), kLength, stored.data(), static_cast<unsigned int>(stored.size()),
                            ref.data()) &&
           out == frame(image);
  }
  std::vector<unsigned short> read(TSpoolCompressor<unsigned short>& from, unsigned int image, bool& ok) {
    std::vector<unsigned short> out(kLength, 0xBEEF);
    ok = from.Retrieve(image, out.data(), kLength);
    return out;
  }

  std::string dir = KelvoTest::UniqueDir("spool_compressor");
  std::map<unsigned int, std::vector<unsigned char>> kept;
  TSingleSpooler<unsigned char, unsigned char> bytes{(dir + "/").c_str()};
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
  // Image 6 is read from its own record alone.
  damage({0, 1, 2, 3, 4, 7});
  TSpoolCompressor<unsigned short> cold(&bytes, kLength, 51);
  bool ok = false;
  EXPECT_EQ(read(cold, 6, ok), frame(6));
  EXPECT_TRUE(ok);
  restore({0, 1, 2, 3, 4, 7});
  EXPECT_FALSE(cold.Retrieve(5, std::vector<unsigned short>(kLength).data(), kLength));
}

TEST_F(SpoolCompressorTest, AColdReadDecodesBackToTheKeyAndThenUsesItsCache) {
  spool({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // A cold read of image 7 needs every record back to the key, image 0, and
  // no later one.
  for (unsigned int other = 0; other < 10; ++other) EXPECT_EQ(needs(7, other), other <= 7) << other;
  TSpoolCompressor<unsigned short> cold(&bytes, kLength, 51);
  bool ok = false;
  EXPECT_EQ(read(cold, 7, ok), frame(7));
  EXPECT_TRUE(ok);
  // Then images 8 and 9 need only their own records.
  damage({0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(read(cold, 8, ok), frame(8));
  EXPECT_EQ(read(cold, 9, ok), frame(9));
  // The last image spooled and the last decoded come from the caches.
  damage({8, 9});
  EXPECT_EQ(read(compressor, 9, ok), frame(9));
  EXPECT_EQ(read(cold, 9, ok), frame(9));
  restore({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_FALSE(cold.Retrieve(10, std::vector<unsigned short>(kLength).data(), kLength)) << "not spooled";
}

TEST_F(SpoolCompressorTest, AResetForgetsTheCachesOfThePreviousAcquisition) {
  spool({0, 1, 2, 3});
  bool ok = false;
  read(compressor, 3, ok);
  compressor.Reset();
  EXPECT_EQ(bytes.GetNumberAvailable(), 0u) << "the byte spooler was reset";
  // The new acquisition's images 0 to 3 differ from the old ones.
  for (unsigned int i = 0; i < 4; ++i) {
    auto pixels = frame(i + 100);
    ASSERT_TRUE(compressor.Spool(i, pixels.data(), kLength));
  }
  TSpoolCompressor<unsigned short>& same = compressor;
  // Image 2 is decoded from the new records 0 to 2, not from a cache.
  for (unsigned int other : {0u, 1u}) {
    damage({other});
    EXPECT_FALSE(same.Retrieve(2, std::vector<unsigned short>(kLength).data(), kLength)) << other;
    restore({other});
  }
  EXPECT_EQ(read(same, 2, ok), frame(102));
}

TEST_F(SpoolCompressorTest, ARefusedImageIsNoReferenceAndIsReported) {
  // Image 2's file cannot be written: a folder stands in its place.
  std::filesystem::create_directory(bytes.FileName(2));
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
  std::vector<unsigned char> damaged = record(1);
  ASSERT_FALSE(damaged.empty());
  damaged[0] = 80;
  writeRecord(1, damaged);
  TSpoolCompressor<unsigned short> cold(&bytes, kLength, 51);
  bool ok = true;
  EXPECT_EQ(read(cold, 2, ok), std::vector<unsigned short>(kLength, 0xBEEF));
  EXPECT_FALSE(ok);
  // A record cut short.
  std::vector<unsigned char> cut = record(0);
  cut.resize(3);
  writeRecord(0, cut);
  EXPECT_EQ(read(cold, 0, ok), std::vector<unsigned short>(kLength, 0xBEEF));
  EXPECT_FALSE(ok);
}

}  // namespace
