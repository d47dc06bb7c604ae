// The 256-colour palette of the bitmap saves, read from a text file of up
// to 256 entries, each three unsigned decimal numbers red, green and blue
// separated by white space; each value is kept as its low byte. Entries the
// file does not supply (it ends, or a value cannot be read) are grey levels
// (i, i, i), and so is every entry when the file cannot be opened.
#ifndef KELVO_API_PALETTEFILE_H
#define KELVO_API_PALETTEFILE_H

#include <array>
#include <cstdint>

struct TPaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

std::array<TPaletteEntry, 256> ReadPaletteFile(const char* path);

#endif
