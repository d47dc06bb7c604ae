// The frame bytes of the simulated camera: the pattern of usbsim_frame_pixel
// in the layout's pixel width and byte order.
#include "UsbCamSimFrames.h"

#include <algorithm>
#include <cmath>

namespace usbsim {

void PutPixel(uint8_t* out, unsigned long long value, unsigned bytes, bool msbFirst) {
  for (unsigned b = 0; b < bytes; ++b) {
    unsigned shift = msbFirst ? 8 * (bytes - 1 - b) : 8 * b;
    out[b] = static_cast<uint8_t>((value >> shift) & 0xFF);
  }
}

void WriteFramePixels(uint8_t* out, const usbsim_frame_layout& layout, unsigned frame, unsigned sent) {
  const usbsim_frame_layout l = layout;
  const unsigned pixels = l.width * l.height;
  const bool msbFirst = l.msb_first != 0;
  for (unsigned i = 0; i < sent; ++i, out += l.bytes_per_pixel)
    PutPixel(out, i >= pixels ? 0 : usbsim_frame_pixel(&l, frame, i), l.bytes_per_pixel, msbFirst);
}

}  // namespace usbsim

extern "C" {

unsigned long long usbsim_frame_pixel(const usbsim_frame_layout* layout, unsigned frame, unsigned i) {
  unsigned long long mask = layout->bytes_per_pixel >= 4 ? 0xFFFFFFFFull : 0xFFFFull;
  unsigned long long value;
  switch (i) {
    case 0: value = frame; break;
    case 1: value = layout->width; break;
    case 2: value = layout->height; break;
    case 3: value = layout->hbin; break;
    case 4: value = layout->vbin; break;
    case 5: value = layout->left + 65536ull * layout->bottom; break;
    default:
      if (layout->exposure_s > 0) {
        // A long exposure saturates the pixel; the light's counts beyond
        // what the pixel holds are not wrapped round.
        const double light = std::round(layout->counts_per_second * layout->exposure_s);
        const double signal = layout->bias + std::min(light, static_cast<double>(mask)) + (frame * 7919ull + i) % 16;
        return static_cast<unsigned long long>(std::min(signal, static_cast<double>(mask)));
      }
      value = frame * 7919ull + i;
      break;
  }
  return value & mask;
}

}  // extern "C"
