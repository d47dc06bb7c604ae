// Mirroring of image data on its way to the caller. Images are row-major,
// width x height pixels, row 0 first; source and destination must not
// overlap. Every operation answers 1 when a pointer is null (nothing is
// written), else 0. Only the value 1 of a flag means "set".
#ifndef KELVO_PARAMS_DATAFLIP_H
#define KELVO_PARAMS_DATAFLIP_H

#include <cstdint>

class TDataFlip {
public:
  static int DataFlip16To16(std::uint16_t* dst, const std::uint16_t* src, int width, int height, int flipH, int flipV);
  static int DataFlip32To16(std::uint16_t* dst, const std::uint32_t* src, int width, int height, int flipH, int flipV);
  static int DataFlip32To32(std::uint32_t* dst, const std::uint32_t* src, int width, int height, int flipH, int flipV);
  static int DataFlip16To32(std::uint32_t* dst, const std::uint16_t* src, int width, int height, int flipH, int flipV);
};

#endif
