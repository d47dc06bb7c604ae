// Rectangles, points and sub-images in sensor coordinates.
//
// Columns and rows count from 1; rows count from the bottom of the sensor
// upwards, so a rectangle or sub-image has top >= bottom and left <= right
// (except the result of TKelvoRect::Normalized, which puts the smaller row in
// top so that search loops can walk rows upwards from top to bottom).
#ifndef KELVO_IMAGE_KELVOGEOMETRY_H
#define KELVO_IMAGE_KELVOGEOMETRY_H

#include <cstdint>
#include <istream>
#include <ostream>

struct tagKELVORECT {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

class TKelvoRect : public tagKELVORECT {
public:
  TKelvoRect() : tagKELVORECT{0, 0, 0, 0} {}
  TKelvoRect(int left, int top, int right, int bottom) : tagKELVORECT{} { Set(left, top, right, bottom); }
  TKelvoRect(const TKelvoRect&) = default;
  TKelvoRect& operator=(const TKelvoRect&) = default;

  void Set(int left, int top, int right, int bottom);
  int Top() const { return top; }
  int Bottom() const { return bottom; }
  int Width() const { return right - left; }
  bool IsNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  TKelvoRect Normalized() const;
};

struct tagKELVOPOINT {
  std::int32_t x;
  std::int32_t y;
};

class TKelvoPoint : public tagKELVOPOINT {
public:
  TKelvoPoint() : tagKELVOPOINT{0, 0} {}
  TKelvoPoint(int x, int y) : tagKELVOPOINT{x, y} {}
  TKelvoPoint(const TKelvoPoint&) = default;
  TKelvoPoint& operator=(const TKelvoPoint&) = default;
};

struct LONG_RECT {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
  bool operator==(const LONG_RECT& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

struct TSubImage {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
  std::int32_t vertical_bin;
  std::int32_t horizontal_bin;
  bool operator==(const TSubImage& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom &&
           vertical_bin == o.vertical_bin && horizontal_bin == o.horizontal_bin;
  }
  bool operator!=(const TSubImage& o) const { return !(*this == o); }
};

int Max(int a, int b);
int Min(int a, int b);

// Values a sub-image stores: the whole pixel product divided by the whole bin
// product, in unsigned 32-bit arithmetic as the file records it.
std::uint32_t SubImageValueCount(const TSubImage& sub);

// Stored values per row of a sub-image.
inline int SubImageRowLength(const TSubImage& sub) {
  return (sub.right - sub.left + 1) / sub.horizontal_bin;
}

// Stored rows of a sub-image.
inline int SubImageRowCount(const TSubImage& sub) {
  return (sub.top - sub.bottom + 1) / sub.vertical_bin;
}

// A sub-image whose extents and binning a reader can trust: at least one
// column and row, binning at least 1 (no division by zero).
bool IsWellFormedSubImage(const TSubImage& sub);

// Index of sensor pixel (x, y) within a sub-image's run of values.
std::uint32_t SubImagePointOffset(int x, int y, const TSubImage& sub);

std::ostream& operator<<(std::ostream& os, TSubImage& sub);
std::istream& operator>>(std::istream& is, TSubImage& sub);
std::ostream& operator<<(std::ostream& os, LONG_RECT& rect);
std::istream& operator>>(std::istream& is, LONG_RECT& rect);

#endif
