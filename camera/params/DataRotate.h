// Quarter turns of image data on its way to the caller. The source is
// width x height pixels, row-major, row 0 taken as the bottom row of the
// picture; the result is height pixels wide and width rows high. Direction 1
// turns clockwise, 2 anticlockwise, any other value copies. Every operation
// answers 1 when a pointer is null (nothing is written), else 0.
#ifndef KELVO_PARAMS_DATAROTATE_H
#define KELVO_PARAMS_DATAROTATE_H

#include <cstdint>

class TDataRotate {
public:
  static int DataRotate16To16(std::uint16_t* dst, const std::uint16_t* src, int width, int height, int direction);
  static int DataRotate32To16(std::uint16_t* dst, const std::uint32_t* src, int width, int height, int direction);
  static int DataRotate32To32(std::uint32_t* dst, const std::uint32_t* src, int width, int height, int direction);
  static int DataRotate16To32(std::uint32_t* dst, const std::uint16_t* src, int width, int height, int direction);
};

#endif
