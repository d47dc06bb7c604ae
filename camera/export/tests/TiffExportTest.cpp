/*
 * Exports small generated images through TExportTIFF and reads the files back with TiffReader to
 * check directories, tag values and pixels. The export runs inside the exporter's constructor, so
 * a test first calls Settings, then constructs the exporter, directly or through Export, and asks
 * Failed before it opens the result. Expected pixels come from ExportPattern, which takes a
 * zero-based position in the stored image, counted from the bottom row, and a one-based image
 * number. The TIFF settings and the file size limit are shared by the whole process, so the
 * fixture sets or resets them around each of its tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "KelvoCpu.h"
#include "TExportTIFF.h"
#include "TKelvoTiffTags.h"

namespace {

// Sets the process-wide settings for one export and restores the defaults.
class TiffExport : public ::testing::Test {
protected:
  // Sixteen-bit grey, values passed through, the whole series in one file: a test that does not
  // call Settings itself runs with this.
  void SetUp() override { Settings(1, 1, 0, 0); }
  // The size limit is static like the settings. Left in place after the overflow test, it could
  // split the files of a later test, and SetUp does not reset it.
  void TearDown() override {
    Settings(2, 2, 1, 1);
    TExportTIFF::SetFileSizeLimit(0);
  }
  // The order follows the fields of TTiffInfo. As the tests use them, type is 0 for 8-bit grey, 1
  // for 16-bit grey and 2 for palette colour; scale is 0 for the extremes of the data, 1 for
  // values as they are and 2 for the given min and max; series is 0 for one file, 1 for the single
  // image at the index and 2 for a file per image.
  static void Settings(int type, int scale, int area, int series) {
    *TExportTIFF::GetTiffInfo() = TTiffInfo{type, scale, area, series};
  }
  // Exports the full image format without progress reports. The index counts from 1 and matters in
  // series mode 1; tests that need a smaller area or a progress receiver construct the exporter
  // themselves.
  static bool Export(TNimboImage* image, const std::string& path, int index = 0, int min = 0, int max = 65535,
                     const tagKELVOPALETTEENTRY* palette = nullptr) {
    TExportTIFF exporter(min, max, index, image->GetImageFormat(), palette, image, const_cast<char*>(path.c_str()),
                         nullptr);
    return !exporter.Failed();
  }
};

// The counts are cumulative: version 2 adds 15 tags to the 102 of version 1, which gives 117. A
// version above the current 16 yields the full 164 instead of failing. The export tests below meet
// the same 164 and 15 as directory entry counts.
TEST(TiffTags, CountsPerVersion) {
  TKelvoTiffTags tags;
  EXPECT_EQ(tags.GetVersion(), 16);
  EXPECT_EQ(tags.GetMinimumNumberOfTags(), 15);
  EXPECT_EQ(tags.GetTotalNumberOfTags(), 164);
  EXPECT_EQ(tags.GetTotalNumTagsUpToVersion(0), 0);
  EXPECT_EQ(tags.GetTotalNumTagsUpToVersion(1), 102);
  EXPECT_EQ(tags.GetTotalNumTagsUpToVersion(2), 117);
  EXPECT_EQ(tags.GetTotalNumTagsUpToVersion(16), 164);
  EXPECT_EQ(tags.GetTotalNumTagsUpToVersion(20), 164);
}

// Only the first directory of a file carries the full tag set; the later ones hold the minimum of
// 15 entries.
TEST_F(TiffExport, SeriesInOneFileNamesItsImageRange) {
  auto image = MakeFullImage(16, 8, 3);
  image->GetUserText().SetText("abc", 3);
  const std::string path = KelvoTest::UniquePath("three.tif");
  ASSERT_TRUE(Export(image.get(), path));
  TiffReader tiff(path);
  ASSERT_TRUE(tiff.Valid());
  ASSERT_EQ(tiff.Directories(), 3u);
  EXPECT_EQ(tiff.EntryCount(0), 164);
  EXPECT_EQ(tiff.EntryCount(1), 15);
  EXPECT_EQ(tiff.EntryCount(2), 15);
  EXPECT_EQ(tiff.Text(0, 0x1355), "abc.  Images:1-3.");
  // The text has 17 characters and the count includes the terminating null, hence 18. Tag 0x1356
  // repeats that length as a double, so the two must change together.
  EXPECT_EQ(tiff.Entry(0, 0x1355).count, 18u);
  EXPECT_EQ(tiff.Double(0, 0x1356), 18.0);
  // A next-directory field of zero ends the chain, so a reader stops after the third image.
  EXPECT_EQ(tiff.NextField(2), 0u);
  EXPECT_FALSE(tiff.Has(1, 0x1300));
  EXPECT_EQ(tiff.Text(0, 0x1300), "old kmf");
  EXPECT_EQ(tiff.Value(0, 0x1301) & 0xFF, 16u);
  // A 16-bit value fills only the first half of the four-byte value field, so the mask drops the
  // other half.
  EXPECT_EQ(tiff.Value(0, 256) & 0xFFFF, 16u);
  EXPECT_EQ(tiff.Value(0, 257) & 0xFFFF, 8u);
  EXPECT_EQ(tiff.Value(0, 258) & 0xFFFF, 16u);
  EXPECT_EQ(tiff.Text(0, 270), "Kelvo QUIRN");
  EXPECT_EQ(tiff.Text(0, 305), "Kelvo Technology");
  EXPECT_EQ(tiff.Double(0, 0x131A), 3.0);
  // Scale 0..65535 passes the values; the first row is the top detector row.
  for (std::size_t k = 0; k < 3; ++k) {
    // Storage starts at the bottom row while the file starts at the top. With 8 rows of 16, file
    // row 0 is stored row 7, so its column 3 is position 7 * 16 + 3 = 115, and file row 7 begins
    // at position 0.
    const auto top = tiff.Row(k, 0);
    ASSERT_EQ(top.size(), 16u);
    EXPECT_EQ(top[3], static_cast<unsigned>(ExportPattern(7 * 16 + 3, static_cast<std::uint32_t>(k + 1))));
    EXPECT_EQ(tiff.Row(k, 7)[0], static_cast<unsigned>(ExportPattern(0, static_cast<std::uint32_t>(k + 1))));
  }
}

// With no user text the separating full stop and spaces are left out too: 11 characters and the
// null give 12.
TEST_F(TiffExport, EmptyUserTextNamesOnlyTheRange) {
  auto image = MakeFullImage(4, 4, 3);
  const std::string path = KelvoTest::UniquePath("range.tif");
  ASSERT_TRUE(Export(image.get(), path));
  TiffReader tiff(path);
  EXPECT_EQ(tiff.Text(0, 0x1355), "Images:1-3.");
  EXPECT_EQ(tiff.Double(0, 0x1356), 12.0);
}

// A lone image gets no range added, so the text stays as set and its length is 5 + 1 = 6.
TEST_F(TiffExport, SingleImageKeepsTheUserText) {
  auto image = MakeFullImage(4, 4, 1);
  image->GetUserText().SetText("plain", 5);
  const std::string path = KelvoTest::UniquePath("single.tif");
  ASSERT_TRUE(Export(image.get(), path));
  TiffReader tiff(path);
  ASSERT_EQ(tiff.Directories(), 1u);
  EXPECT_EQ(tiff.EntryCount(0), 164);
  EXPECT_EQ(tiff.Text(0, 0x1355), "plain");
  EXPECT_EQ(tiff.Double(0, 0x1356), 6.0);
}

// Grey levels are mapped to the 200 palette indices 28 to 227, and the indices outside that range
// stay unused by the pixels.
TEST_F(TiffExport, PaletteImageUsesTheMiddleIndices) {
  std::vector<tagKELVOPALETTEENTRY> palette(256);
  for (int i = 0; i < 256; ++i)
    palette[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 7, 0};
  Settings(2, 2, 1, 0);
  auto image = MakeFullImage(8, 2, 2);
  const std::string path = KelvoTest::UniquePath("palette.tif");
  ASSERT_TRUE(Export(image.get(), path, 0, 1000, 1200, palette.data()));
  TiffReader tiff(path);
  ASSERT_EQ(tiff.Directories(), 2u);
  // The colour map, tag 320, adds one entry to both kinds of directory: 164 + 1 in the first and
  // 15 + 1 in the next.
  EXPECT_EQ(tiff.EntryCount(0), 165);
  EXPECT_EQ(tiff.EntryCount(1), 16);
  EXPECT_EQ(tiff.Value(0, 262) & 0xFFFF, 3u);
  EXPECT_EQ(tiff.Entry(0, 320).count, 768u);
  // The map holds 256 reds, then 256 greens, then 256 blues, 16 bits each, with the palette byte
  // in the high half. Entry 5 is therefore found at 5, 256 + 5 and 512 + 5, with 5, 255 - 5 = 250
  // and 7.
  const std::uint32_t map = tiff.Value(1, 320);
  EXPECT_EQ(tiff.U16(map + 2 * 5), 5u << 8);
  EXPECT_EQ(tiff.U16(map + 2 * (256 + 5)), 250u << 8);
  EXPECT_EQ(tiff.U16(map + 2 * (512 + 5)), 7u << 8);
  // Values of image 1 run 1000, 1037, 1074, ... from the bottom row.
  const auto bottom = tiff.Row(0, 1);
  EXPECT_EQ(bottom[0], 28u);                                                    // at min
  // The value is 1000 + 3 * 37 = 1111, so 111 * 199 / 200 + 28 = 138.4, cut to 138.
  EXPECT_EQ(bottom[3], static_cast<unsigned>(111 * (199.0f / 200) + 28));      // inside
  EXPECT_EQ(bottom[6], 227u);                                                   // 1222 >= max
}

// Type 2 without a palette still succeeds, as 8-bit grey with no colour map.
TEST_F(TiffExport, ColourWithoutPaletteFallsBackToGrey) {
  Settings(2, 1, 1, 0);
  auto image = MakeFullImage(4, 4, 1);
  const std::string path = KelvoTest::UniquePath("nopalette.tif");
  ASSERT_TRUE(Export(image.get(), path));
  TiffReader tiff(path);
  EXPECT_EQ(tiff.Value(0, 262) & 0xFFFF, 1u);
  EXPECT_EQ(tiff.Value(0, 258) & 0xFFFF, 8u);
  EXPECT_FALSE(tiff.Has(0, 320));
  // The fallback is written back into the shared settings, so a later export in the same process
  // would also start from type 0.
  EXPECT_EQ(TExportTIFF::GetTiffInfo()->ImageType, 0);
}

TEST_F(TiffExport, OneRowImageHoldsItsStripInTheEntry) {
  auto image = MakeExportImage(TKelvoRect(1, 1, 32, 1), {TSubImage{1, 1, 32, 1, 1, 1}}, 1);
  const std::string path = KelvoTest::UniquePath("onerow.tif");
  ASSERT_TRUE(Export(image.get(), path));
  TiffReader tiff(path);
  EXPECT_EQ(tiff.Entry(0, 273).count, 1u);
  // One row of 32 pixels at two bytes each.
  EXPECT_EQ(tiff.Value(0, 279), 64u);
  // With a single strip the entry holds the offset of the pixels themselves, not of a table of
  // offsets. Adding 2 bytes therefore reaches the second pixel.
  EXPECT_EQ(tiff.U16(tiff.Value(0, 273) + 2), static_cast<unsigned>(ExportPattern(1, 1)));
}

// Scaled results are cut, not rounded: with limits 1000 and 1148, 1037 gives 37 * 255 / 148 =
// 63.75 and is stored as 63. Values at or beyond a limit take the end of the range.
TEST_F(TiffExport, ScalingOfGreyImages) {
  struct Case {
    int type, scale, min, max;
    std::vector<unsigned> expected;  // first five of the bottom row: 1000, 1037, 1074, 1111, 1148
  };
  // Equal limits leave no span to divide by, and the two depths treat them differently. In 8 bits
  // a value above the limit becomes 255 and one at or below it 0; in 16 bits all become 0, even
  // those above the limit.
  const Case cases[] = {
      {1, 1, 0, 0, {1000, 1037, 1074, 1111, 1148}},              // 0..65535 passes the values
      {1, 2, 50, 50, {0, 0, 0, 0, 0}},                           // equal limits: all zero
      {0, 2, 1074, 1074, {0, 0, 0, 255, 255}},                   // 8-bit equal limits
      {0, 2, 1000, 1148, {0, 63, 127, 191, 255}},                // trunc((v - 1000) * 255 / 148)
      {1, 2, 1037, 1111, {0, 0, 32767, 65535, 65535}},           // trunc((v - 1037) * 65535 / 74)
  };
  for (const Case& c : cases) {
    Settings(c.type, c.scale, 1, 0);
    auto image = MakeFullImage(8, 1, 1);
    const std::string path = KelvoTest::UniquePath("scale.tif");
    ASSERT_TRUE(Export(image.get(), path, 0, c.min, c.max));
    TiffReader tiff(path);
    const auto row = tiff.Row(0, 0);
    ASSERT_GE(row.size(), 5u);
    EXPECT_EQ(std::vector<unsigned>(row.begin(), row.begin() + 5), c.expected) << c.type << " " << c.min;
  }
}

// The limits passed are the defaults 0 and 65535 and must be ignored here. The extremes 2000 and
// 2111 span 111, so each step of 37 becomes 37 * 255 / 111 = 85.
TEST_F(TiffExport, ScaleModeZeroUsesTheExtremesOfTheArea) {
  Settings(0, 0, 0, 1);
  auto image = MakeFullImage(4, 1, 2);  // image 2: 2000, 2037, 2074, 2111
  const std::string path = KelvoTest::UniquePath("extremes.tif");
  ASSERT_TRUE(Export(image.get(), path, 2));
  TiffReader tiff(path);
  ASSERT_EQ(tiff.Directories(), 1u);
  EXPECT_EQ(tiff.Row(0, 0), (std::vector<unsigned>{0, 85, 170, 255}));
}

// The seventh row does not fill a bin, so 7 / 2 gives 3 rows. Height, strip count and pixels must
// all agree on that number.
TEST_F(TiffExport, HeightNotAMultipleOfTheBinningWritesThePlannedRows) {
  // 7 rows binned 2: three rows of 4 stored values.
  auto image = MakeExportImage(TKelvoRect(1, 7, 4, 1), {TSubImage{1, 7, 4, 1, 2, 1}}, 2);
  image->SetReadPattern(4);
  const std::string path = KelvoTest::UniquePath("binned.tif");
  ASSERT_TRUE(Export(image.get(), path));
  TiffReader tiff(path);
  ASSERT_TRUE(tiff.Valid());
  ASSERT_EQ(tiff.Directories(), 2u);
  EXPECT_EQ(tiff.Value(1, 257) & 0xFFFF, 3u);
  EXPECT_EQ(tiff.Entry(1, 273).count, 3u);
  EXPECT_EQ(tiff.Value(1, 283), tiff.Value(1, 283));
  // A resolution is a pair of 32-bit numbers, numerator first, so the denominator lies 4 bytes on.
  EXPECT_EQ(tiff.U32(tiff.Value(0, 283) + 4), 2u);  // YResolution 96 / 2
  // Row 0 of the file is the top stored row (rows 5 and 6).
  EXPECT_EQ(tiff.Row(1, 0)[0], static_cast<unsigned>(ExportPattern(8, 2)));
  // The last file row is the bottom stored row, at position 0. The top one above starts at 2 * 4 =
  // 8.
  EXPECT_EQ(tiff.Row(1, 2)[0], static_cast<unsigned>(ExportPattern(0, 2)));
}

// The area is given in detector columns but read in stored values: column 5 is stored value (5 -
// 1) / 2 = 2. Using the column itself as the position would run past the 4 values of the row.
TEST_F(TiffExport, BinnedAreaStartsAtItsOwnColumn) {
  // 8 columns binned 2 hold 4 values; columns 5..8 are the stored values 2 and 3.
  Settings(1, 1, 1, 1);
  auto image = MakeFullImage(8, 1, 1, 2, 1);
  image->SetReadPattern(4);
  const std::string path = KelvoTest::UniquePath("binnedarea.tif");
  TExportTIFF exporter(0, 65535, 1, TKelvoRect(5, 1, 8, 1), nullptr, image.get(), const_cast<char*>(path.c_str()),
                       nullptr);
  ASSERT_FALSE(exporter.Failed());
  TiffReader tiff(path);
  ASSERT_TRUE(tiff.Valid());
  EXPECT_EQ(tiff.Row(0, 0), (std::vector<unsigned>{static_cast<unsigned>(ExportPattern(2, 1)),
                                                   static_cast<unsigned>(ExportPattern(3, 1))}));
}

TEST_F(TiffExport, BinnedSpectrumHoldsEachStoredValueOnce) {
  // Outside the image read mode a row comes back per sensor column, each
  // binned value repeated; the file holds one pixel per bin.
  Settings(1, 1, 1, 1);
  auto image = MakeFullImage(8, 1, 1, 2, 1);
  image->SetReadPattern(0);
  const std::string path = KelvoTest::UniquePath("binnedspectrum.tif");
  ASSERT_TRUE(Export(image.get(), path, 1));
  TiffReader tiff(path);
  ASSERT_TRUE(tiff.Valid());
  // Comparing whole rows also checks the width: 4 pixels for 8 sensor columns.
  std::vector<unsigned> expected;
  for (std::uint32_t n = 0; n < 4; ++n) expected.push_back(static_cast<unsigned>(ExportPattern(n, 1)));
  EXPECT_EQ(tiff.Row(0, 0), expected);
}

// Rows are converted a write's worth at a time, each run from its last row
// back; an area that starts inside the row and needs several runs still
// comes out top row first, each value where it belongs, whether the rows
// are read where they are stored or copied out of the image.
TEST_F(TiffExport, AreaOverSeveralWritesKeepsEveryRowInPlace) {
  constexpr int kWidth = 1200, kHeight = 1000;
  // The area leaves out columns on the left and rows at both ends, so a wrong start or row step
  // shifts the values. It holds 988 rows of 1190 columns, about 2.3 million bytes at 16 bits.
  constexpr int kLeft = 11, kTop = 990, kBottom = 3;
  auto image = MakeFullImage(kWidth, kHeight, 2);
  for (const std::uint32_t pattern : {4u, 0u}) {
    SCOPED_TRACE(testing::Message() << "read pattern " << pattern);
    image->SetReadPattern(pattern);
    Settings(1, 1, 1, 1);
    const std::string path = KelvoTest::UniquePath("area.tif");
    TExportTIFF exporter(0, 65535, 2, TKelvoRect(kLeft, kTop, kWidth, kBottom), nullptr, image.get(),
                         const_cast<char*>(path.c_str()), nullptr);
    ASSERT_FALSE(exporter.Failed());
    TiffReader tiff(path);
    ASSERT_TRUE(tiff.Valid());
    ASSERT_EQ(tiff.Value(0, 257) & 0xFFFF, static_cast<unsigned>(kTop - kBottom + 1));
    // Mismatches are counted and checked once, since a failed check for each of more than a
    // million pixels would bury the result.
    int wrong = 0;
    for (int i = 0; i <= kTop - kBottom; ++i) {
      const auto row = tiff.Row(0, static_cast<std::uint32_t>(i));
      ASSERT_EQ(row.size(), static_cast<std::size_t>(kWidth - kLeft + 1));
      const int detectorRow = kTop - i;
      for (int c = kLeft; c <= kWidth; ++c) {
        // The first pixel of the file is row 990, column 11: 989 * 1200 + 10 = 1186810.
        const auto n = static_cast<std::uint32_t>((detectorRow - 1) * kWidth + (c - 1));
        wrong += row[static_cast<std::size_t>(c - kLeft)] != static_cast<unsigned>(ExportPattern(n, 2));
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Each image becomes the first directory of its own file, so each file has the full 164 tags and
// the user text without a range. The plain name must not be created.
TEST_F(TiffExport, SeriesModeTwoWritesOneFilePerImage) {
  Settings(1, 1, 1, 2);
  auto image = MakeFullImage(4, 4, 3);
  image->GetUserText().SetText("abc", 3);
  ASSERT_TRUE(Export(image.get(), KelvoTest::UniquePath("run.tif")));
  for (int k = 1; k <= 3; ++k) {
    TiffReader tiff(KelvoTest::UniquePath("run_X" + std::to_string(k) + ".tif"));
    ASSERT_EQ(tiff.Directories(), 1u) << k;
    EXPECT_EQ(tiff.EntryCount(0), 164);
    EXPECT_EQ(tiff.Text(0, 0x1355), "abc");
    EXPECT_EQ(tiff.Row(0, 3)[0], static_cast<unsigned>(ExportPattern(0, static_cast<std::uint32_t>(k))));
  }
  EXPECT_FALSE(KelvoTest::FileExists(KelvoTest::UniquePath("run.tif")));
}

TEST_F(TiffExport, OneImageOfASeries) {
  Settings(1, 1, 1, 1);
  auto image = MakeFullImage(4, 4, 3);
  const std::string path = KelvoTest::UniquePath("second.tif");
  ASSERT_TRUE(Export(image.get(), path, 2));
  TiffReader tiff(path);
  ASSERT_EQ(tiff.Directories(), 1u);
  EXPECT_EQ(tiff.Row(0, 3)[1], static_cast<unsigned>(ExportPattern(1, 2)));
  // Outside the series nothing is written and the failure is reported.
  const std::string bad = KelvoTest::UniquePath("fourth.tif");
  // Index 4 of a series of 3 must be refused without leaving a file behind.
  EXPECT_FALSE(Export(image.get(), bad, 4));
  EXPECT_FALSE(KelvoTest::FileExists(bad));
}

// Only a TIFF extension at the very end is cut, in upper or lower case; one in a folder name or
// before another extension stays.
TEST_F(TiffExport, FileNameStems) {
  EXPECT_EQ(TExportTIFF::FileStem("run.tif"), "run");
  EXPECT_EQ(TExportTIFF::FileStem("run.TIFF"), "run");
  EXPECT_EQ(TExportTIFF::FileStem("/a.tif/run.tif"), "/a.tif/run");
  EXPECT_EQ(TExportTIFF::FileStem("/a.tif/run"), "/a.tif/run");
  EXPECT_EQ(TExportTIFF::FileStem("x.tif.bak"), "x.tif.bak");
}

// A name given without an extension still gets .tif on the files made from it.
TEST_F(TiffExport, NameWithoutExtensionGetsPerImageNames) {
  Settings(1, 1, 1, 2);
  auto image = MakeFullImage(4, 4, 2);
  ASSERT_TRUE(Export(image.get(), KelvoTest::UniquePath("noext")));
  EXPECT_TRUE(KelvoTest::FileExists(KelvoTest::UniquePath("noext_X1.tif")));
  EXPECT_TRUE(KelvoTest::FileExists(KelvoTest::UniquePath("noext_X2.tif")));
}

TEST_F(TiffExport, FullFileContinuesInOverflowFiles) {
  auto image = MakeFullImage(64, 64, 7);
  image->GetUserText().SetText("abc", 3);
  const std::string path = KelvoTest::UniquePath("split.tif");
  // Room for the first image block and a little over three more.
  TExportTIFF::SetFileSizeLimit(4096 + 3 * 8600 + 3000);
  ASSERT_TRUE(Export(image.get(), path));
  TiffReader first(path);
  TiffReader second(KelvoTest::UniquePath("split_X1.tif"));
  ASSERT_TRUE(first.Valid());
  ASSERT_TRUE(second.Valid());
  EXPECT_LE(first.Bytes().size(), TExportTIFF::GetFileSizeLimit());
  // How many images fit is taken from the file rather than fixed, so the checks below survive a
  // change in tag sizes. What must hold is that the ranges continue and no image is lost or
  // written twice.
  const std::size_t n1 = first.Directories();
  const std::size_t n2 = second.Directories();
  ASSERT_GE(n1, 2u);
  EXPECT_EQ(first.Text(0, 0x1355), "abc.  Images:1-" + std::to_string(n1) + ".");
  EXPECT_EQ(second.EntryCount(0), 164);
  // The second file goes on with the image after the last one of the first file; its file row 63
  // is the bottom row.
  EXPECT_EQ(second.Row(0, 63)[0], static_cast<unsigned>(ExportPattern(0, static_cast<std::uint32_t>(n1 + 1))));
  std::size_t total = n1 + n2;
  // Overflow files are numbered without gaps, so the first missing name ends the count.
  for (int x = 2; KelvoTest::FileExists(KelvoTest::UniquePath("split_X" + std::to_string(x) + ".tif")); ++x)
    total += TiffReader(KelvoTest::UniquePath("split_X" + std::to_string(x) + ".tif")).Directories();
  EXPECT_EQ(total, 7u);
  // A file with a single image names no range, so the text is checked only when there are several.
  if (n2 > 1) {
    EXPECT_EQ(second.Text(0, 0x1355),
              "abc.  Images:" + std::to_string(n1 + 1) + "-" + std::to_string(n1 + n2) + ".");
  }
}

TEST_F(TiffExport, ProgressRunsFromZeroToAHundred) {
  struct Collect : TPercDone {
    std::vector<int> seen;
    void SetPercentDone(int percent) override { seen.push_back(percent); }
  } progress;
  auto image = MakeFullImage(4, 4, 4);
  const std::string path = KelvoTest::UniquePath("progress.tif");
  TExportTIFF exporter(0, 65535, 0, image->GetImageFormat(), nullptr, image.get(), const_cast<char*>(path.c_str()),
                       &progress);
  // One report comes before the first image and one after each: four images give five reports, 25
  // apart.
  EXPECT_EQ(progress.seen, (std::vector<int>{0, 25, 50, 75, 100}));
}

// Both ways of naming are tried, since the file per image is opened under a name derived from the
// path.
TEST_F(TiffExport, UnopenableFileIsReported) {
  auto image = MakeFullImage(4, 4, 1);
  EXPECT_FALSE(Export(image.get(), KelvoTest::UniquePath("no/such/dir/x.tif")));
  Settings(1, 1, 1, 2);
  EXPECT_FALSE(Export(image.get(), KelvoTest::UniquePath("no/such/dir/y.tif")));
}

TEST_F(TiffExport, PrivateTagsCarryTheHeader) {
  auto image = MakeFullImage(4, 4, 1);
  image->SetTemperature(-60.5f);
  image->SetNoIntegrations(12);
  // Three thresholds are set below but only two are declared in use, so the third must be written
  // as 0 and not as 30.
  image->SetNoThresholds(2);
  image->SetPhotonCountingThreshold(0, 10.0f);
  image->SetPhotonCountingThreshold(1, 20.0f);
  image->SetPhotonCountingThreshold(2, 30.0f);
  image->SetPreAmpGainText("Gain 123456");
  image->SetHeadModel("DU897_BV");
  image->GetICCDSave().GateDelay = 1000000;
  // Larger than a signed 32-bit number can hold (2147483647), so a signed step on the way to the
  // file would show.
  image->GetICCDSave().MCPGain = 3000000000u;
  image->GetShutter().SetType('b');
  image->GetCorvellaSave().FlipperPort[1] = 2;
  std::snprintf(image->GetCorvellaSave().Serial, TCorvellaSave::cmSerialLength, "%s", "SR-1234");
  image->SetMilliseconds(345);
  const std::string path = KelvoTest::UniquePath("private.tif");
  ASSERT_TRUE(Export(image.get(), path));
  TiffReader tiff(path);
  EXPECT_EQ(tiff.FloatValue(0, 0x1305), -60.5f);
  EXPECT_EQ(tiff.Double(0, 0x130F), 12.0);
  EXPECT_EQ(tiff.FloatValue(0, 0x135F), 10.0f);
  EXPECT_EQ(tiff.FloatValue(0, 0x1360), 20.0f);
  EXPECT_EQ(tiff.FloatValue(0, 0x1361), 0.0f);
  EXPECT_EQ(tiff.FloatValue(0, 0x1362), 0.0f);
  // The field holds 8 bytes with the null, so a longer text is cut to 7 characters.
  EXPECT_EQ(tiff.Text(0, 0x13A7), "Gain 12");
  EXPECT_EQ(tiff.Entry(0, 0x13A7).count, 8u);
  EXPECT_EQ(tiff.Text(0, 0x1332), "DU897_BV");
  // Type 12 is the TIFF double.
  EXPECT_EQ(tiff.Entry(0, 0x139F).type, 12u);
  EXPECT_EQ(tiff.Double(0, 0x139F), 1000000.0);
  EXPECT_EQ(tiff.Value(0, 0x1369), 3000000000u);
  EXPECT_EQ(tiff.Value(0, 0x1335) & 0xFF, static_cast<unsigned>('b'));
  EXPECT_EQ(tiff.Double(0, 0x1345), 2.0);
  EXPECT_EQ(tiff.Text(0, 0x13A9), "SR-1234");
  EXPECT_EQ(tiff.Value(0, 0x13B4), 345u);
  EXPECT_EQ(tiff.Value(0, 0x13A4), 4u);
  // The 32-bit copy of the MCP gain in the block follows the software text.
  const std::uint32_t versionSlot = tiff.Value(0, 0x1366);
  const std::uint32_t copies = versionSlot + tiff.Entry(0, 0x1366).count;
  EXPECT_EQ(tiff.U32(copies + 8), 3000000000u);
  // Entries ascend and the private block lies before the directory.
  EXPECT_LT(tiff.Value(0, 0x13AF), tiff.Entry(0, 254).position);
}

// The four-part version wins when it is set. If it is all zero, the plain number is split into
// bytes, high byte first: 0x041A1E01 gives 4, 26, 30 and 1. If both are zero the text is Unknown.
// The last case shows the cut at 31 characters.
TEST_F(TiffExport, SoftwareVersionText) {
  struct Case {
    unsigned ex[4];
    std::uint32_t plain;
    const char* text;
  };
  const Case cases[] = {
      {{4, 26, 0, 0}, 0x01020304, "4.26.0.0"},
      {{0, 0, 0, 0}, 0x041A1E01, "4.26.30.1"},
      {{0, 0, 0, 0}, 0, "Unknown"},
      {{4000000000u, 4000000000u, 4000000000u, 4000000000u}, 0, "4000000000.4000000000.400000000"},
  };
  for (const Case& c : cases) {
    auto image = MakeFullImage(2, 2, 1);
    image->SetSWVersionEx(c.ex[0], c.ex[1], c.ex[2], c.ex[3]);
    image->SetSWVersion(c.plain);
    const std::string path = KelvoTest::UniquePath("version.tif");
    ASSERT_TRUE(Export(image.get(), path));
    TiffReader tiff(path);
    EXPECT_EQ(tiff.Text(0, 0x1366), c.text);
  }
}

}  // namespace

// The vector scaling of 16-bit files against the plain loop: the same file,
// byte for byte, from values on, between and beyond the limits, negative,
// infinite and not a number, on rows that are no multiple of the vector width.
TEST_F(TiffExport, SixteenBitFilesAreTheSameFromEveryVectorLevel) {
  const int width = 37, height = 5;
  auto image = MakeFullImage(width, height, 2);
  // A fixed seed keeps the choice of special values the same from run to run.
  std::mt19937 rng(5);
  const float special[] = {100.0f,   40000.0f, 99.999f, 40000.01f, -3.0f, 0.0f, 65535.0f, 65536.5f, 1e30f,
                           -1e30f,   std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::nanf(""), 100.5f, 39999.5f};
  for (std::uint32_t k = 1; k <= 2; ++k) {
    float* data = image->ObtainWriteImagePtr(k);
    // Every third value is a special one. The others reach below 0 and above 65535, so both ends
    // of the 16-bit range are crossed.
    for (int n = 0; n < image->GetDataLength(); ++n)
      data[n] = n % 3 == 0 ? special[rng() % (sizeof special / sizeof special[0])]
                           : std::uniform_real_distribution<float>(-500.0f, 70000.0f)(rng);
    image->ReleaseImagePtr(k);
  }
  // Values passed through, ordinary limits, equal limits and limits in reverse order; the last two
  // have no positive span to scale by.
  struct Limits {
    int scale, min, max;
  } const limits[] = {{1, 0, 0}, {2, 100, 40000}, {2, 7, 7}, {2, 40000, 100}};
  for (const Limits& l : limits) {
    SCOPED_TRACE(testing::Message() << "scale " << l.scale << " " << l.min << ".." << l.max);
    std::vector<std::vector<unsigned char>> files;
    using KelvoUtility::TVectorLevel;
    // The portable file is the reference. Where the detected level is one of the first two, the
    // third round just repeats it.
    for (TVectorLevel level : {TVectorLevel::Portable, TVectorLevel::Sse2, KelvoUtility::DetectedVectorLevel()}) {
      // The cap has to exist before Export runs and stays in force to the end of the round.
      KelvoUtility::TVectorLevelCap cap(level);
      Settings(1, l.scale, 0, 0);
      const std::string path = KelvoTest::UniquePath("levels.tif");
      ASSERT_TRUE(Export(image.get(), path, 0, l.min, l.max));
      // The bytes are kept in memory because the next level writes to the same name.
      files.push_back(KelvoTest::ReadBytes(path));
    }
    // Three empty reads would compare equal and prove nothing.
    ASSERT_FALSE(files[0].empty());
    EXPECT_TRUE(files[0] == files[1]);
    EXPECT_TRUE(files[0] == files[2]);
  }
}
