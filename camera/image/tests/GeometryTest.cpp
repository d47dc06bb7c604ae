/*
 * Fixes the text records and coordinate arithmetic of rectangles and sub-images, where top may
 * exceed bottom and binning shrinks the stored rows and columns.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "KelvoGeometry.h"

TEST(Geometry, NormalizedPutsSmallerValuesFirstAndLeavesReceiver) {
  const TKelvoRect r(10, 1, 5, 20);
  const TKelvoRect n = r.Normalized();
  EXPECT_EQ((std::vector<int>{n.left, n.top, n.right, n.bottom}), (std::vector<int>{5, 1, 10, 20}));
  EXPECT_EQ(r.left, 10);
  // Here top 512 and bottom 1 swap, while left and right are already in order.
  const TKelvoRect sensor = TKelvoRect(1, 512, 512, 1).Normalized();
  EXPECT_EQ(sensor.top, 1);
  EXPECT_EQ(sensor.bottom, 512);
}

TEST(Geometry, WidthAndIsNull) {
  // Right minus left, 512 - 1 = 511, not the 512 columns covered.
  EXPECT_EQ(TKelvoRect(1, 1, 512, 1).Width(), 511);
  EXPECT_TRUE(TKelvoRect(0, 0, 0, 0).IsNull());
  EXPECT_FALSE(TKelvoRect(0, 0, 0, 1).IsNull());
}

TEST(Geometry, SubImagesDifferingOnlyInHorizontalBinAreUnequal) {
  TSubImage a{1, 10, 20, 1, 1, 1};
  TSubImage b = a;
  EXPECT_TRUE(a == b);
  b.horizontal_bin = 2;
  EXPECT_FALSE(a == b);
  LONG_RECT r1{1, 2, 3, 4}, r2{1, 2, 3, 4};
  EXPECT_TRUE(r1 == r2);
  r2.bottom = 5;
  EXPECT_FALSE(r1 == r2);
}

TEST(Geometry, SubImageRecordIsVersionThenSixFields) {
  TSubImage sub{1, 512, 512, 1, 1, 1};
  std::ostringstream os;
  os << sub;
  // 65538 is 1 * 65536 + 2, version 1.2.
  EXPECT_EQ(os.str(), "65538 1 512 512 1 1 1");
}

TEST(Geometry, SubImageRecordReadsAcrossExtraWhiteSpace) {
  std::istringstream is("65538   -3\n 40\t\n 7 \n\n -9 2  5");
  TSubImage sub{};
  is >> sub;
  ASSERT_TRUE(is);
  EXPECT_EQ(sub, (TSubImage{-3, 40, 7, -9, 2, 5}));
}

TEST(Geometry, RectangleRecordRoundTrips) {
  // Unlike a sub-image, a rectangle carries no version number.
  LONG_RECT r{-1, 2048, 2048, 1};
  std::stringstream s;
  s << r;
  EXPECT_EQ(s.str(), "-1 2048 2048 1");
  LONG_RECT back{};
  s >> back;
  EXPECT_TRUE(back == r);
}

// Distances from the corner are divided by the bin, dropping the remainder: column (20 - 11) / 2 =
// 4, row (4 - 1) / 2 = 1, so the offset is 1 * 5 + 4 = 9.
TEST(Geometry, PointOffsetUsesBinnedRowsAndColumns) {
  const TSubImage sub{11, 30, 20, 1, 2, 2};  // 10 columns -> 5 stored per row
  EXPECT_EQ(SubImagePointOffset(11, 1, sub), 0u);
  EXPECT_EQ(SubImagePointOffset(12, 2, sub), 0u);
  EXPECT_EQ(SubImagePointOffset(20, 4, sub), 1u * 5u + 4u);
  EXPECT_EQ(SubImageValueCount(sub), 10u * 30u / 4u);
}
