/*
 * Checks integer geometry on plain values: square roots and magnitudes up to the limits of int,
 * and rectangles given as left, top, right, bottom that are ordered, moved, intersected, united
 * and cut.
 */
#include <gtest/gtest.h>

#include "KelvoPlatformGeometry.h"

using namespace KelvoUtility;

TEST(PlatformGeometry, IntegerSquareRootIsExactAndZeroBelowOne) {
  struct Case {
    long long value;
    // 46340 squared is 2147395600, and the last value is the square of the largest int, so its
    // root only just fits the result.
    int root;
  } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {3, 1}, {4, 2}, {99, 9}, {100, 10}, {2147395600LL, 46340},
               {4611686014132420609LL, 2147483647}};
  for (const Case& c : cases) EXPECT_EQ(Sqrt(c.value), c.root) << c.value;
  EXPECT_EQ(TPoint(3, -4).Magnitude(), 5);
  EXPECT_EQ(TSize(6, 8).Magnitude(), 10);
  EXPECT_EQ(TPoint(-2147483647 - 1, 0).Magnitude(), 2147483647);  // clamped, no overflow
  EXPECT_EQ(TSize(-2147483647 - 1, -2147483647 - 1).Magnitude(), 2147483647);
}

TEST(PlatformGeometry, RectangleOperations) {
  TRect r(10, 20, 0, 5);
  r.Normalize();
  EXPECT_EQ(r, TRect(0, 5, 10, 20));
  // The offset gives (1, 7, 11, 22); inflating by one then moves every side outwards to (0, 6, 12,
  // 23).
  r.Offset(1, 2).Inflate(1, 1);
  EXPECT_EQ(r, TRect(0, 6, 12, 23));

  TRect a(0, 0, 10, 10);
  a &= TRect(5, 5, 20, 20);
  EXPECT_EQ(a, TRect(5, 5, 10, 10));
  TRect apart(0, 0, 4, 4);
  apart &= TRect(5, 5, 9, 9);
  EXPECT_TRUE(apart.IsNull());

  TRect u;
  // A null rectangle adds nothing to a union. Counted as a point at the origin, it would give (0,
  // 0, 2, 2).
  u |= TRect(1, 1, 2, 2);
  EXPECT_EQ(u, TRect(1, 1, 2, 2));
  u |= TRect(5, 0, 6, 3);
  EXPECT_EQ(u, TRect(1, 0, 6, 3));

  EXPECT_TRUE(TRect(0, 0, 4, 4).Touches(TRect(4, 0, 8, 4)));
  EXPECT_FALSE(TRect(0, 0, 4, 4).Touches(TRect(5, 0, 8, 4)));
}

TEST(PlatformGeometry, SubtractRemovesOnlyWholeSides) {
  TRect top(0, 0, 10, 10);
  // The strip covers the full width, so what remains is still a rectangle, starting at y = 3.
  top.Subtract(TRect(-1, -1, 11, 3));
  EXPECT_EQ(top, TRect(0, 3, 10, 10));
  TRect right(0, 0, 10, 10);
  right.Subtract(TRect(7, -5, 20, 20));
  EXPECT_EQ(right, TRect(0, 0, 7, 10));
  TRect middle(0, 0, 10, 10);
  middle.Subtract(TRect(3, 3, 6, 6));  // a hole cannot be expressed
  EXPECT_EQ(middle, TRect(0, 0, 10, 10));
  TRect all(0, 0, 10, 10);
  all.Subtract(TRect(-1, -1, 11, 11));
  EXPECT_TRUE(all.IsNull());
}
