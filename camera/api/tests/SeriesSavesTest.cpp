// The raw and bitmap saves of a series read a piece at a time: every image
// reaches its file as the counts were acquired, and a read failing part way
// answers its code (the raw save then leaves no file). Bitmaps of a series
// may be written on threads beside the reads: each file still holds its own
// image, and a failure stops the series where the plain order would. A TIFF
// made with a crew's help holds the bytes of one made on a single thread.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "KelvoTestFiles.h"
#include "SaveFormatWriters.h"
#include "SaveWriters.h"
#include "SeriesSources.h"
#include "TNimboImage.h"
#include "kelvostatus.h"

namespace {

// Images of 1024 × 1024 pixels: one image to a piece.
constexpr int kSide = 1024;
constexpr uint64_t kPixels = uint64_t{kSide} * kSide;
constexpr uint32_t kImages = 3;

// A scratch folder of the test's files, removed after it.
class ScratchTest : public ::testing::Test {
 protected:
  explicit ScratchTest(const std::string& name) : dir(KelvoTest::UniqueDir(name)) {}
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }

  const std::string dir;
};

class SeriesSavesTest : public ScratchTest {
 protected:
  SeriesSavesTest() : ScratchTest("api_series_saves") {}

  const TSubImage first{1, kSide, kSide, 1, 1, 1};
  TNimboImage image{TKelvoRect(1, kSide, kSide, 1), 1, &first, static_cast<int>(kImages), false, false,
                    DataStore::PixelFloat};
  TSeriesSources sources{kPixels, kImages};
};

TEST_F(SeriesSavesTest, RawHoldsEveryImageReadInPieces) {
  const std::string path = Path("series.raw");
  ASSERT_EQ(WriteRawFile(path.c_str(), sources, image, 2), STATUS_SUCCESS);
  EXPECT_EQ(sources.wholeReads, 0);
  const std::string bytes = KelvoTest::ReadFile(path);
  ASSERT_EQ(bytes.size(), kPixels * kImages * 4);
  for (uint32_t n = 1; n <= kImages; ++n)
    EXPECT_EQ(std::memcmp(bytes.data() + (n - 1) * kPixels * 4, sources.Counts(n), kPixels * 4), 0) << n;
}

TEST_F(SeriesSavesTest, ARawReadFailingPartWayAnswersItAndLeavesNoFile) {
  sources.failingImage = 2;
  const std::string path = Path("broken.raw");
  EXPECT_EQ(WriteRawFile(path.c_str(), sources, image, 2), STATUS_NO_DATA_AVAILABLE);
  EXPECT_FALSE(KelvoTest::FileExists(path));
}

TEST_F(SeriesSavesTest, ABitmapReadFailingPartWayAnswersItAfterTheImagesBeforeIt) {
  sources.failingImage = 3;
  EXPECT_EQ(WriteBmpFiles(Path("run.bmp").c_str(), sources, image, first, "", 0, 0), STATUS_NO_DATA_AVAILABLE);
  EXPECT_TRUE(KelvoTest::FileExists(Path("run000.bmp")));
  EXPECT_TRUE(KelvoTest::FileExists(Path("run001.bmp")));
  EXPECT_FALSE(KelvoTest::FileExists(Path("run002.bmp")));
}

// A series of bitmaps read an image a piece, each file made on whichever
// thread: a width that needs row padding, limits that clip both ends.
class BitmapSeriesTest : public ScratchTest {
 protected:
  BitmapSeriesTest() : ScratchTest("api_bitmap_series") {}
  static std::string Numbered(uint32_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "run%03u.bmp", k);
    return name;
  }

  static constexpr int kWidth = 1023;
  static constexpr int kHeight = 1024;
  static constexpr uint32_t kCount = 8;
  const TSubImage first{1, kHeight, kWidth, 1, 1, 1};
  TNimboImage image{TKelvoRect(1, kHeight, kWidth, 1), 1, &first, static_cast<int>(kCount), false, false,
                    DataStore::PixelFloat};
  TSeriesSources sources{uint64_t{kWidth} * kHeight, kCount};
};

TEST_F(BitmapSeriesTest, EveryFileHoldsItsOwnImageMappedOntoThePalette) {
  constexpr int32_t kLow = -200, kHigh = 60000;
  ASSERT_EQ(WriteBmpFiles(Path("run.bmp").c_str(), sources, image, first, "", kLow, kHigh), STATUS_SUCCESS);
  constexpr std::size_t kRow = (kWidth + 3) / 4 * 4;
  for (uint32_t k = 0; k < kCount; ++k) {
    const std::string bytes = KelvoTest::ReadFile(Path(Numbered(k)));
    ASSERT_EQ(bytes.size(), 1078 + kRow * kHeight) << k;
    const int32_t* counts = sources.Counts(k + 1);
    int wrong = 0;
    for (std::size_t r = 0; r < kHeight; ++r) {
      for (std::size_t x = 0; x < kRow; ++x) {
        int expected = 10;
        if (x < kWidth) {
          const int32_t v = counts[r * kWidth + x];
          expected = v < kLow ? 10 : v > kHigh ? 245 : 28 + static_cast<int>((double(v) - kLow) * 200.0 / (double(kHigh) - kLow + 1));
        }
        wrong += static_cast<uint8_t>(bytes[1078 + r * kRow + x]) != expected;
      }
    }
    EXPECT_EQ(wrong, 0) << k;
  }
}

TEST_F(BitmapSeriesTest, AReadFailingPartWayLeavesTheFilesBeforeItAndNoneAfter) {
  sources.failingImage = 6;
  EXPECT_EQ(WriteBmpFiles(Path("run.bmp").c_str(), sources, image, first, "", 0, 0), STATUS_NO_DATA_AVAILABLE);
  for (uint32_t k = 0; k < kCount; ++k) EXPECT_EQ(KelvoTest::FileExists(Path(Numbered(k))), k < 5) << k;
  // Nothing is read past the failed image.
  ASSERT_FALSE(sources.pieces.empty());
  EXPECT_EQ(sources.pieces.back().first, 6u);
}

TEST_F(BitmapSeriesTest, AFileThatCannotBeMadeFailsTheSaveAfterTheFilesBeforeIt) {
  // A folder where the fourth file would go.
  std::filesystem::create_directories(Path(Numbered(3)));
  EXPECT_EQ(WriteBmpFiles(Path("run.bmp").c_str(), sources, image, first, "", 0, 0), STATUS_PARAM1_INVALID);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_TRUE(KelvoTest::FileExists(Path(Numbered(k)))) << k;
}

// The process held to one core while it lives: no crew is started.
class TOneCore {
 public:
  TOneCore() {
    CPU_ZERO(&mBefore);
    mHeld = ::sched_getaffinity(0, sizeof mBefore, &mBefore) == 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &mBefore)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    mHeld = mHeld && ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~TOneCore() {
    if (mHeld) ::sched_setaffinity(0, sizeof mBefore, &mBefore);
  }
  bool Held() const { return mHeld; }

 private:
  cpu_set_t mBefore;
  bool mHeld = false;
};

TEST_F(BitmapSeriesTest, ATiffMadeWithACrewHoldsTheBytesOfOneMadeAlone) {
  const auto save = [&](const std::string& name) {
    TNimboImage header(TKelvoRect(1, kHeight, kWidth, 1), 1, &first, static_cast<int>(kCount), false, false,
                       DataStore::PixelFloat);
    header.SetReadPattern(4);
    header.SetMode(3);
    header.SetTime(1700000000);  // both files carry the same date
    EXPECT_EQ(WriteTiffFile(Path(name).c_str(), "", sources, header, 0, 1, 0), STATUS_SUCCESS) << name;
    return KelvoTest::ReadFile(Path(name));
  };
  const std::string shared = save("shared.tif");
  std::string alone;
  {
    const TOneCore one;
    ASSERT_TRUE(one.Held());
    alone = save("alone.tif");
  }
  ASSERT_GT(alone.size(), uint64_t{kWidth} * kHeight * 2 * kCount);
  EXPECT_TRUE(shared == alone);
}

}  // namespace
