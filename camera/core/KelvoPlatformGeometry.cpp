/*
 * Does integer geometry on points, sizes and rectangles. Lengths go through one integer square
 * root, and the rectangle operations change the object in place. The all-zero rectangle stands for
 * "nothing": intersection yields it, union ignores it, and Subtract uses it to see that there is
 * no overlap.
 */
#include "KelvoPlatformGeometry.h"

#include <algorithm>
#include <utility>

namespace KelvoUtility {

// Rounds down, and answers 0 for zero or negative input. For 10, x goes 10, 5, 3 and stops because
// the next estimate is 3 again.
int Sqrt(long long value) {
  if (value < 1) return 0;
  // Newton's iteration on integers: exact, no floating-point rounding.
  unsigned long long n = static_cast<unsigned long long>(value);
  unsigned long long x = n;
  unsigned long long y = (x + 1) / 2;
  while (y < x) {
    x = y;
    y = (x + n / x) / 2;
  }
  return static_cast<int>(x);
}

int TPoint::Magnitude() const {
  // Widened before squaring: 50000 squared is 2500000000, too large for a 32-bit int.
  long long sx = x, sy = y;
  return Sqrt(sx * sx + sy * sy);
}

int TSize::Magnitude() const {
  long long sx = cx, sy = cy;
  return Sqrt(sx * sx + sy * sy);
}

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
  if (result.IsEmpty()) {
    SetNull();
  } else {
    *this = result;
  }
  return *this;
}

TRect& TRect::operator|=(const TRect& other) {
  // Without the null tests, (10,10,20,20) joined with nothing would grow to (0,0,20,20).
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

// Cuts only when one rectangle remains: (0,0,10,10) less (0,0,10,4) becomes (0,4,10,10). An
// overlap at a corner, in the middle or as a central band changes nothing.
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

// Shared edges count: (0,0,10,10) and (10,0,20,10) touch.
bool TRect::Touches(const TRect& other) const {
  return left <= other.right && other.left <= right && top <= other.bottom && other.top <= bottom;
}

}  // namespace KelvoUtility
