// Descriptions and pixel series for the format spooler tests.
#ifndef KELVO_ACQMEM_FORMAT_TESTS_FORMATSPOOLTESTSUPPORT_H
#define KELVO_ACQMEM_FORMAT_TESTS_FORMATSPOOLTESTSUPPORT_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KelvoSpoolKeys.h"

namespace FormatSpoolTest {

// One sub-image of width x height, unbinned, in a series of images.
inline TKelvoSpoolKeys Keys(int width, int height, unsigned int images, unsigned int mode = 3) {
  TKelvoSpoolKeys keys;
  keys.mImageRect->Set(1, height, width, 1);
  keys.CreateSubRects(1);
  keys.CreateNHBin(1);
  keys.CreateNVBin(1);
  keys.mNumberSubImages = 1;
  keys.mSubRects[0].Set(1, height, width, 1);
  keys.mNHBin[0] = 1;
  keys.mNVBin[0] = 1;
  keys.mNumberImages = images;
  keys.mAcquisitionMode = mode;
  keys.mReadMode = 4;
  keys.mExposureTime = 0.25f;
  keys.mAccumulateCycleTime = 0.5f;
  keys.mKineticCycleTime = 1.5f;
  keys.mPixelReadoutTime = 3e-6f;
  keys.mVShiftSpeed = 4.25f;
  keys.mTriggerMode = 1;
  keys.mTemperature = -60.0f;
  keys.mTime = 1700000000;
  std::strcpy(keys.mHeadModel, "KH-TEST");
  return keys;
}

// Image i: pixel p holds (i * 1000 + p) modulo the pixel type.
template <typename T>
std::vector<T> Image(unsigned int index, std::size_t pixels) {
  std::vector<T> image(pixels);
  for (std::size_t p = 0; p < pixels; ++p) image[p] = static_cast<T>(index * 1000u + p);
  return image;
}

inline std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

inline std::uint16_t Le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

}  // namespace FormatSpoolTest

#endif
