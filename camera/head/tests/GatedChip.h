// The gated camera head's EEPROM chip laid out byte by byte: eight 256-byte
// blocks at devices 0x50 to 0x57 of the head's bus.
#ifndef KELVO_HEAD_TESTS_GATEDCHIP_H
#define KELVO_HEAD_TESTS_GATEDCHIP_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "SimI2CBus.h"

// Eight 256-byte blocks, as they sit at devices 0x50 to 0x57.
struct GatedChip {
  std::array<std::array<uint8_t, 256>, 8> blocks;
  explicit GatedChip(uint8_t fill = 0xFF) {
    for (auto& block : blocks) block.fill(fill);
  }
  void Byte(int block, int offset, uint8_t value) { blocks[block][offset] = value; }
  // The characters, then one zero byte when shorter than 20.
  void Text(int block, int offset, const std::string& text) {
    for (size_t i = 0; i < 20; ++i) {
      if (i < text.size()) {
        blocks[block][offset + i] = static_cast<uint8_t>(text[i]);
      } else {
        blocks[block][offset + i] = 0;
        break;
      }
    }
  }
  void Word(int block, int offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) blocks[block][(offset + i) & 0xFF] = static_cast<uint8_t>(value >> (8 * i));
  }
  void Float(int block, int offset, float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    Word(block, offset, word);
  }
  uint32_t WordAt(int block, int offset) const {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(blocks[block][offset + i]) << (8 * i);
    return value;
  }
  float FloatAt(int block, int offset) const {
    const uint32_t word = WordAt(block, offset);
    float value;
    std::memcpy(&value, &word, 4);
    return value;
  }
  std::string TextAt(int block, int offset, size_t length) const {
    return std::string(reinterpret_cast<const char*>(&blocks[block][offset]), length);
  }

  // A complete image of the given version text with distinct values.
  static GatedChip Complete(const std::string& version) {
    GatedChip chip;
    chip.Byte(0, 0, '+');
    chip.Text(0, 1, "Kelvo Technology");
    chip.Text(0, 21, version);
    chip.Text(0, 41, "SN00427B");
    chip.Text(0, 61, "12345678901234567890");  // 20 characters: no terminator
    chip.Text(0, 81, "03/04/2019");
    chip.Text(0, 101, "RB");
    chip.Text(0, 121, "HQ9");
    chip.Text(0, 141, "512");
    chip.Text(0, 161, "CX");
    chip.Byte(0, 181, 5);
    chip.Text(0, 182, "B");
    chip.Text(0, 202, "FT,UV");
    chip.Text(0, 222, "12.34.56");
    chip.Float(1, 0, 16.0f);
    chip.Float(1, 4, 12.5f);
    chip.Word(1, 8, 512);
    chip.Word(1, 12, 256);
    chip.Word(1, 16, 11);
    chip.Word(1, 20, 12);
    chip.Word(1, 24, 13);
    chip.Word(1, 28, 14);
    chip.Byte(1, 32, 1);
    chip.Byte(1, 33, 1);
    chip.Word(1, 34, 600);
    chip.Word(1, 38, 0x0201);  // slow factor 513; its second byte is the slow readout byte
    chip.Byte(1, 43, 1);
    chip.Text(1, 44, "18");
    chip.Text(1, 64, "S");
    chip.Text(1, 84, "07");
    chip.Text(1, 104, "R");
    chip.Text(1, 124, "P46");
    chip.Text(1, 144, "3.5");
    chip.Text(1, 164, "D");
    chip.Text(1, 184, "E");
    chip.Text(1, 204, "9");
    chip.Byte(1, 224, 1);
    chip.Byte(1, 225, 0);
    chip.Byte(1, 226, 1);
    chip.Byte(1, 227, 0);
    chip.Text(1, 228, "H7");
    chip.Byte(1, 248, 1);
    return chip;
  }

  // The calibration table: "OPTICAL", the count, then the points in the
  // layout of the version (two floats x, y per point, or five floats).
  void Table(int n, const std::vector<std::array<float, 5>>& points, bool fiveFloats) {
    for (int i = 0; i < 7; ++i) blocks[2][i] = static_cast<uint8_t>("OPTICAL"[i]);
    Word(2, 7, static_cast<uint32_t>(n));
    if (!fiveFloats) {
      for (size_t k = 0; k < points.size(); ++k) {
        Float(2, 11 + 8 * static_cast<int>(k), points[k][1]);
        Float(2, 15 + 8 * static_cast<int>(k), points[k][0]);
      }
      return;
    }
    for (size_t k = 0; k < points.size(); ++k) {
      for (int j = 0; j < 5; ++j) {
        const auto [block, offset] = FiveFloatSlot(static_cast<int>(k) * 5 + j);
        Float(block, offset, points[k][j]);
      }
    }
  }
  // Where float number i of the five-float table sits: 61 floats from
  // offset 11 of block 2, then 64 per block from offset 0.
  static std::pair<int, int> FiveFloatSlot(int i) {
    if (i < 61) return {2, 11 + 4 * i};
    i -= 61;
    return {3 + i / 64, 4 * (i % 64)};
  }

  void LoadInto(usbsim::SimI2CBus& bus) const {
    for (int b = 0; b < 8; ++b)
      std::memcpy(bus.Device(static_cast<uint8_t>(0x50 + b)).registers.data(), blocks[b].data(), 256);
  }
  static GatedChip From(usbsim::SimI2CBus& bus) {
    GatedChip chip;
    for (int b = 0; b < 8; ++b)
      std::memcpy(chip.blocks[b].data(), bus.Device(static_cast<uint8_t>(0x50 + b)).registers.data(), 256);
    return chip;
  }
};

// Increasing widths: the points CheckPoints keeps whole.
inline std::vector<std::array<float, 5>> IncreasingPoints(int n) {
  std::vector<std::array<float, 5>> points;
  for (int k = 0; k < n; ++k) {
    const float x = 1.0f + 0.5f * static_cast<float>(k);
    points.push_back({3.0f + 0.25f * x + 0.125f * x * x, x, 100.0f + static_cast<float>(k), x + 0.25f,
                      200.0f + static_cast<float>(k)});
  }
  return points;
}

#endif
