// Sub-images of the read modes and the storage and register searches of the
// isolated crop mode, with the inputs that would divide by zero.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TrackGeometry.h"

namespace {

std::vector<TSubImage> Sub(int readMode, int height, int tracks, int offset, TKelvoRect area, int hbin, int left = 0,
                           int right = 0, int bottom = 0, int top = 0, int records = 1) {
  std::unique_ptr<TSubImage[]> s(
      GenerateSubImages(readMode, height, tracks, offset, area, hbin, left, right, bottom, top));
  if (!s) return {};
  return std::vector<TSubImage>(s.get(), s.get() + records);
}

}  // namespace

TEST(TrackGeometry, MultiTrackSpreadsTheTracksOverTheArea) {
  const TKelvoRect area(1, 100, 1024, 1);
  const std::vector<TSubImage> tracks = Sub(1, 10, 4, 0, area, 1, 0, 0, 0, 0, 4);
  const int bottoms[] = {8, 33, 58, 83};
  ASSERT_EQ(tracks.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(tracks[k], (TSubImage{1, bottoms[k] + 9, 1024, bottoms[k], 10, 1}));
  }
  // An offset moves them all; tracks filling the area become one record.
  EXPECT_EQ(Sub(1, 10, 4, 5, area, 1, 0, 0, 0, 0, 4)[3].bottom, 88);
  EXPECT_EQ(Sub(1, 25, 4, 0, area, 1), (std::vector<TSubImage>{{1, 100, 1024, 1, 25, 1}}));
}

TEST(TrackGeometry, ModesAndWidthsCutToTheBinning) {
  const TKelvoRect area(1, 200, 1023, 1);
  struct Case {
    const char* what;
    int readMode, height, tracks, offset, hbin, left, right, bottom, top;
    TSubImage expected;
  } const cases[] = {
      {"full vertical binning", 0, 0, 0, 0, 2, 0, 0, 0, 0, {1, 200, 1022, 1, 200, 2}},
      {"single track about its centre", 3, 10, 1, 50, 1, 0, 0, 0, 0, {1, 55, 1023, 46, 10, 1}},
      {"image crop", 4, 3, 0, 0, 4, 11, 30, 5, 20, {11, 19, 30, 5, 3, 4}},
      {"image crop with left 0 takes the area", 4, 1, 0, 0, 2, 0, 30, 5, 20, {1, 200, 1022, 1, 1, 2}},
      {"image crop upside down takes the area", 4, 1, 0, 0, 1, 5, 30, 20, 5, {1, 200, 1023, 1, 1, 1}},
      {"binning 0 counts as 1", 0, 0, 0, 0, 0, 0, 0, 0, 0, {1, 200, 1023, 1, 200, 1}},
      {"negative binning counts as 1", 4, 1, 0, 0, -3, 1, 10, 1, 10, {1, 10, 10, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TSubImage> s =
        Sub(c.readMode, c.height, c.tracks, c.offset, area, c.hbin, c.left, c.right, c.bottom, c.top);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], c.expected);
  }
  // 1023 columns binned by 2: right = left + 1021.
  EXPECT_EQ(Sub(0, 0, 0, 0, TKelvoRect(7, 10, 1029, 1), 2)[0].right, 7 + 1021);
}

TEST(TrackGeometry, ModesWithoutSubImagesAndZeroDivisorsGiveNone) {
  const TKelvoRect area(1, 100, 100, 1);
  struct Case {
    const char* what;
    int readMode, height, tracks;
  } const cases[] = {
      {"random tracks", 2, 10, 2}, {"multi-track scan", 6, 10, 2}, {"multi-track, no tracks", 1, 10, 0},
      {"multi-track, height 0", 1, 0, 4}, {"single track, no tracks", 3, 10, 0}, {"image, binning 0", 4, 0, 0},
      {"negative tracks", 1, 10, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GenerateSubImages(c.readMode, c.height, c.tracks, 0, area, 1, 1, 10, 1, 10), nullptr);
  }
}

TEST(TrackGeometry, RowsInRegister) {
  int count = -1, rest = -1;
  VCFindMaxRowsInRegister(0, 2, 4, 10, 3, 1, count, rest);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rest, 0);

  // 544 rows with these paddings are worked as 548: t = 548, u = 59; 9 to 5
  // lines leave a rest not divisible by the lines, 4 leave 312 = 4 x 78.
  int c548 = 0, r548 = 0;
  VCFindMaxRowsInRegister(548, 2, 4, 50, 3, 1, c548, r548);
  VCFindMaxRowsInRegister(544, 2, 4, 50, 3, 1, count, rest);
  EXPECT_EQ(c548, 4);
  EXPECT_EQ(r548, 78);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(rest, 78);
  // With other paddings 544 stays: t = 544, u = 58, 8 lines leave 80.
  VCFindMaxRowsInRegister(544, 2, 4, 50, 2, 1, count, rest);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(rest, 10);

  struct Case {
    const char* what;
    int R, p1, p2, w, p4, offset;
  } const zero[] = {{"no columns", 10, 0, 0, 0, 0, 1}, {"register shorter than a line", 5, 2, 2, 10, 2, 1}};
  for (const Case& c : zero) {
    SCOPED_TRACE(c.what);
    VCFindMaxRowsInRegister(c.R, c.p1, c.p2, c.w, c.p4, c.offset, count, rest);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(rest, 0);
  }
  VCFindMaxRowsInRegister(1, 0, 0, -1, 0, -2147483647 - 1 + 1, count, rest);  // no trap at the int limits
}

TEST(TrackGeometry, TracksInStorage) {
  int tracks = -1, rest = -1;
  struct Case {
    int a, b, h, c, tracks, rest;
  } const cases[] = {
      {90, 20, 10, 10, 10, 1},  // (c + a) a multiple of h
      {95, 20, 10, 10, 11, 6},  // one more track, 11 x 10 + 1 - 105
      {10, 5, 10, 10, 0, 0},    // (b + a + c) / h is 2
      {10, 5, 0, 10, 0, 0},     // height 0
  };
  for (const Case& c : cases) {
    VCFindMaxTracksInStorage(c.a, c.b, c.h, c.c, tracks, rest);
    EXPECT_EQ(tracks, c.tracks);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(TrackGeometry, ImagesInStorage) {
  int images = -1, extra = -1, grow = -1;
  // 100 storage rows, images of 10 rows needing 2 more: k = 100 / 12 = 8,
  // cut while 100 - (2k - 1) x 12 is negative or not divisible by k, to 4
  // (100 - 84 = 16): 3 images besides the first, 4 rows to spare. No crop up
  // to half the storage fits more.
  VCFindMaxImagesInStorage(100, 10, 2, images, extra, grow);
  EXPECT_EQ(images, 3);
  EXPECT_EQ(extra, 4);
  EXPECT_EQ(grow, 0);
  // A crop of 1 row fits more as 2 rows (13 images, one row to spare).
  VCFindMaxImagesInStorage(100, 1, 2, images, extra, grow);
  EXPECT_EQ(images, 12);
  EXPECT_EQ(extra, 1);
  EXPECT_EQ(grow, 1);

  struct Case {
    const char* what;
    int S, h, g;
  } const none[] = {
      {"no storage", 0, 1, 0}, {"height 0", 100, 0, 2}, {"height beyond the storage", 10, 11, 0},
      {"negative storage", -5, 1, 0},
  };
  for (const Case& c : none) {
    SCOPED_TRACE(c.what);
    VCFindMaxImagesInStorage(c.S, c.h, c.g, images, extra, grow);
    EXPECT_EQ(images, 0);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(grow, 0);
  }
  // Negative gaps reach slots of 0 rows and beyond the table: no trap.
  VCFindMaxImagesInStorage(20, 1, -3, images, extra, grow);
  VCFindMaxImagesInStorage(20, 1, 30, images, extra, grow);
  EXPECT_EQ(images, -1) << "no slot fits: the entry stays empty";
}
