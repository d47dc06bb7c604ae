/*
 * Fills a 256-entry table with a grey ramp, then reads the file number by number and overwrites
 * entries from the front, one complete triple at a time, until a number cannot be read.
 */
#include "PaletteFile.h"

#include <cctype>
#include <cstdio>

namespace {

// The next unsigned decimal number of the file, skipping white space; false
// at the end or at anything else.
bool ReadNumber(std::FILE* file, unsigned long& value) {
  int c = std::fgetc(file);
  while (c != EOF && std::isspace(c)) c = std::fgetc(file);
  if (c == EOF || !std::isdigit(c)) return false;
  value = 0;
  while (c != EOF && std::isdigit(c)) {
    value = value * 10 + static_cast<unsigned long>(c - '0');
    c = std::fgetc(file);
  }
  // The character that ended the number goes back, so the next call meets it: after "12x" gives
  // 12, the x stops the next read.
  if (c != EOF) std::ungetc(c, file);
  return true;
}

}  // namespace

std::array<TPaletteEntry, 256> ReadPaletteFile(const char* path) {
  std::array<TPaletteEntry, 256> palette;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const auto grey = static_cast<uint8_t>(i);
    palette[i] = {grey, grey, grey};
  }
  std::FILE* file = path != nullptr ? std::fopen(path, "r") : nullptr;
  if (file == nullptr) return palette;
  for (TPaletteEntry& entry : palette) {
    unsigned long rgb[3];
    // An incomplete triple leaves its entry grey.
    if (!ReadNumber(file, rgb[0]) || !ReadNumber(file, rgb[1]) || !ReadNumber(file, rgb[2])) break;
    entry = {static_cast<uint8_t>(rgb[0] & 0xFF), static_cast<uint8_t>(rgb[1] & 0xFF),
             static_cast<uint8_t>(rgb[2] & 0xFF)};
  }
  std::fclose(file);
  return palette;
}
