// The sub-image record of the image model: the sensor rectangle of one
// sub-image and its binnings. The image model owns its definition; until that
// is part of the build the record is declared here with the same layout.
#ifndef KELVO_PARAMS_SUBIMAGE_H
#define KELVO_PARAMS_SUBIMAGE_H

#if __has_include("KelvoGeometry.h")
#include "KelvoGeometry.h"
#else
#include <cstdint>
struct TSubImage {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
  std::int32_t vertical_bin;
  std::int32_t horizontal_bin;
};
#endif

#endif
