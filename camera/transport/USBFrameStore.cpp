/*
 * Dispatches each frame through three levels of choice before a pixel is touched: StoreUSBFrame()
 * tries a plain memcpy and otherwise picks the slot's pixel type, StoreInto() picks the width and
 * byte order of the source, and Store() picks between converting and photon counting, with or
 * without summing. Each choice becomes a template argument, so the loops in Convert() and Count()
 * carry no tests of the format. No state is kept between calls; a sum builds up in the caller's
 * slot.
 */
#include "USBFrameStore.h"

#include <cstring>

namespace {

inline uint16_t Swap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }

// Source pixel k of Word-wide pixels, in the camera's byte order (the hosts
// are little-endian; Swapped: most significant byte first).
template <typename Word, bool Swapped>
struct Source {
  // The memcpy allows a source address that is not aligned to Word, where a cast pointer would
  // not.
  static uint32_t At(const unsigned char* s, size_t k) {
    Word v;
    std::memcpy(&v, s + sizeof(Word) * k, sizeof(Word));
    return Swapped ? Swap(v) : v;
  }
};
using Native16 = Source<uint16_t, false>;
using Swapped16 = Source<uint16_t, true>;
using Native32 = Source<uint32_t, false>;
using Swapped32 = Source<uint32_t, true>;

// The buffers must not overlap, as __restrict promises the compiler.
template <typename Read, typename Pixel, bool Sum>
void Convert(const unsigned char* __restrict source, Pixel* __restrict slot, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const Pixel v = static_cast<Pixel>(Read::At(source, k));
    // A 16-bit slot wraps: 65535 plus 2 is stored as 1.
    slot[k] = Sum ? static_cast<Pixel>(slot[k] + v) : v;
  }
}

// Photon counting: 1 for a 16-bit source value inside the thresholds.
template <typename Read, typename Pixel, bool Sum>
void Count(const unsigned char* __restrict source, Pixel* __restrict slot, size_t n, uint32_t lower, uint32_t upper) {
  // Both thresholds count as inside: with 100 and 200, the values 100 and 200 give 1, while 99 and
  // 201 give 0. A lower threshold above the upper one gives 0 for every pixel.
  for (size_t k = 0; k < n; ++k) {
    const uint32_t v = Read::At(source, k);
    const Pixel hit = static_cast<Pixel>(lower <= v && v <= upper ? 1 : 0);
    slot[k] = Sum ? static_cast<Pixel>(slot[k] + hit) : hit;
  }
}

template <typename Read, typename Pixel>
void Store(const unsigned char* source, Pixel* slot, bool sum, const TUSBFrameFormat& f) {
  const size_t n = f.pixels;
  if (f.photonCounting) {
    if (sum) Count<Read, Pixel, true>(source, slot, n, f.lowerThreshold, f.upperThreshold);
    else Count<Read, Pixel, false>(source, slot, n, f.lowerThreshold, f.upperThreshold);
  } else if (sum) {
    Convert<Read, Pixel, true>(source, slot, n);
  } else {
    Convert<Read, Pixel, false>(source, slot, n);
  }
}

template <typename Pixel>
void StoreInto(const unsigned char* source, Pixel* slot, bool sum, const TUSBFrameFormat& f) {
  // Photon counting always reads 16-bit source pixels.
  const bool wide = f.bytesPerPixel == 4 && !f.photonCounting;
  if (!wide) {
    if (f.nativeOrder) Store<Native16>(source, slot, sum, f);
    else Store<Swapped16>(source, slot, sum, f);
  } else {
    if (f.nativeOrder) Store<Native32>(source, slot, sum, f);
    else Store<Swapped32>(source, slot, sum, f);
  }
}

}  // namespace

void StoreUSBFrame(const unsigned char* source, void* slot, bool wideRing, bool sum, const TUSBFrameFormat& format) {
  if (source == nullptr || slot == nullptr || format.pixels == 0) return;
  const bool copy = !sum && !format.photonCounting && format.nativeOrder &&
                    (wideRing ? format.bytesPerPixel == 4 : format.bytesPerPixel == 2);
  if (copy) {
    // The cast comes before the product so that a large frame's byte count is not cut to 32 bits.
    std::memcpy(slot, source, static_cast<size_t>(format.pixels) * format.bytesPerPixel);
    return;
  }
  if (wideRing) StoreInto(source, static_cast<uint32_t*>(slot), sum, format);
  else StoreInto(source, static_cast<uint16_t*>(slot), sum, format);
}
