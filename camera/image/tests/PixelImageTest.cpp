/*
 * Exercises TKelvoImage in memory: layout of sub-images in a frame, pixel lookup, extremes,
 * arithmetic, transforms and replacement of the data. Most tests build a small image from a
 * sub-image table, fill its frames in stored order and then read back by sensor column and row, so
 * they check the mapping between the two. Images, sub-images, columns and rows count from 1. A
 * sub-image is given as left, top, right, bottom, vertical bin and horizontal bin, and a frame
 * holds one value per bin.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "TKelvoImage.h"

namespace {

// Fills image `image` with the given values in stored order.
void Fill(TKelvoImage& img, std::uint32_t image, const std::vector<float>& values) {
  // A failed ASSERT only leaves this helper, not the calling test, which then goes on with an
  // unfilled image.
  ASSERT_EQ(values.size(), static_cast<std::size_t>(img.GetDataLength()));
  ASSERT_EQ(img.SetImageData(values.data(), static_cast<std::uint32_t>(values.size()), image), 1);
}

// Two tracks of columns 1-4: rows 1-2 and rows 5-6, a gap between.
TKelvoImage TwoTracks(std::uint32_t images) {
  const TSubImage subs[2] = {{1, 2, 4, 1, 1, 1}, {1, 6, 4, 5, 1, 1}};
  TKelvoImage img(TKelvoRect(1, 6, 4, 1), 2, subs, images, false, true, DataStore::PixelFloat);
  for (std::uint32_t i = 1; i <= images; ++i) {
    std::vector<float> v(16);
    // A value tells its image and stored index: 107 is index 7 of image 1, which is column 4 of
    // row 2. Rows 5 and 6 start at indexes 8 and 12.
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(100 * i + k);
    Fill(img, i, v);
  }
  return img;
}

}  // namespace

TEST(PixelImage, ConstructorLaysSubImagesOutInTableOrder) {
  const TSubImage subs[2] = {{1, 10, 10, 1, 2, 1}, {1, 30, 10, 11, 5, 2}};
  TKelvoImage img(TKelvoRect(1, 30, 10, 1), 2, subs, 3, false, true, DataStore::PixelInt32);
  EXPECT_EQ(img.GetSubimageOffset(1), 0u);
  // The first sub-image stores 10 columns by 5 binned rows, so the second starts at 50; that one
  // adds 5 columns by 4 rows.
  EXPECT_EQ(img.GetSubimageOffset(2), 50u);
  EXPECT_EQ(img.GetDataLength(), 50 + 20);
  EXPECT_EQ(img.GetTotalLength(), 70u * 3u);
  EXPECT_EQ(img.GetNumberTracks(), 9);  // 10 rows / 2 + 20 rows / 5
  EXPECT_EQ(img.GetValue(10, 30, 3), 0.0f);  // zeroed
  EXPECT_EQ(img.GetFrame(1)->GetStore().GetType(), DataStore::PixelInt32);
}

TEST(PixelImage, NoImagesMeansNoTables) {
  const TSubImage sub{1, 2, 2, 1, 1, 1};
  TKelvoImage img(TKelvoRect(1, 2, 2, 1), 1, &sub, 0, false, true, DataStore::PixelFloat);
  EXPECT_FALSE(img.HasSubImageTable());
  EXPECT_FALSE(img.HasTimeStamps());
  EXPECT_FALSE(img.HasMetaDataTicks());
  EXPECT_EQ(img.GetNumberSubimages(), 1);
  // The -1 is a marker: with no frame to read, the caller's buffer has to stay as it was.
  float row[2] = {-1, -1};
  img.GetSubimageValues(1, row, 1);
  EXPECT_EQ(row[0], -1.0f);
  TKelvoPoint where;
  // With no images, both searches return 1, so a caller can't tell this from a real extreme by the
  // value alone.
  EXPECT_EQ(img.GetMaximum(TKelvoRect(1, 2, 2, 1), 0, where), 1.0f);
  EXPECT_EQ(img.GetMinimum(TKelvoRect(1, 2, 2, 1), 0, where), 1.0f);
}

TEST(PixelImage, DataFormatBytesPerPixel) {
  TKelvoImage img;
  struct Case { std::uint32_t format; int result; std::uint32_t bytes; };
  for (const Case& c : {Case{0, 0, 4}, Case{1, 0, 4}, Case{2, 1, 0}, Case{77, 1, 0}}) {
    img.SetKelvoImageDataFormat(c.format);
    // Starts from 99 so that the 0 expected for formats 2 and 77 proves that the output is written
    // even when the call reports 1.
    std::uint32_t bytes = 99;
    EXPECT_EQ(img.GetDataFormatBytesPerPixel(bytes), c.result);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(PixelImage, GetValueFindsSubImageAndGivesZeroElsewhere) {
  TKelvoImage img = TwoTracks(2);
  EXPECT_EQ(img.GetValue(1, 1, 1), 100.0f);
  EXPECT_EQ(img.GetValue(4, 2, 1), 107.0f);
  EXPECT_EQ(img.GetValue(2, 5, 2), 209.0f);
  EXPECT_EQ(img.GetValue(2, 3, 1), 0.0f);   // gap between tracks
  EXPECT_EQ(img.GetValue(5, 1, 1), 0.0f);   // beside the sub-image
  EXPECT_EQ(img.GetValue(1, 1, 0), 0.0f);
  EXPECT_EQ(img.GetValue(1, 1, 3), 0.0f);
  std::vector<float> series(2);
  // Reads one pixel across images 1 to 2; column 4 of row 6 is the last stored value, index 15.
  img.GetSeriesValues(4, 6, series.data(), 1, 2);
  EXPECT_EQ(series, (std::vector<float>{115.0f, 215.0f}));
}

TEST(PixelImage, GetRowRepeatsBinnedValuesAcrossTheirColumns) {
  const TSubImage sub{1, 1, 6, 1, 1, 2};
  TKelvoImage img(TKelvoRect(1, 1, 6, 1), 1, &sub, 1, false, true, DataStore::PixelFloat);
  Fill(img, 1, {10, 20, 30});
  std::vector<float> row(6), values(6);
  // Each stored value covers two columns, so the sensor row has six entries while the stored row
  // read further down has three.
  img.GetRow(1, row.data(), 1);
  EXPECT_EQ(row, (std::vector<float>{10, 10, 20, 20, 30, 30}));
  img.GetValues(TKelvoRect(1, 1, 6, 1), values.data(), 1);
  EXPECT_EQ(values, row);
  std::vector<float> stored(3);
  img.GetSubimageRow(1, 1, stored.data(), 1);
  EXPECT_EQ(stored, (std::vector<float>{10, 20, 30}));
}

TEST(PixelImage, GetRowOfNarrowOrMissingSubImage) {
  TKelvoImage img = TwoTracks(1);
  std::vector<float> row(4, -1.0f);
  img.GetRow(3, row.data(), 1);
  EXPECT_EQ(row, std::vector<float>(4, 0.0f));
  const TSubImage narrow{2, 1, 3, 1, 1, 1};
  TKelvoImage part(TKelvoRect(1, 1, 4, 1), 1, &narrow, 1, false, true, DataStore::PixelFloat);
  Fill(part, 1, {5, 6});
  // Column 1 and column 4 lie beside the sub-image and must be written as 0, since the buffer is
  // filled from the first column of the image and not of the sub-image.
  part.GetRow(1, row.data(), 1);
  EXPECT_EQ(row, (std::vector<float>{0, 5, 6, 0}));
}

TEST(PixelImage, PartialBinAtTheEdgeReadsNothingOutsideTheFrame) {
  // Three columns binned by two: the third column has no stored value.
  const TSubImage sub{1, 1, 3, 1, 1, 2};
  TKelvoImage img(TKelvoRect(1, 1, 3, 1), 1, &sub, 1, false, true, DataStore::PixelFloat);
  // Three columns divided by a bin of two round down to one stored value, so column 3 would map to
  // index 1, past the end of the frame.
  ASSERT_EQ(img.GetDataLength(), 1);
  Fill(img, 1, {8});
  std::vector<float> row(3);
  img.GetRow(1, row.data(), 1);
  EXPECT_EQ(row, (std::vector<float>{8, 8, 0}));
}

TEST(PixelImage, ExtremesIgnoreSaturatedValues) {
  TKelvoImage img = TwoTracks(2);
  std::vector<float> v(16, 1.0f);
  // Both signs of FLT_MAX are left out of the search; otherwise they would win as maximum and
  // minimum over 50 and -3.
  v[3] = FLT_MAX;
  v[9] = 50.0f;  // column 2, row 5
  v[12] = -FLT_MAX;
  v[14] = -3.0f;  // column 3, row 6
  Fill(img, 2, v);
  TKelvoPoint where;
  EXPECT_EQ(img.GetMaximum(TKelvoRect(1, 6, 4, 1), 2, where), 50.0f);
  EXPECT_EQ(where.x, 2);
  EXPECT_EQ(where.y, 5);
  EXPECT_EQ(img.GetMinimum(TKelvoRect(1, 6, 4, 1), 2, where), -3.0f);
  EXPECT_EQ(where.x, 3);
  EXPECT_EQ(where.y, 6);
  // Image 0 searches the whole series: image 1 holds up to 115.
  EXPECT_EQ(img.GetMaximum(TKelvoRect(1, 6, 4, 1), 0, where), 115.0f);
}

TEST(PixelImage, ExtremesWithoutCandidates) {
  TKelvoImage img = TwoTracks(1);
  TKelvoPoint where(9, 9);
  // Rows 3 and 4 hold no pixels, so the results are the fallbacks 1 and 0, and the position is
  // reset to (1, 1).
  EXPECT_EQ(img.GetMaximum(TKelvoRect(1, 4, 4, 3), 1, where), 1.0f);  // gap only
  EXPECT_EQ(where.x, 1);
  EXPECT_EQ(where.y, 1);
  EXPECT_EQ(img.GetMinimum(TKelvoRect(1, 4, 4, 3), 1, where), 0.0f);
  where = TKelvoPoint(9, 9);
  // Image 2 doesn't exist here. The values are the same fallbacks, but the position keeps the
  // caller's 9.
  EXPECT_EQ(img.GetMaximum(TKelvoRect(1, 6, 4, 1), 2, where), 1.0f);
  EXPECT_EQ(img.GetMinimum(TKelvoRect(1, 6, 4, 1), 2, where), 0.0f);
  EXPECT_EQ(where.x, 9);
}

TEST(PixelImage, SubImageExtremeWalksTheBinningGrid) {
  const TSubImage sub{1, 4, 4, 1, 2, 2};
  TKelvoImage img(TKelvoRect(1, 4, 4, 1), 1, &sub, 1, false, true, DataStore::PixelFloat);
  // The bins form a 2x2 grid, with 1 and 7 in rows 1-2 and 3 and 2 in rows 3-4. The 7 is reported
  // at the first column and row of its bin, (3, 1), even though row 1 lies outside the searched
  // rectangle.
  Fill(img, 1, {1, 7, 3, 2});
  TKelvoPoint where;
  EXPECT_EQ(img.GetSubImageMaximum(TKelvoRect(2, 2, 4, 4), 1, 1, &where), 7.0f);
  EXPECT_EQ(where.x, 3);
  EXPECT_EQ(where.y, 1);
}

TEST(PixelImage, CopyHasOwnFramesAndDefaultsItsReadout) {
  TKelvoImage img = TwoTracks(2);
  img.SetKelvoImagePortReadoutMode(3);
  // Neither this flag nor the readout mode is carried over by the copy, which has false and -1
  // instead, while the time stamps are copied.
  img.SetHeaderOnly(true);
  img.SetImageTime(2, 40);
  TKelvoImage copy(img);
  EXPECT_TRUE(copy.Equal(img));
  EXPECT_EQ(copy.GetKelvoImagePortReadoutMode(), -1);
  EXPECT_FALSE(copy.GetHeaderOnly());
  EXPECT_EQ(copy.GetImageTime(2), 40);
  // Writing to the copy must not show in the source, which proves that they don't share frames.
  copy.SetValue(TKelvoPoint(1, 1), -1.0f, 1);
  EXPECT_EQ(img.GetValue(1, 1, 1), 100.0f);
  EXPECT_EQ(copy.GetValue(1, 1, 1), -1.0f);
  EXPECT_EQ(copy.GetValue(4, 6, 2), 215.0f);
}

TEST(PixelImage, ArithmeticWithValuesAndImages) {
  TKelvoImage a = TwoTracks(2);
  TKelvoImage b = TwoTracks(2);
  // Image 3 is out of range, so 0 is returned; 1 means that the operation was done.
  EXPECT_EQ(a.Add(1.0f, 3), 0);
  EXPECT_EQ(a.Multiply(2.0f, 1), 1);
  EXPECT_EQ(a.GetValue(1, 1, 1), 200.0f);
  // Works image by image: 200 - 100 leaves 100 in image 1, and 200 - 200 leaves 0 in image 2.
  EXPECT_EQ(a.Subtract(b, true), 1);
  EXPECT_EQ(a.GetValue(1, 1, 1), 100.0f);
  EXPECT_EQ(a.GetValue(1, 1, 2), 0.0f);
  // Adds image 1 of b to image 2 of a, which the subtraction left at 0, so its last pixel becomes
  // 115.
  EXPECT_EQ(a.Add(2, b, 1, true), 1);
  EXPECT_EQ(a.GetValue(4, 6, 2), 115.0f);
  TKelvoImage c = TwoTracks(1);
  // Refused because the series have two images and one; the next call fails since c has no image
  // 2.
  EXPECT_EQ(a.Add(c, true), 0);
  EXPECT_EQ(a.Add(1, c, 2, false), 0);
  // Each pixel becomes the given value divided by itself: 200 / 100 is 2.
  EXPECT_EQ(a.Inverse(200.0f, 2), 1);
  EXPECT_EQ(a.GetValue(1, 1, 2), 2.0f);
  c.Zero(1);
  EXPECT_EQ(c.Inverse(1.0f, 1), 0);  // stops at the first pixel equal to 0
}

TEST(PixelImage, NonStrictSeriesArithmeticWalksEqualTotals) {
  const TSubImage row4{1, 1, 4, 1, 1, 1};
  const TSubImage row2{1, 1, 2, 1, 1, 1};
  TKelvoImage a(TKelvoRect(1, 1, 4, 1), 1, &row4, 1, false, true, DataStore::PixelFloat);
  TKelvoImage b(TKelvoRect(1, 1, 2, 1), 1, &row2, 2, false, true, DataStore::PixelFloat);
  Fill(b, 1, {1, 2});
  Fill(b, 2, {3, 4});
  // The strict form needs equal layouts. The other form only needs the same total, here 1x4
  // against 2x2, and lets the two images of b run on into the single frame of a.
  EXPECT_EQ(a.Add(b, true), 0);
  EXPECT_EQ(a.Add(b, false), 1);
  std::vector<float> out(4);
  a.GetSubimageValues(1, out.data(), 1);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));
}

TEST(PixelImage, MovingAverageSumsBackwards) {
  const TSubImage one{1, 1, 1, 1, 1, 1};
  TKelvoImage img(TKelvoRect(1, 1, 1, 1), 1, &one, 4, false, true, DataStore::PixelFloat);
  for (std::uint32_t i = 1; i <= 4; ++i) Fill(img, i, {static_cast<float>(i)});
  // A window as long as the series is refused.
  EXPECT_EQ(img.MovingAverage(4.0f, 0), 0);
  EXPECT_EQ(img.MovingAverage(2.0f, 0), 1);
  std::vector<float> series(4);
  img.GetSeriesValues(1, 1, series.data(), 1, 4);
  // Each result averages the original values: image 3 is (2 + 3) / 2, not (1.5 + 3) / 2, which is
  // what a forward pass in place would give. Image 1 has no predecessor and stays.
  EXPECT_EQ(series, (std::vector<float>{1.0f, 1.5f, 2.5f, 3.5f}));
}

TEST(PixelImage, TransformsAndMode) {
  const TSubImage sub{1, 1, 4, 1, 1, 1};
  TKelvoImage img(TKelvoRect(1, 1, 4, 1), 1, &sub, 1, false, true, DataStore::PixelFloat);
  // The negative value has no logarithm and FLT_MAX marks saturation, so both become 0, while 100
  // becomes 2.
  Fill(img, 1, {100.0f, -1.0f, FLT_MAX, 100.0f});
  EXPECT_EQ(img.Log10(1, 1), 1);
  std::vector<float> out(4);
  img.GetSubimageValues(1, out.data(), 1);
  EXPECT_EQ(out, (std::vector<float>{2, 0, 0, 2}));
  EXPECT_EQ(img.GetModeValue(1), 0.0f);  // 0 and 2 tie; the smaller wins
  Fill(img, 1, {3, 1, 3, 3});
  EXPECT_EQ(img.GetModeValue(1), 3.0f);
  Fill(img, 1, {3, 1, 3, 1});
  EXPECT_EQ(img.GetModeValue(1), 1.0f);  // tie goes to the smaller value
  EXPECT_EQ(img.Sqrt(1, 1, 1), 1);
  EXPECT_FLOAT_EQ(img.GetValue(1, 1, 1), std::sqrt(3.0f));
  EXPECT_EQ(img.Sqrt(2, 1, 1), 0);  // no second stored row
}

TEST(PixelImage, StoredRowAndColumnQueries) {
  // The first sub-image stores 2x2 values, 0 to 3, for rows 1-4; the second stores 4x4, 4 to 19,
  // for rows 6-9. Row 5 belongs to neither.
  const TSubImage subs[2] = {{1, 4, 4, 1, 2, 2}, {1, 9, 4, 6, 1, 1}};
  TKelvoImage img(TKelvoRect(1, 9, 4, 1), 2, subs, 1, false, true, DataStore::PixelFloat);
  std::vector<float> v(img.GetDataLength());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
  Fill(img, 1, v);
  // Counts stored rows through all sub-images: 1 and 2 are the binned rows starting at 1 and 3,
  // then 3 to 6 are sensor rows 6 to 9. A number past the last gives 0.
  EXPECT_EQ(img.GetAbsoluteRow(1), 1);
  EXPECT_EQ(img.GetAbsoluteRow(2), 3);
  EXPECT_EQ(img.GetAbsoluteRow(3), 6);
  EXPECT_EQ(img.GetAbsoluteRow(7), 0);
  EXPECT_EQ(img.GetAbsoluteColumn(2), 3);
  EXPECT_EQ(img.GetAbsoluteColumn(3), 0);
  EXPECT_EQ(img.GetNearestRow(4), 3);
  // Row 5 is in the gap and falls back to the last stored row below it, which starts at 3.
  EXPECT_EQ(img.GetNearestRow(5), 3);
  EXPECT_EQ(img.GetNearestRow(7), 7);
  const TKelvoPoint p = img.GetValidPixel(TKelvoPoint(4, 4));
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 3);
  std::vector<float> column(2);
  // Sensor column 4 lies in the second bin, so indexes 1 and 3 are returned, one per stored row.
  EXPECT_EQ(img.GetSubimageColumn(1, 4, column.data(), 1), 1);
  EXPECT_EQ(column, (std::vector<float>{1, 3}));
  EXPECT_EQ(img.GetSubimageTrackMaximum(2, 4, 1), 19.0f);
  // The second sub-image has four stored rows, so a fifth gives the fallback 1.
  EXPECT_EQ(img.GetSubimageTrackMaximum(2, 5, 1), 1.0f);
}

TEST(PixelImage, RemapTakesRowsInSensorRowOrder) {
  // Side by side: rows of the two sub-images interleave in the input.
  const TSubImage subs[2] = {{1, 2, 2, 1, 1, 1}, {3, 2, 4, 1, 1, 1}};
  TKelvoImage img(TKelvoRect(1, 2, 4, 1), 2, subs, 1, false, true, DataStore::PixelFloat);
  // The first four values are sensor row 1 across both sub-images, and the next four are row 2. In
  // the frame each sub-image is contiguous, so the values have to be regrouped as 1 to 8.
  const std::vector<float> rows{1, 2, 5, 6, 3, 4, 7, 8};
  EXPECT_EQ(img.Remap(rows.data()), 1);
  std::vector<float> row(4);
  img.GetRow(2, row.data(), 1);
  EXPECT_EQ(row, (std::vector<float>{3, 4, 7, 8}));
}

TEST(PixelImage, SetLineDataBuildsOneRowImage) {
  TKelvoImage img = TwoTracks(2);
  const std::vector<float> line{4, 5, 6};
  // Replaces the former layout of two images and two tracks as a whole.
  img.SetLineData(line.data(), 3);
  EXPECT_EQ(img.GetNumberImages(), 1u);
  EXPECT_EQ(img.GetNumberSubimages(), 1);
  EXPECT_EQ(img.GetDataLength(), 3);
  EXPECT_EQ(img.GetValue(3, 1, 1), 6.0f);
  EXPECT_EQ(img.GetImageTime(1), 0);
}

TEST(PixelImage, ReadoutNames) {
  char buffer[32];
  struct Case { int code; bool port; const char* name; };
  // Codes without a name still return 0 and write "Unknown", so the return value doesn't tell
  // whether the code was valid.
  for (const Case& c : {Case{0, true, "All Ports"}, Case{4, true, "Top Right"}, Case{-1, true, "Unknown"},
                        Case{5, false, "Down (Sequential)"}, Case{-2, false, "Unknown"}}) {
    const int r = c.port ? TKelvoImage::GetReadoutPortString(c.code, buffer, sizeof buffer)
                         : TKelvoImage::GetReadoutDirectionString(c.code, buffer, sizeof buffer);
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(buffer, c.name);
  }
  // Four bytes leave room for three characters and the terminating zero; the name is cut to fit.
  char small[4];
  TKelvoImage::GetReadoutPortString(1, small, sizeof small);
  EXPECT_STREQ(small, "Bot");
}
