// Gate calibration points of the USB gated camera: the TTL widths and the
// measured optical widths the delay generator's width is fitted from. Kept
// inside the head EEPROM image and filled from its gate width page.
#ifndef KELVO_INTENSIFIER_GATEWIDTHCONTROL_H
#define KELVO_INTENSIFIER_GATEWIDTHCONTROL_H

#include <cstddef>
#include <cstdint>

class TGateWidthControl {
 public:
  static constexpr int kTables = 8;
  static constexpr int kMaxPoints = 25;
  // Layout of the gate width page: the three-offset layout with four values
  // per point starts with this structure version.
  static constexpr uint32_t kFourColumnVersion = 31;

  TGateWidthControl() = default;

  // Decodes the gate width block that starts at block (available bytes from
  // there, the points running on into the following pages). Clears the
  // count, the offsets and the valid flag first; the tables are read and the
  // flag set only for 2 to 25 points. Points that would lie past available
  // are not read and leave the flag clear.
  void ReadFromBlock(const uint8_t* block, std::size_t available, uint32_t structureVersion);
  // The inverse: count, offsets and, for 2 to 25 points, the tables (which
  // sets the valid flag). Bytes past available are not written.
  void WriteToBlock(uint8_t* block, std::size_t available, uint32_t structureVersion);

  // Bytes the block of n points takes in a layout (0 for a count that
  // carries no tables).
  static std::size_t BlockLength(uint32_t points, uint32_t structureVersion);

  uint8_t Valid = 0;
  float Tables[kTables][kMaxPoints] = {};
  float GateOffsets[3] = {0.0f, 0.0f, 0.0f};
  uint32_t NumberOfPoints = 0;
};

#endif
