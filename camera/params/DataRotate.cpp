#include "DataRotate.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "PixelConvert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The turn works on 8 x 8 blocks: eight source rows are read as short runs
// into a block held in registers and written out as eight short destination
// runs. Source rows of one block lie a power of two apart in memory on the
// usual sensor widths, so larger blocks would fight over the same cache set.
// Blocks are visited in tiles so that the destination lines they share stay
// in cache between neighbouring blocks.
constexpr std::size_t kBlock = 8;
constexpr std::size_t kTile = 128;

// Source pixel (x, y) goes to destination row (clockwise ? w-1-x : x),
// column (clockwise ? y : h-1-y); the destination is h pixels wide.
template <typename To, typename From>
inline void RotatePixel(To* __restrict dst, const From* __restrict src, std::size_t w, std::size_t h, std::size_t x,
                        std::size_t y, bool clockwise) {
  const From v = src[x + y * w];
  if (clockwise)
    dst[y + (w - 1 - x) * h] = KelvoPixel::Convert<To>(v);
  else
    dst[(h - 1 - y) + x * h] = KelvoPixel::Convert<To>(v);
}

#if defined(__SSE2__)
template <bool Clockwise>
void RotateBlock16(std::uint16_t* __restrict dst, const std::uint16_t* __restrict src, std::size_t w, std::size_t h,
                   std::size_t x0, std::size_t y0);
template <bool Clockwise>
void RotateBlock32(std::uint32_t* __restrict dst, const std::uint32_t* __restrict src, std::size_t w, std::size_t h,
                   std::size_t x0, std::size_t y0);
#endif

template <typename To, typename From, bool Clockwise>
inline void RotateBlock(To* __restrict dst, const From* __restrict src, std::size_t w, std::size_t h, std::size_t x0,
                        std::size_t y0) {
#if defined(__SSE2__)
  // Same-width blocks are turned in SSE registers.
  if constexpr (std::is_same_v<To, From> && sizeof(To) == 2) {
    RotateBlock16<Clockwise>(dst, src, w, h, x0, y0);
    return;
  } else if constexpr (std::is_same_v<To, From> && sizeof(To) == 4) {
    RotateBlock32<Clockwise>(dst, src, w, h, x0, y0);
    return;
  }
#endif
  To block[kBlock][kBlock];  // block[c][r]: source column x0+c, source row y0+r
  for (std::size_t r = 0; r < kBlock; ++r) {
    const From* in = src + (y0 + r) * w + x0;
    for (std::size_t c = 0; c < kBlock; ++c) block[c][Clockwise ? r : kBlock - 1 - r] = KelvoPixel::Convert<To>(in[c]);
  }
  for (std::size_t c = 0; c < kBlock; ++c) {
    To* out = Clockwise ? dst + (w - 1 - (x0 + c)) * h + y0 : dst + (x0 + c) * h + (h - y0 - kBlock);
    for (std::size_t r = 0; r < kBlock; ++r) out[r] = block[c][r];
  }
}

#if defined(__SSE2__)
// Same-width blocks are turned in SSE registers: a transpose, with the rows
// taken in reverse order for the anticlockwise turn.
template <bool Clockwise>
void RotateBlock16(std::uint16_t* __restrict dst, const std::uint16_t* __restrict src, std::size_t w,
                          std::size_t h, std::size_t x0, std::size_t y0) {
  __m128i a[8];
  for (std::size_t r = 0; r < 8; ++r)
    a[Clockwise ? r : 7 - r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (y0 + r) * w + x0));
  const __m128i t0 = _mm_unpacklo_epi16(a[0], a[1]), t1 = _mm_unpackhi_epi16(a[0], a[1]);
  const __m128i t2 = _mm_unpacklo_epi16(a[2], a[3]), t3 = _mm_unpackhi_epi16(a[2], a[3]);
  const __m128i t4 = _mm_unpacklo_epi16(a[4], a[5]), t5 = _mm_unpackhi_epi16(a[4], a[5]);
  const __m128i t6 = _mm_unpacklo_epi16(a[6], a[7]), t7 = _mm_unpackhi_epi16(a[6], a[7]);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
  const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
  const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
  const __m128i col[8] = {_mm_unpacklo_epi64(u0, u4), _mm_unpackhi_epi64(u0, u4), _mm_unpacklo_epi64(u1, u5),
                          _mm_unpackhi_epi64(u1, u5), _mm_unpacklo_epi64(u2, u6), _mm_unpackhi_epi64(u2, u6),
                          _mm_unpacklo_epi64(u3, u7), _mm_unpackhi_epi64(u3, u7)};
  for (std::size_t c = 0; c < 8; ++c) {
    std::uint16_t* out = Clockwise ? dst + (w - 1 - (x0 + c)) * h + y0 : dst + (x0 + c) * h + (h - y0 - 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), col[c]);
  }
}

template <bool Clockwise>
void RotateBlock32(std::uint32_t* __restrict dst, const std::uint32_t* __restrict src, std::size_t w,
                          std::size_t h, std::size_t x0, std::size_t y0) {
  // Four 4 x 4 transposes; quadrant (qx, qy) of the source lands in
  // destination rows x0+4qx.. and columns of source rows y0+4qy...
  for (std::size_t qy = 0; qy < 2; ++qy)
    for (std::size_t qx = 0; qx < 2; ++qx) {
      __m128i a[4];
      for (std::size_t r = 0; r < 4; ++r)
        a[Clockwise ? r : 3 - r] =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (y0 + 4 * qy + r) * w + x0 + 4 * qx));
      const __m128i t0 = _mm_unpacklo_epi32(a[0], a[1]), t1 = _mm_unpackhi_epi32(a[0], a[1]);
      const __m128i t2 = _mm_unpacklo_epi32(a[2], a[3]), t3 = _mm_unpackhi_epi32(a[2], a[3]);
      const __m128i col[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2), _mm_unpacklo_epi64(t1, t3),
                              _mm_unpackhi_epi64(t1, t3)};
      const std::size_t yq = y0 + 4 * qy;
      for (std::size_t c = 0; c < 4; ++c) {
        const std::size_t x = x0 + 4 * qx + c;
        std::uint32_t* out = Clockwise ? dst + (w - 1 - x) * h + yq : dst + x * h + (h - yq - 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), col[c]);
      }
    }
}

#endif

template <typename To, typename From, bool Clockwise>
void RotateTiled(To* __restrict dst, const From* __restrict src, std::size_t w, std::size_t h) {
  const std::size_t wFull = w - w % kBlock;
  const std::size_t hFull = h - h % kBlock;
  for (std::size_t ty = 0; ty < hFull; ty += kTile) {
    const std::size_t ty1 = std::min(hFull, ty + kTile);
    for (std::size_t tx = 0; tx < wFull; tx += kTile) {
      const std::size_t tx1 = std::min(wFull, tx + kTile);
      // Down a column of blocks first: the eight destination rows of the
      // column are then written as whole cache lines.
      for (std::size_t x = tx; x < tx1; x += kBlock)
        for (std::size_t y = ty; y < ty1; y += kBlock) RotateBlock<To, From, Clockwise>(dst, src, w, h, x, y);
    }
  }
  // The ragged right columns and top rows, pixel by pixel.
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = (y < hFull ? wFull : 0); x < w; ++x) RotatePixel(dst, src, w, h, x, y, Clockwise);
}

template <typename To, typename From>
int Rotate(To* dst, const From* src, int width, int height, int direction) {
  if (dst == nullptr || src == nullptr) return 1;
  if (width <= 0 || height <= 0) return 0;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  if (direction == 1)
    RotateTiled<To, From, true>(dst, src, w, h);
  else if (direction == 2)
    RotateTiled<To, From, false>(dst, src, w, h);
  else
    KelvoPixel::Copy(src, src + w * h, dst);
  return 0;
}

}  // namespace

int TDataRotate::DataRotate16To16(std::uint16_t* dst, const std::uint16_t* src, int width, int height,
                                  int direction) {
  return Rotate(dst, src, width, height, direction);
}

int TDataRotate::DataRotate32To16(std::uint16_t* dst, const std::uint32_t* src, int width, int height,
                                  int direction) {
  return Rotate(dst, src, width, height, direction);
}

int TDataRotate::DataRotate32To32(std::uint32_t* dst, const std::uint32_t* src, int width, int height,
                                  int direction) {
  return Rotate(dst, src, width, height, direction);
}

int TDataRotate::DataRotate16To32(std::uint32_t* dst, const std::uint16_t* src, int width, int height,
                                  int direction) {
  return Rotate(dst, src, width, height, direction);
}
