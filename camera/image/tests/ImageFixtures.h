// Small images shared by the image model tests.
#ifndef KELVO_IMAGE_TESTS_IMAGEFIXTURES_H
#define KELVO_IMAGE_TESTS_IMAGEFIXTURES_H

#include "TKelvoImage.h"

// A series of zeroed 2 x 2 images, one sub-image, binning 1.
inline TKelvoImage TwoByTwoSeries(std::uint32_t images, DataStore::ePixelDataType type) {
  TSubImage sub{1, 2, 2, 1, 1, 1};
  return TKelvoImage(TKelvoRect(1, 2, 2, 1), 1, &sub, images, false, true, type);
}

#endif
