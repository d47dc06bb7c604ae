// Small integer geometry unit of the platform layer: integer square root,
// point and size magnitudes, and a rectangle in screen orientation
// (left <= right, top <= bottom once normalised).
#ifndef KELVO_CORE_KELVOPLATFORMGEOMETRY_H
#define KELVO_CORE_KELVOPLATFORMGEOMETRY_H

namespace KelvoUtility {

// Largest integer whose square does not exceed value; 0 for values below 1.
int Sqrt(long long value);

struct TPoint {
  int x = 0;
  int y = 0;
  TPoint() = default;
  TPoint(int px, int py) : x(px), y(py) {}
  int Magnitude() const;
};

struct TSize {
  int cx = 0;
  int cy = 0;
  TSize() = default;
  TSize(int w, int h) : cx(w), cy(h) {}
  int Magnitude() const;
};

struct TRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  TRect() = default;
  TRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

  // Orders the edges so that left <= right and top <= bottom.
  TRect& Normalize();
  TRect& Offset(int dx, int dy);
  // Grows each side outwards by dx and dy (negative values shrink).
  TRect& Inflate(int dx, int dy);
  // Intersection; a rectangle that does not overlap becomes null.
  TRect& operator&=(const TRect& other);
  // Smallest rectangle holding both; a null operand adds nothing.
  TRect& operator|=(const TRect& other);
  // Removes other where it covers a whole side of this rectangle, leaving a
  // rectangle; any other overlap leaves this rectangle unchanged.
  TRect& Subtract(const TRect& other);
  void SetNull();
  bool IsNull() const;
  // True when the two rectangles overlap or share an edge.
  bool Touches(const TRect& other) const;
  bool IsEmpty() const { return left >= right || top >= bottom; }
  bool operator==(const TRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

}  // namespace KelvoUtility

#endif
