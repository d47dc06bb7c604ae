/*
 * Does integer geometry without floating point. The magnitudes and Sqrt share one root routine,
 * fed by a sum of squares in unsigned 64-bit arithmetic. The rectangle operations change the
 * object in place, and most return it for chaining; four zero edges stand for the null rectangle,
 * which intersection produces and union and subtraction test for.
 */
#include "KelvoPlatformGeometry.h"

#include <algorithm>
#include <utility>

namespace KelvoUtility {

namespace {

// Integer square root of an unsigned value, clamped to the int range.
int RootOf(unsigned long long n) {
  if (n == 0) return 0;
  unsigned long long x = n;
  // Starts at or above the root and falls until it stops shrinking: for 10, x goes 10, 5, 3 and
  // the result is 3.
  unsigned long long y = (x + 1) / 2;
  while (y < x) {
    x = y;
    y = (x + n / x) / 2;
  }
  // Two coordinates of -2147483648 have a root near 3037000499, beyond int.
  return x > 2147483647ULL ? 2147483647 : static_cast<int>(x);
}

// x² + y² without overflow: each square is below 2^62.
unsigned long long SumOfSquares(int x, int y) {
  // Negating in unsigned arithmetic also handles the lowest int, whose positive value does not fit
  // an int.
  unsigned long long ux = x < 0 ? 0ULL - static_cast<unsigned long long>(x) : static_cast<unsigned long long>(x);
  unsigned long long uy = y < 0 ? 0ULL - static_cast<unsigned long long>(y) : static_cast<unsigned long long>(y);
  return ux * ux + uy * uy;
}

}  // namespace

int Sqrt(long long value) {
  // Newton's iteration on integers: exact, no floating-point rounding.
  return value < 1 ? 0 : RootOf(static_cast<unsigned long long>(value));
}

int TPoint::Magnitude() const { return RootOf(SumOfSquares(x, y)); }

int TSize::Magnitude() const { return RootOf(SumOfSquares(cx, cy)); }

TRect& TRect::Normalize() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  return *this;
}

TRect& TRect::Offset(int dx, int dy) {
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
  return *this;
}

TRect& TRect::Inflate(int dx, int dy) {
  left -= dx;
  right += dx;
  top -= dy;
  bottom += dy;
  return *this;
}

TRect& TRect::operator&=(const TRect& other) {
  TRect result(std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
               std::min(bottom, other.bottom));
  // Rectangles that only share an edge end here: spans 0 to 10 and 10 to 20 meet in 10 to 10,
  // which is empty.
  if (result.IsEmpty()) {
    SetNull();
  } else {
    *this = result;
  }
  return *this;
}

TRect& TRect::operator|=(const TRect& other) {
  // Without the null checks, the zero edges would stretch the union to the origin.
  if (other.IsNull()) return *this;
  if (IsNull()) {
    *this = other;
    return *this;
  }
  left = std::min(left, other.left);
  top = std::min(top, other.top);
  right = std::max(right, other.right);
  bottom = std::max(bottom, other.bottom);
  return *this;
}

TRect& TRect::Subtract(const TRect& other) {
  TRect overlap = *this;
  overlap &= other;
  if (overlap.IsNull()) return *this;
  if (overlap == *this) {
    SetNull();
    return *this;
  }
  bool fullWidth = overlap.left == left && overlap.right == right;
  bool fullHeight = overlap.top == top && overlap.bottom == bottom;
  if (fullWidth) {
    // Taking rows 0 to 4 from rows 0 to 10 moves top to 4. A full-width band in the middle, such
    // as 3 to 6, matches neither branch and changes nothing, as the rest would be two rectangles.
    if (overlap.top == top) {
      top = overlap.bottom;
    } else if (overlap.bottom == bottom) {
      bottom = overlap.top;
    }
  } else if (fullHeight) {
    if (overlap.left == left) {
      left = overlap.right;
    } else if (overlap.right == right) {
      right = overlap.left;
    }
  }
  return *this;
}

void TRect::SetNull() { left = top = right = bottom = 0; }

bool TRect::IsNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }

bool TRect::Touches(const TRect& other) const {
  // The comparisons include equality, so rectangles whose intersection is null can still touch.
  return left <= other.right && other.left <= right && top <= other.bottom && other.top <= bottom;
}

}  // namespace KelvoUtility
