/*
 * Copies gate calibration points between a byte block and the tables, in one of two layouts picked
 * by the structure version. LayoutFor says where offsets and points lie and which tables the
 * columns belong to, and BlockLength gives the size that reading and writing check before they
 * touch the points. The header is checked separately, so count and offsets can be transferred
 * while the points are not.
 */
#include "GateWidthControl.h"

#include <cstring>

namespace {
constexpr std::size_t kCountAt = 1;
constexpr std::size_t kOffsetAt = 5;
// The points follow the offsets directly: 5 + 4 * 1 = 9 with one offset, 5 + 4 * 3 = 17 with
// three. A stride is four bytes per column.
constexpr std::size_t kFiveColumnStart = 9, kFiveColumnStride = 20;
constexpr std::size_t kFourColumnStart = 17, kFourColumnStride = 16;
// Tables the values of one point go to, in their order on the chip.
constexpr int kFiveColumnTables[5] = {0, 1, 2, 3, 4};
constexpr int kFourColumnTables[4] = {0, 5, 6, 7};

bool HasTables(uint32_t points) { return points >= 2 && points <= TGateWidthControl::kMaxPoints; }
}  // namespace

std::size_t TGateWidthControl::BlockLength(uint32_t points, uint32_t structureVersion) {
  if (!HasTables(points)) return 0;
  return structureVersion >= kFourColumnVersion ? kFourColumnStart + kFourColumnStride * points
                                                : kFiveColumnStart + kFiveColumnStride * points;
}

namespace {
// Where the values of each point lie in a layout.
struct Layout {
  std::size_t offsets, start, stride;
  const int* tables;
  int columns;
};

Layout LayoutFor(uint32_t structureVersion) {
  if (structureVersion >= TGateWidthControl::kFourColumnVersion)
    return {3, kFourColumnStart, kFourColumnStride, kFourColumnTables, 4};
  return {1, kFiveColumnStart, kFiveColumnStride, kFiveColumnTables, 5};
}
}  // namespace

void TGateWidthControl::ReadFromBlock(const uint8_t* block, std::size_t available, uint32_t structureVersion) {
  NumberOfPoints = 0;
  GateOffsets[0] = GateOffsets[1] = GateOffsets[2] = 0.0f;
  Valid = 0;
  const Layout layout = LayoutFor(structureVersion);
  if (block == nullptr || available < kOffsetAt + 4 * layout.offsets) return;
  NumberOfPoints = block[kCountAt];
  std::memcpy(GateOffsets, block + kOffsetAt, 4 * layout.offsets);
  const std::size_t length = BlockLength(NumberOfPoints, structureVersion);
  // Count and offsets stay set on this return and the tables keep what they held before, so Valid
  // has to be checked before the tables are used. In the five-column layout 25 points need 9 + 500
  // = 509 bytes.
  if (length == 0 || length > available) return;
  for (uint32_t p = 0; p < NumberOfPoints; ++p)
    for (int k = 0; k < layout.columns; ++k)
      std::memcpy(&Tables[layout.tables[k]][p], block + layout.start + layout.stride * p + 4 * k, 4);
  Valid = 1;
}

void TGateWidthControl::WriteToBlock(uint8_t* block, std::size_t available, uint32_t structureVersion) {
  const Layout layout = LayoutFor(structureVersion);
  if (block == nullptr || available < kOffsetAt + 4 * layout.offsets) return;
  block[kCountAt] = static_cast<uint8_t>(NumberOfPoints);
  std::memcpy(block + kOffsetAt, GateOffsets, 4 * layout.offsets);
  const std::size_t length = BlockLength(NumberOfPoints, structureVersion);
  if (length == 0 || length > available) return;
  // The floats start at odd offsets in the block, so they are copied bytewise rather than through
  // a float pointer.
  for (uint32_t p = 0; p < NumberOfPoints; ++p)
    for (int k = 0; k < layout.columns; ++k)
      std::memcpy(block + layout.start + layout.stride * p + 4 * k, &Tables[layout.tables[k]][p], 4);
  Valid = 1;
}
