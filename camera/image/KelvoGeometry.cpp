/*
 * Does the arithmetic that links sensor coordinates to a sub-image's stored values, and reads and
 * writes sub-images and rectangles as space-separated text. Extents include both ends, which is
 * why sizes add 1.
 */
#include "KelvoGeometry.h"

namespace {
constexpr std::uint32_t kSubImageRecordVersion = 65538;  // 1.2
}

void TKelvoRect::Set(int l, int t, int r, int b) {
  left = l;
  top = t;
  right = r;
  bottom = b;
}

TKelvoRect TKelvoRect::Normalized() const {
  return TKelvoRect(Min(left, right), Min(top, bottom), Max(left, right), Max(top, bottom));
}

int Max(int a, int b) { return a > b ? a : b; }
int Min(int a, int b) { return a < b ? a : b; }

// Divides the products, not each side: 5 x 5 pixels binned 2 x 2 give 25 / 4 = 6, whereas row
// length times row count gives 2 * 2 = 4. A zero bin gives 0 values.
std::uint32_t SubImageValueCount(const TSubImage& sub) {
  const std::uint32_t pixels = static_cast<std::uint32_t>(sub.right - sub.left + 1) *
                               static_cast<std::uint32_t>(sub.top - sub.bottom + 1);
  const std::uint32_t bins = static_cast<std::uint32_t>(sub.vertical_bin) *
                             static_cast<std::uint32_t>(sub.horizontal_bin);
  return bins == 0 ? 0 : pixels / bins;
}

bool IsWellFormedSubImage(const TSubImage& sub) {
  return sub.vertical_bin >= 1 && sub.horizontal_bin >= 1 &&
         static_cast<std::int64_t>(sub.right) >= sub.left &&
         static_cast<std::int64_t>(sub.top) >= sub.bottom;
}

// Rows count from the bottom. With left 1, right 8, bottom 1 and bins of 2, pixel (5, 3) is row 1,
// column 2, and rows hold 4 values, so the offset is 6. Both bins must be at least 1.
std::uint32_t SubImagePointOffset(int x, int y, const TSubImage& sub) {
  const std::int64_t row = (y - sub.bottom) / sub.vertical_bin;
  const std::int64_t column = (x - sub.left) / sub.horizontal_bin;
  return static_cast<std::uint32_t>(row * SubImageRowLength(sub) + column);
}

// The field order is the file format and must match the reading operator. No separator follows the
// last field, so the caller writes one before another number.
std::ostream& operator<<(std::ostream& os, TSubImage& sub) {
  os << kSubImageRecordVersion << ' ' << sub.left << ' ' << sub.top << ' ' << sub.right << ' '
     << sub.bottom << ' ' << sub.vertical_bin << ' ' << sub.horizontal_bin;
  return os;
}

std::istream& operator>>(std::istream& is, TSubImage& sub) {
  // Every version so far carries the same six fields.
  std::uint32_t version = 0;
  is >> version >> sub.left >> sub.top >> sub.right >> sub.bottom >> sub.vertical_bin >>
      sub.horizontal_bin;
  return is;
}

std::ostream& operator<<(std::ostream& os, LONG_RECT& rect) {
  os << rect.left << ' ' << rect.top << ' ' << rect.right << ' ' << rect.bottom;
  return os;
}

std::istream& operator>>(std::istream& is, LONG_RECT& rect) {
  is >> rect.left >> rect.top >> rect.right >> rect.bottom;
  return is;
}
