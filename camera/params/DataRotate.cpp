#include "DataRotate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "KelvoCpu.h"
#include "KelvoVectorIntrinsics.h"
#include "PixelConvert.h"

namespace {

using KelvoUtility::TVectorLevel;

// The plain turn works on 8 x 8 blocks: eight source rows are read as short
// runs into a block held in registers and written out as eight short
// destination runs. Source rows of one block lie a power of two apart in
// memory on the usual sensor widths, so larger blocks would fight over the
// same cache set. Blocks are visited in tiles so that the destination lines
// they share stay in cache between neighbouring blocks.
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

template <typename To, typename From, bool Clockwise>
inline void RotateBlockPortable(To* __restrict dst, const From* __restrict src, std::size_t w, std::size_t h,
                                std::size_t x0, std::size_t y0) {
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

#if defined(__x86_64__)
// Same-width blocks are turned in SSE registers: a transpose, with the rows
// taken in reverse order for the anticlockwise turn.
template <bool Clockwise>
void RotateBlock16Sse2(std::uint16_t* __restrict dst, const std::uint16_t* __restrict src, std::size_t w,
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
void RotateBlock32Sse2(std::uint32_t* __restrict dst, const std::uint32_t* __restrict src, std::size_t w,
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

template <typename To, typename From, bool Clockwise, bool Sse2>
inline void RotateBlock(To* __restrict dst, const From* __restrict src, std::size_t w, std::size_t h, std::size_t x0,
                        std::size_t y0) {
#if defined(__x86_64__)
  if constexpr (Sse2 && std::is_same_v<To, From> && sizeof(To) == 2) {
    RotateBlock16Sse2<Clockwise>(dst, src, w, h, x0, y0);
    return;
  } else if constexpr (Sse2 && std::is_same_v<To, From> && sizeof(To) == 4) {
    RotateBlock32Sse2<Clockwise>(dst, src, w, h, x0, y0);
    return;
  }
#endif
  RotateBlockPortable<To, From, Clockwise>(dst, src, w, h, x0, y0);
}

// Turns the source pixels of columns [x0, x1) and rows [y0, y1): whole 8 x 8
// blocks in tiles, then the ragged right columns and top rows pixel by pixel.
template <typename To, typename From, bool Clockwise, bool Sse2>
void RotateRegion(To* __restrict dst, const From* __restrict src, std::size_t w, std::size_t h, std::size_t x0,
                  std::size_t x1, std::size_t y0, std::size_t y1) {
  if (x0 >= x1 || y0 >= y1) return;
  const std::size_t xFull = x0 + (x1 - x0) / kBlock * kBlock;
  const std::size_t yFull = y0 + (y1 - y0) / kBlock * kBlock;
  for (std::size_t ty = y0; ty < yFull; ty += kTile) {
    const std::size_t ty1 = std::min(yFull, ty + kTile);
    for (std::size_t tx = x0; tx < xFull; tx += kTile) {
      const std::size_t tx1 = std::min(xFull, tx + kTile);
      // Down a column of blocks first: the eight destination rows of the
      // column are then written as whole cache lines.
      for (std::size_t x = tx; x < tx1; x += kBlock)
        for (std::size_t y = ty; y < ty1; y += kBlock) RotateBlock<To, From, Clockwise, Sse2>(dst, src, w, h, x, y);
    }
  }
  for (std::size_t y = y0; y < y1; ++y)
    for (std::size_t x = (y < yFull ? xFull : x0); x < x1; ++x) RotatePixel(dst, src, w, h, x, y, Clockwise);
}

#if defined(__x86_64__)
// The wide turn (AVX2 or AVX-512) of same-width pixels works on blocks of R
// source rows by R source columns, R pixels making one 64-byte cache line
// (32 16-bit or 16 32-bit pixels): R source lines in, R destination lines
// out. A block kernel is given where the block's first source row starts
// and the step to the next row, where the destination row of the block's
// first column starts and the step to the next column's row; destination
// row c receives the R values of source column c, first row first. The
// anticlockwise turn takes its rows from the top down, with a negative step.
//
// The blocks go in square tiles whose source rows are 512 bytes long. Read
// in place, the rows of a tile lie a row apart, on the usual sensor widths a
// power of two apart, so that they share cache sets and push each other out
// before the blocks are done with them: a tile is first copied into a buffer
// of its own with rows one line longer than the tile's, and turned from
// there. Each destination row then receives a run of 512 bytes per tile,
// long enough for the memory to take it in bursts. The source of the next
// tile is fetched while a tile is turned, a few rows at every block, since
// its runs are too short and too many for the processor to foresee.
//
// A destination larger than the cache would otherwise read every line from
// memory before writing it; with the blocks' destination lines aligned to
// the cache lines, such a destination is written with streaming stores
// instead, which skip that read.
constexpr std::size_t kLine = 64;
constexpr std::size_t kTileBytes = 512;

// The tile buffer: rows of a tile plus one line, as many rows as the tile is
// wide in pixels; the most for 16-bit pixels.
constexpr std::size_t kTileBufferBytes = (kTileBytes + kLine) * (kTileBytes / sizeof(std::uint16_t));

template <typename T>
using TBlockKernel = void (*)(T* __restrict, std::ptrdiff_t, const T* __restrict, std::ptrdiff_t);

inline std::ptrdiff_t SignedOffset(std::size_t v) { return static_cast<std::ptrdiff_t>(v); }

// 8 x 8 transpose of 16-bit values within each 128-bit lane.
__attribute__((target("avx2"))) inline void TransposeLanes16(__m256i a[8]) {
  const __m256i t0 = _mm256_unpacklo_epi16(a[0], a[1]), t1 = _mm256_unpackhi_epi16(a[0], a[1]);
  const __m256i t2 = _mm256_unpacklo_epi16(a[2], a[3]), t3 = _mm256_unpackhi_epi16(a[2], a[3]);
  const __m256i t4 = _mm256_unpacklo_epi16(a[4], a[5]), t5 = _mm256_unpackhi_epi16(a[4], a[5]);
  const __m256i t6 = _mm256_unpacklo_epi16(a[6], a[7]), t7 = _mm256_unpackhi_epi16(a[6], a[7]);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t2), u1 = _mm256_unpackhi_epi32(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi32(t1, t3), u3 = _mm256_unpackhi_epi32(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi32(t4, t6), u5 = _mm256_unpackhi_epi32(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi32(t5, t7), u7 = _mm256_unpackhi_epi32(t5, t7);
  a[0] = _mm256_unpacklo_epi64(u0, u4);
  a[1] = _mm256_unpackhi_epi64(u0, u4);
  a[2] = _mm256_unpacklo_epi64(u1, u5);
  a[3] = _mm256_unpackhi_epi64(u1, u5);
  a[4] = _mm256_unpacklo_epi64(u2, u6);
  a[5] = _mm256_unpackhi_epi64(u2, u6);
  a[6] = _mm256_unpacklo_epi64(u3, u7);
  a[7] = _mm256_unpackhi_epi64(u3, u7);
}

// 4 x 4 transpose of 32-bit values within each 128-bit lane.
__attribute__((target("avx2"))) inline void TransposeLanes32(__m256i a[4]) {
  const __m256i t0 = _mm256_unpacklo_epi32(a[0], a[1]), t1 = _mm256_unpackhi_epi32(a[0], a[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(a[2], a[3]), t3 = _mm256_unpackhi_epi32(a[2], a[3]);
  a[0] = _mm256_unpacklo_epi64(t0, t2);
  a[1] = _mm256_unpackhi_epi64(t0, t2);
  a[2] = _mm256_unpacklo_epi64(t1, t3);
  a[3] = _mm256_unpackhi_epi64(t1, t3);
}

template <bool Streaming>
__attribute__((target("avx2"))) inline void StoreLine(void* out, __m256i low, __m256i high) {
  __m256i* p = static_cast<__m256i*>(out);
  if constexpr (Streaming) {
    _mm256_stream_si256(p, low);
    _mm256_stream_si256(p + 1, high);
  } else {
    _mm256_storeu_si256(p, low);
    _mm256_storeu_si256(p + 1, high);
  }
}

// A register of 16 bytes from `low` and 16 from `high`.
__attribute__((target("avx2"))) inline __m256i LoadRows(const void* low, const void* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

// The AVX2 block, a step for each G source columns (eight 16-bit or four
// 32-bit pixels, one 128-bit lane): source rows i and G + i of those columns
// go into the two lanes of register i, rows 2G + i and 3G + i into the two
// lanes of a second register i, and a lane transpose of each set of G then
// leaves in register c all R rows of the step's column c, as the two 32-byte
// halves of its destination line. Putting the rows together as they are
// loaded takes no shuffle of its own, where joining transposed lanes
// afterwards took one for every 32 bytes stored; and the rows are read where
// they lie, a tile buffer's rows being one line longer than a power of two
// apart and edge blocks few.
template <typename T, bool Streaming>
__attribute__((target("avx2"))) void BlockAvx2(T* __restrict out, std::ptrdiff_t outStep, const T* __restrict in,
                                               std::ptrdiff_t inStep) {
  constexpr std::size_t G = 16 / sizeof(T);
  for (std::size_t x = 0; x < 4 * G; x += G) {
    __m256i low[G], high[G];
    const std::ptrdiff_t groupStep = SignedOffset(G) * inStep;
    const T* row = in + x;
    for (std::size_t i = 0; i < G; ++i, row += inStep) {
      low[i] = LoadRows(row, row + groupStep);
      high[i] = LoadRows(row + 2 * groupStep, row + 3 * groupStep);
    }
    if constexpr (sizeof(T) == 2) {
      TransposeLanes16(low);
      TransposeLanes16(high);
    } else {
      TransposeLanes32(low);
      TransposeLanes32(high);
    }
    for (std::size_t c = 0; c < G; ++c) StoreLine<Streaming>(out + SignedOffset(x + c) * outStep, low[c], high[c]);
  }
}

// The AVX-512 block: R source lines, G groups of four (rows i, G + i, 2G + i,
// 3G + i), each group's 128-bit lanes transposed across its four registers,
// then a G x G transpose within each lane; each register is then one
// destination line. G is eight 16-bit or four 32-bit pixels. The block is
// done in two halves of two lanes each, loading its lines twice (the second
// time from the first-level cache), so that everything stays in the 32
// registers instead of going through the stack.
template <typename T>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void TransposeWithinLanes512(__m512i* a) {
  if constexpr (sizeof(T) == 2) {
    __m512i t[8], u[8];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      t[2 * i] = _mm512_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
      t[2 * i + 1] = _mm512_unpackhi_epi16(a[2 * i], a[2 * i + 1]);
    }
#pragma GCC unroll 2
    for (int i = 0; i < 2; ++i)
#pragma GCC unroll 2
      for (int j = 0; j < 2; ++j) {
        u[4 * i + 2 * j] = _mm512_unpacklo_epi32(t[4 * i + j], t[4 * i + j + 2]);
        u[4 * i + 2 * j + 1] = _mm512_unpackhi_epi32(t[4 * i + j], t[4 * i + j + 2]);
      }
    // u0 u1 u2 u3 pair with u4 u5 u6 u7 as in the 128-bit network.
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      a[2 * i] = _mm512_unpacklo_epi64(u[i], u[i + 4]);
      a[2 * i + 1] = _mm512_unpackhi_epi64(u[i], u[i + 4]);
    }
  } else {
    const __m512i t0 = _mm512_unpacklo_epi32(a[0], a[1]), t1 = _mm512_unpackhi_epi32(a[0], a[1]);
    const __m512i t2 = _mm512_unpacklo_epi32(a[2], a[3]), t3 = _mm512_unpackhi_epi32(a[2], a[3]);
    a[0] = _mm512_unpacklo_epi64(t0, t2);
    a[1] = _mm512_unpackhi_epi64(t0, t2);
    a[2] = _mm512_unpacklo_epi64(t1, t3);
    a[3] = _mm512_unpackhi_epi64(t1, t3);
  }
}

template <typename T, bool Streaming>
__attribute__((target("avx512f,avx512bw"))) void Block512(T* __restrict out, std::ptrdiff_t outStep,
                                                          const T* __restrict in, std::ptrdiff_t inStep) {
  constexpr std::size_t G = 16 / sizeof(T);
  const auto line = [&](std::size_t r) { return in + SignedOffset(r) * inStep; };
#pragma GCC unroll 2
  for (int half = 0; half < 2; ++half) {
    // Lanes `half` and `half + 2` of every group, as low[i] and high[i]:
    // lane g of them is lane `half` (or `half + 2`) of row gG + i.
    __m512i low[G], high[G];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < G; ++i) {
      const __m512i r0 = _mm512_loadu_si512(line(i)), r1 = _mm512_loadu_si512(line(G + i));
      const __m512i r2 = _mm512_loadu_si512(line(2 * G + i)), r3 = _mm512_loadu_si512(line(3 * G + i));
      const __m512i a = half == 0 ? _mm512_shuffle_i64x2(r0, r1, 0x88) : _mm512_shuffle_i64x2(r0, r1, 0xDD);
      const __m512i d = half == 0 ? _mm512_shuffle_i64x2(r2, r3, 0x88) : _mm512_shuffle_i64x2(r2, r3, 0xDD);
      low[i] = _mm512_shuffle_i64x2(a, d, 0x88);
      high[i] = _mm512_shuffle_i64x2(a, d, 0xDD);
    }
    TransposeWithinLanes512<T>(low);
    TransposeWithinLanes512<T>(high);
    // low[c] holds source column G half + c, high[c] the column 2G further,
    // each for all R rows.
#pragma GCC unroll 8
    for (std::size_t c = 0; c < G; ++c) {
      const std::size_t column = G * static_cast<std::size_t>(half) + c;
      T* out0 = out + SignedOffset(column) * outStep;
      T* out1 = out + SignedOffset(column + 2 * G) * outStep;
      if constexpr (Streaming) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(out0), low[c]);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(out1), high[c]);
      } else {
        _mm512_storeu_si512(out0, low[c]);
        _mm512_storeu_si512(out1, high[c]);
      }
    }
  }
}

// Turns the block of source columns [x, x + R) and rows [yb, yb + R), whose
// row yb starts at `in`, the following rows `step` pixels apart.
template <typename T, bool Clockwise>
inline void TurnBlock(TBlockKernel<T> block, T* dst, std::size_t w, std::size_t h, std::size_t x, std::size_t yb,
                      const T* in, std::ptrdiff_t step) {
  constexpr std::size_t R = kLine / sizeof(T);
  if constexpr (Clockwise)
    block(dst + (w - 1 - x) * h + yb, -SignedOffset(h), in, step);
  else
    block(dst + x * h + (h - yb - R), SignedOffset(h), in + SignedOffset(R - 1) * step, -step);
}

// The tile buffer of the calling thread, made on its first wide turn and
// aligned to a cache line; null when it cannot be had, and the tiles are
// then read in place.
unsigned char* TileBuffer() {
  thread_local const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow)
                                                                 unsigned char[kTileBufferBytes + kLine]);
  if (!buffer) return nullptr;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(buffer.get());
  return buffer.get() + (kLine - at % kLine) % kLine;
}

// Source columns [x0, x1) of rows [y0, y1), both spans whole blocks, in
// tiles of S x S pixels (S pixels making kTileBytes), the blocks of a tile
// column by column.
template <typename T, bool Clockwise>
void RotateTiles(T* __restrict dst, const T* __restrict src, std::size_t w, std::size_t h, std::size_t x0,
                 std::size_t x1, std::size_t y0, std::size_t y1, TBlockKernel<T> block, T* buffer) {
  constexpr std::size_t R = kLine / sizeof(T);
  constexpr std::size_t S = kTileBytes / sizeof(T);
  constexpr std::size_t bufferStep = S + R;
  for (std::size_t ty = y0; ty < y1; ty += S) {
    const std::size_t ty1 = std::min(y1, ty + S);
    for (std::size_t tx = x0; tx < x1; tx += S) {
      const std::size_t tx1 = std::min(x1, tx + S);
      const T* tile = src + ty * w + tx;
      std::ptrdiff_t step = SignedOffset(w);
      if (buffer != nullptr) {
        for (std::size_t y = ty; y < ty1; ++y)
          std::memcpy(buffer + (y - ty) * bufferStep, src + y * w + tx, (tx1 - tx) * sizeof(T));
        tile = buffer;
        step = SignedOffset(bufferStep);
      }
      // The next tile: its rows handed out over this tile's blocks.
      std::size_t nx = tx + S, ny = ty;
      if (nx >= x1) {
        nx = x0;
        ny = ty1;
      }
      const std::size_t fetchRows = ny < y1 ? std::min(y1, ny + S) - ny : 0;
      const std::size_t nx1 = std::min(x1, nx + S);
      const std::size_t blocks = (tx1 - tx) / R * ((ty1 - ty) / R);
      const std::size_t rowsPerBlock = (fetchRows + blocks - 1) / blocks;
      std::size_t fetched = 0;
      for (std::size_t x = tx; x < tx1; x += R)
        for (std::size_t yb = ty; yb < ty1; yb += R) {
          for (const std::size_t end = std::min(fetchRows, fetched + rowsPerBlock); fetched < end; ++fetched)
            for (std::size_t f = nx; f < nx1; f += R)
              _mm_prefetch(reinterpret_cast<const char*>(src + (ny + fetched) * w + f), _MM_HINT_T0);
          TurnBlock<T, Clockwise>(block, dst, w, h, x, yb, tile + SignedOffset(yb - ty) * step + SignedOffset(x - tx),
                                  step);
        }
    }
  }
}

// What the tiles leave: source rows [0, y0) and [y1, h) across the whole
// width, then columns [0, x0) and [x1, w) of the rows between. Each is
// turned as a whole block at the frame's edge into a small buffer, and only
// its pixels that the tiles left are copied out. The tiles wrote their lines
// with streaming stores, so they are no longer in the cache: writing a
// block's other pixels again would read every such line back from memory.
// Needs w and h of at least one block.
template <typename T, bool Clockwise>
void RotateEdges(T* __restrict dst, const T* __restrict src, std::size_t w, std::size_t h, std::size_t x0,
                 std::size_t x1, std::size_t y0, std::size_t y1, TBlockKernel<T> block) {
  constexpr std::size_t R = kLine / sizeof(T);
  alignas(kLine) T turned[R][R];
  // Turns the block of source columns [x, x + R) and rows [yb, yb + R):
  // turned[c] is then destination row c of the block (source column x + c),
  // in destination order, R values from destination column `column`.
  const auto turn = [&](std::size_t x, std::size_t yb) {
    const T* in = src + yb * w + x;
    if constexpr (Clockwise)
      block(&turned[0][0], SignedOffset(R), in, SignedOffset(w));
    else
      block(&turned[0][0], SignedOffset(R), in + SignedOffset(R - 1) * SignedOffset(w), -SignedOffset(w));
  };
  const auto rowOf = [&](std::size_t x) { return Clockwise ? dst + (w - 1 - x) * h : dst + x * h; };
  const auto columnOf = [&](std::size_t yb) { return Clockwise ? yb : h - yb - R; };
  // Source rows [ra, rb) of the block at yb, for every column.
  const auto rows = [&](std::size_t yb, std::size_t ra, std::size_t rb) {
    if (ra >= rb) return;
    const std::size_t first = Clockwise ? ra - yb : yb + R - rb;
    const auto copy = [&](std::size_t x, std::size_t c0) {
      turn(x, yb);
      for (std::size_t c = c0; c < R; ++c)
        std::memcpy(rowOf(x + c) + columnOf(yb) + first, &turned[c][first], (rb - ra) * sizeof(T));
    };
    for (std::size_t x = 0; x + R <= w; x += R) copy(x, 0);
    if (w % R != 0) copy(w - R, R - w % R);
  };
  rows(0, 0, y0);
  rows(h - R, y1, h);
  // Source columns [ca, cb) of the block at x, for every row between.
  const auto columns = [&](std::size_t x, std::size_t ca, std::size_t cb) {
    if (ca >= cb) return;
    for (std::size_t yb = y0; yb < y1; yb += R) {
      turn(x, yb);
      for (std::size_t c = ca; c < cb; ++c) std::memcpy(rowOf(c) + columnOf(yb), &turned[c - x][0], R * sizeof(T));
    }
  };
  columns(0, 0, x0);
  columns(w - R, x1, w);
}

// The block kernels of one width: plain stores for the edges and small
// frames, streaming stores for the tiles of a large frame.
template <typename T>
struct TWideBlocks {
  TBlockKernel<T> plain, streaming;
};

template <typename T>
constexpr TWideBlocks<T> kBlocksAvx2{BlockAvx2<T, false>, BlockAvx2<T, true>};
template <typename T>
constexpr TWideBlocks<T> kBlocks512{Block512<T, false>, Block512<T, true>};

// The wide turn: the tiles in the middle, then the edges around them; a
// frame narrower or lower than one block by the SSE2 blocks.
template <typename T, bool Clockwise>
void RotateWide(T* __restrict dst, const T* __restrict src, std::size_t w, std::size_t h,
                const TWideBlocks<T>& blocks) {
  constexpr std::size_t R = kLine / sizeof(T);
  // A source line that straddles two cache lines costs two reads: when
  // every source row starts at the same offset within a line, the tiles
  // start at the first column that starts a line.
  const std::size_t sourceMisalign = reinterpret_cast<std::uintptr_t>(src) % kLine;
  const std::size_t xStart = (w * sizeof(T)) % kLine == 0 && sourceMisalign % sizeof(T) == 0
                                 ? std::min(w, (kLine - sourceMisalign) % kLine / sizeof(T))
                                 : 0;
  const std::size_t xEnd = xStart + (w - xStart) / R * R;
  const std::size_t misalign = reinterpret_cast<std::uintptr_t>(dst) % kLine;
  // Streaming needs every block line on a cache line: destination rows a
  // whole number of lines long, and the tiles shifted to the first column
  // that starts a line.
  const bool streaming =
      w * h * sizeof(T) >= KelvoPixel::kStreamingBytes && (h * sizeof(T)) % kLine == 0 && misalign % sizeof(T) == 0;
  std::size_t y0 = 0;
  if (streaming) {
    // Clockwise the block of rows yb starts at column yb, anticlockwise at
    // h - yb - R (h is a whole number of lines).
    const std::size_t skip = (Clockwise ? (kLine - misalign) % kLine : misalign) / sizeof(T);
    y0 = std::min(h, skip);
  }
  const std::size_t y1 = y0 + (h - y0) / R * R;
  if (xEnd <= xStart || y1 <= y0) {
    // Too small for one block: everything goes round it.
    RotateRegion<T, T, Clockwise, true>(dst, src, w, h, 0, w, 0, h);
    return;
  }
  if (streaming) {
    RotateTiles<T, Clockwise>(dst, src, w, h, xStart, xEnd, y0, y1, blocks.streaming,
                              reinterpret_cast<T*>(TileBuffer()));
    _mm_sfence();
  } else {
    RotateTiles<T, Clockwise>(dst, src, w, h, xStart, xEnd, y0, y1, blocks.plain, reinterpret_cast<T*>(TileBuffer()));
  }
  RotateEdges<T, Clockwise>(dst, src, w, h, xStart, xEnd, y0, y1, blocks.plain);
}
#endif

// Same-width pixels take the wide turn where the processor has it; the
// others, and processors without it, the 8 x 8 blocks, in SSE registers
// where the pixels allow.
template <typename To, typename From, bool Clockwise>
void RotateAll(To* __restrict dst, const From* __restrict src, std::size_t w, std::size_t h) {
#if defined(__x86_64__)
  if constexpr (std::is_same_v<To, From>) {
    const TWideBlocks<To>* wide = KelvoUtility::WidestKernel<const TWideBlocks<To>*>(
        {{TVectorLevel::Avx512, &kBlocks512<To>}, {TVectorLevel::Avx2, &kBlocksAvx2<To>}});
    if (wide != nullptr) {
      RotateWide<To, Clockwise>(dst, src, w, h, *wide);
      return;
    }
  }
#endif
  using TRegion = void (*)(To* __restrict, const From* __restrict, std::size_t, std::size_t, std::size_t,
                           std::size_t, std::size_t, std::size_t);
  const TRegion region = KelvoUtility::WidestKernel<TRegion>(
      {{TVectorLevel::Sse2, RotateRegion<To, From, Clockwise, true>},
       {TVectorLevel::Portable, RotateRegion<To, From, Clockwise, false>}});
  region(dst, src, w, h, 0, w, 0, h);
}

template <typename To, typename From>
int Rotate(To* dst, const From* src, int width, int height, int direction) {
  if (dst == nullptr || src == nullptr) return 1;
  if (width <= 0 || height <= 0) return 0;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  if (direction == 1)
    RotateAll<To, From, true>(dst, src, w, h);
  else if (direction == 2)
    RotateAll<To, From, false>(dst, src, w, h);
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
