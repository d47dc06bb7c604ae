#include "DataFlip.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "KelvoCpu.h"
#include "PixelConvert.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using KelvoUtility::TVectorLevel;

// A frame this large is not read back from the cache: its rows are written
// with streaming stores, which skip reading each destination line first.
constexpr std::size_t kStreamingBytes = std::size_t{4} << 20;

template <typename To, typename From>
inline void ReverseRow(To* __restrict out, const From* __restrict in, std::size_t width, TVectorLevel, bool) {
  const From* last = in + width - 1;
  for (std::size_t x = 0; x < width; ++x) out[x] = KelvoPixel::Convert<To>(last[-static_cast<std::ptrdiff_t>(x)]);
}

#if defined(__x86_64__)
// Same-width rows are reversed a register at a time: with AVX2 where the
// processor has it (one byte shuffle and one lane swap per 32 bytes), else
// with the SSE2 word shuffles every x86-64 processor has.
// Streaming, the pixels before the first 32-byte boundary of the output row
// are done one by one, so that every vector store is aligned.
template <typename T>
inline std::size_t HeadToAlign(const T* out, std::size_t width) {
  const std::size_t misalign = reinterpret_cast<std::uintptr_t>(out) % 32;
  return misalign % sizeof(T) != 0 ? width : std::min(width, (32 - misalign) % 32 / sizeof(T));
}

template <bool Streaming>
__attribute__((target("avx2"))) void ReverseRow16Avx2(std::uint16_t* __restrict out,
                                                      const std::uint16_t* __restrict in, std::size_t width) {
  const __m256i mask = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11,
                                        8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
  std::size_t x = 0;
  if constexpr (Streaming)
    for (const std::size_t head = HeadToAlign(out, width); x < head; ++x) out[x] = in[width - 1 - x];
  for (; x + 16 <= width; x += 16) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + width - 16 - x));
    v = _mm256_shuffle_epi8(v, mask);
    v = _mm256_permute2x128_si256(v, v, 1);
    if constexpr (Streaming)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x), v);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), v);
  }
  for (; x < width; ++x) out[x] = in[width - 1 - x];
}

template <bool Streaming>
__attribute__((target("avx2"))) void ReverseRow32Avx2(std::uint32_t* __restrict out,
                                                      const std::uint32_t* __restrict in, std::size_t width) {
  const __m256i order = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  std::size_t x = 0;
  if constexpr (Streaming)
    for (const std::size_t head = HeadToAlign(out, width); x < head; ++x) out[x] = in[width - 1 - x];
  for (; x + 8 <= width; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + width - 8 - x));
    if constexpr (Streaming)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permutevar8x32_epi32(v, order));
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permutevar8x32_epi32(v, order));
  }
  for (; x < width; ++x) out[x] = in[width - 1 - x];
}

template <>
inline void ReverseRow<std::uint16_t, std::uint16_t>(std::uint16_t* __restrict out,
                                                     const std::uint16_t* __restrict in, std::size_t width,
                                                     TVectorLevel level, bool streaming) {
  if (level >= TVectorLevel::Avx2) {
    if (streaming)
      ReverseRow16Avx2<true>(out, in, width);
    else
      ReverseRow16Avx2<false>(out, in, width);
    return;
  }
  if (level < TVectorLevel::Sse2) {
    for (std::size_t x = 0; x < width; ++x) out[x] = in[width - 1 - x];
    return;
  }
  std::size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + width - 8 - x));
    v = _mm_shufflelo_epi16(v, 0x1B);
    v = _mm_shufflehi_epi16(v, 0x1B);
    v = _mm_shuffle_epi32(v, 0x4E);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
  }
  for (; x < width; ++x) out[x] = in[width - 1 - x];
}

template <>
inline void ReverseRow<std::uint32_t, std::uint32_t>(std::uint32_t* __restrict out,
                                                     const std::uint32_t* __restrict in, std::size_t width,
                                                     TVectorLevel level, bool streaming) {
  if (level >= TVectorLevel::Avx2) {
    if (streaming)
      ReverseRow32Avx2<true>(out, in, width);
    else
      ReverseRow32Avx2<false>(out, in, width);
    return;
  }
  if (level < TVectorLevel::Sse2) {
    for (std::size_t x = 0; x < width; ++x) out[x] = in[width - 1 - x];
    return;
  }
  std::size_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + width - 4 - x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi32(v, 0x1B));
  }
  for (; x < width; ++x) out[x] = in[width - 1 - x];
}
#endif

template <typename To, typename From>
int Flip(To* dst, const From* src, int width, int height, int flipH, int flipV) {
  if (dst == nullptr || src == nullptr) return 1;
  if (width <= 0 || height <= 0) return 0;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const bool mirrorRows = flipH == 1;
  const bool reverseOrder = flipV == 1;
  if (!mirrorRows && !reverseOrder) {
    KelvoPixel::Copy(src, src + w * h, dst);
    return 0;
  }
  const TVectorLevel level = KelvoUtility::VectorLevel();
  const bool streaming = w * h * sizeof(To) >= kStreamingBytes;
  for (std::size_t y = 0; y < h; ++y) {
    const From* in = src + y * w;
    To* out = dst + (reverseOrder ? h - 1 - y : y) * w;
    if (mirrorRows)
      ReverseRow(out, in, w, level, streaming);
    else
      KelvoPixel::Copy(in, in + w, out);
  }
#if defined(__x86_64__)
  if (streaming && mirrorRows) _mm_sfence();
#endif
  return 0;
}

}  // namespace

int TDataFlip::DataFlip16To16(std::uint16_t* dst, const std::uint16_t* src, int width, int height, int flipH,
                              int flipV) {
  return Flip(dst, src, width, height, flipH, flipV);
}

int TDataFlip::DataFlip32To16(std::uint16_t* dst, const std::uint32_t* src, int width, int height, int flipH,
                              int flipV) {
  return Flip(dst, src, width, height, flipH, flipV);
}

int TDataFlip::DataFlip32To32(std::uint32_t* dst, const std::uint32_t* src, int width, int height, int flipH,
                              int flipV) {
  return Flip(dst, src, width, height, flipH, flipV);
}

int TDataFlip::DataFlip16To32(std::uint32_t* dst, const std::uint16_t* src, int width, int height, int flipH,
                              int flipV) {
  return Flip(dst, src, width, height, flipH, flipV);
}
