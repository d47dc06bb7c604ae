// The raw and bitmap saves of a series read a piece at a time: every image
// reaches its file as the counts were acquired, and a read failing part way
// answers its code (the raw save then leaves no file).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "KelvoTestFiles.h"
#include "SaveWriters.h"
#include "SeriesSources.h"
#include "TNimboImage.h"
#include "kelvostatus.h"

namespace {

// Images of 1024 × 1024 pixels: one image to a piece.
constexpr int kSide = 1024;
constexpr uint64_t kPixels = uint64_t{kSide} * kSide;
constexpr uint32_t kImages = 3;

class SeriesSavesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }

  const TSubImage first{1, kSide, kSide, 1, 1, 1};
  TNimboImage image{TKelvoRect(1, kSide, kSide, 1), 1, &first, static_cast<int>(kImages), false, false,
                    DataStore::PixelFloat};
  TSeriesSources sources{kPixels, kImages};
  const std::string dir = KelvoTest::UniqueDir("api_series_saves");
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

}  // namespace
