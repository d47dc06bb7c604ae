/*
 * Keeps crop start, end and size consistent and carries them in a one-line record. The record
 * holds start and size but not the end: the reader works the end out again, and the size getters
 * work the size out from start and end. The writer emits the stored sizes as they are, so after
 * changing a start or end, call both size getters before writing.
 */
#include "TCropSave.h"

#include "KmfRecordIO.h"

namespace {
constexpr std::uint32_t kCropRecordVersion = KmfRecordIO::Version(1, 2);

// Sizes and ends are carried as 32-bit values; the arithmetic on values a
// file supplies must not overflow.
std::int32_t Clamp32(std::int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}
}  // namespace

// Start 1 with end 0 describes an empty range, as 0 - 1 + 1 gives size 0.
void TCropSave::setDefaults() {
  mEnabled = false;
  mOriginalCCDXSize = 0;
  mOriginalCCDYSize = 0;
  mCropXStart = 1;
  mCropYStart = 1;
  mCropXEnd = 0;
  mCropYEnd = 0;
  mCropXSize = 0;
  mCropYSize = 0;
  mCropXBin = 1;
  mCropYBin = 1;
}

int TCropSave::GetCropXSize() {
  // Both ends are inclusive: columns 101 to 612 give 512. Widening the first operand makes the
  // whole expression 64-bit.
  mCropXSize = Clamp32(std::int64_t{mCropXEnd} - mCropXStart + 1);
  return mCropXSize;
}

int TCropSave::GetCropYSize() {
  mCropYSize = Clamp32(std::int64_t{mCropYEnd} - mCropYStart + 1);
  return mCropYSize;
}

std::ostream& operator<<(std::ostream& os, const TCropSave& c) {
  os << kCropRecordVersion << ' ' << (c.mEnabled ? 1 : 0) << ' ' << c.mOriginalCCDXSize << ' ' << c.mOriginalCCDYSize << ' '
     << c.mCropXSize << ' ' << c.mCropYSize << ' ' << c.mCropXBin << ' ' << c.mCropYBin << ' ' << c.mCropXStart << ' '
     << c.mCropYStart;
  return os;
}

std::istream& operator>>(std::istream& is, TCropSave& c) {
  std::uint32_t version = 0;
  std::int32_t enabled = 0;
  is >> version >> enabled >> c.mOriginalCCDXSize >> c.mOriginalCCDYSize >> c.mCropXSize >> c.mCropYSize >>
      c.mCropXBin >> c.mCropYBin;
  if (!is) return is;
  c.mEnabled = enabled != 0;
  const std::uint32_t major = version >> 16;
  const std::uint32_t minor = version & 0xFFFFu;
  if (KmfRecordIO::Carries(major, minor, 2)) {
    is >> c.mCropXStart >> c.mCropYStart;
  } else {
    // Records before 1.2 carry no start, so the crop begins at 1 and the end equals the size.
    c.mCropXStart = 1;
    c.mCropYStart = 1;
  }
  c.mCropXEnd = Clamp32(std::int64_t{c.mCropXSize} + c.mCropXStart - 1);
  c.mCropYEnd = Clamp32(std::int64_t{c.mCropYSize} + c.mCropYStart - 1);
  return is;
}
