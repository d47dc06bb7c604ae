#include "DataFlip.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "KelvoCpu.h"
#include "KelvoVectorIntrinsics.h"
#include "PixelConvert.h"

namespace {

using KelvoUtility::TVectorLevel;

// A row mirrored into out, each pixel converted to the output's width.
template <typename To, typename From>
using TReverseRow = void (*)(To* __restrict, const From* __restrict, std::size_t);

template <typename To, typename From>
void ReverseRow(To* __restrict out, const From* __restrict in, std::size_t width) {
  const From* last = in + width - 1;
  for (std::size_t x = 0; x < width; ++x) out[x] = KelvoPixel::Convert<To>(last[-static_cast<std::ptrdiff_t>(x)]);
}

#if defined(__x86_64__)
// Same-width rows are reversed a register at a time: with AVX-512 or AVX2
// where the processor has them, else with the SSE2 word shuffles every x86-64
// processor has.
//
// The wide kernels read the source row front to back and write the output
// from its end towards its start: the processor foresees an ascending read
// well, while a descending one stalls on memory, and the streaming stores
// that write a large frame do not care about their order. Streaming, the
// vector stores fill whole cache lines (KelvoPixel::StreamedLines): the
// pixels before the first such line and after the last are done one by one.
struct TRowPlan {
  std::size_t head;    // output pixels [0, head) go one by one
  std::size_t blocks;  // then whole vectors of output from head on, the rest one by one
};

template <typename T>
inline TRowPlan PlanRow(const T* out, std::size_t width, std::size_t lanes, bool streaming) {
  const KelvoPixel::TStreamedLines lines = KelvoPixel::StreamedLines(out, width, streaming);
  return {lines.begin, (lines.end - lines.begin) / lanes};
}

// The output pixels after the last whole vector; they read the row's start.
template <typename T>
inline void ReverseTail(T* __restrict out, const T* __restrict in, std::size_t width, TRowPlan plan,
                        std::size_t lanes) {
  for (std::size_t o = width; o-- > plan.head + plan.blocks * lanes;) out[o] = in[width - 1 - o];
}

// The output pixels before the first aligned vector; they read the row's end.
template <typename T>
inline void ReverseHead(T* __restrict out, const T* __restrict in, std::size_t width, TRowPlan plan) {
  for (std::size_t o = plan.head; o-- > 0;) out[o] = in[width - 1 - o];
}

template <bool Streaming>
__attribute__((target("avx2"))) void ReverseRow16Avx2(std::uint16_t* __restrict out,
                                                      const std::uint16_t* __restrict in, std::size_t width) {
  const __m256i mask = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11,
                                        8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
  const TRowPlan plan = PlanRow(out, width, 16, Streaming);
  ReverseTail(out, in, width, plan, 16);
  for (std::size_t k = plan.blocks; k-- > 0;) {
    const std::size_t o = plan.head + k * 16;
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + width - 16 - o));
    v = _mm256_shuffle_epi8(v, mask);
    v = _mm256_permute2x128_si256(v, v, 1);
    if constexpr (Streaming)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + o), v);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), v);
  }
  ReverseHead(out, in, width, plan);
}

template <bool Streaming>
__attribute__((target("avx2"))) void ReverseRow32Avx2(std::uint32_t* __restrict out,
                                                      const std::uint32_t* __restrict in, std::size_t width) {
  const __m256i order = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  const TRowPlan plan = PlanRow(out, width, 8, Streaming);
  ReverseTail(out, in, width, plan, 8);
  for (std::size_t k = plan.blocks; k-- > 0;) {
    const std::size_t o = plan.head + k * 8;
    const __m256i v = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + width - 8 - o)), order);
    if constexpr (Streaming)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + o), v);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), v);
  }
  ReverseHead(out, in, width, plan);
}

template <bool Streaming>
__attribute__((target("avx512f,avx512bw"))) void ReverseRow16Avx512(std::uint16_t* __restrict out,
                                                                    const std::uint16_t* __restrict in,
                                                                    std::size_t width) {
  const __m512i order = _mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  const TRowPlan plan = PlanRow(out, width, 32, Streaming);
  ReverseTail(out, in, width, plan, 32);
  for (std::size_t k = plan.blocks; k-- > 0;) {
    const std::size_t o = plan.head + k * 32;
    const __m512i v = _mm512_permutexvar_epi16(order, _mm512_loadu_si512(in + width - 32 - o));
    if constexpr (Streaming)
      _mm512_stream_si512(reinterpret_cast<__m512i*>(out + o), v);
    else
      _mm512_storeu_si512(out + o, v);
  }
  ReverseHead(out, in, width, plan);
}

template <bool Streaming>
__attribute__((target("avx512f"))) void ReverseRow32Avx512(std::uint32_t* __restrict out,
                                                          const std::uint32_t* __restrict in, std::size_t width) {
  const __m512i order = _mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const TRowPlan plan = PlanRow(out, width, 16, Streaming);
  ReverseTail(out, in, width, plan, 16);
  for (std::size_t k = plan.blocks; k-- > 0;) {
    const std::size_t o = plan.head + k * 16;
    const __m512i v = _mm512_permutexvar_epi32(order, _mm512_loadu_si512(in + width - 16 - o));
    if constexpr (Streaming)
      _mm512_stream_si512(reinterpret_cast<__m512i*>(out + o), v);
    else
      _mm512_storeu_si512(out + o, v);
  }
  ReverseHead(out, in, width, plan);
}

void ReverseRow16Sse2(std::uint16_t* __restrict out, const std::uint16_t* __restrict in, std::size_t width) {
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

void ReverseRow32Sse2(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, std::size_t width) {
  std::size_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + width - 4 - x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi32(v, 0x1B));
  }
  for (; x < width; ++x) out[x] = in[width - 1 - x];
}

// The widest row kernel of same-width pixels; the plain mirror when the
// level is capped below SSE2.
template <typename T, bool Streaming>
TReverseRow<T, T> WidestReverseRow() {
  if constexpr (sizeof(T) == 2)
    return KelvoUtility::WidestKernel<TReverseRow<T, T>>({{TVectorLevel::Avx512, ReverseRow16Avx512<Streaming>},
                                                          {TVectorLevel::Avx2, ReverseRow16Avx2<Streaming>},
                                                          {TVectorLevel::Sse2, ReverseRow16Sse2},
                                                          {TVectorLevel::Portable, ReverseRow<T, T>}});
  else
    return KelvoUtility::WidestKernel<TReverseRow<T, T>>({{TVectorLevel::Avx512, ReverseRow32Avx512<Streaming>},
                                                          {TVectorLevel::Avx2, ReverseRow32Avx2<Streaming>},
                                                          {TVectorLevel::Sse2, ReverseRow32Sse2},
                                                          {TVectorLevel::Portable, ReverseRow<T, T>}});
}
#endif

// The row kernel of a flip, chosen once for all its rows: pixels that change
// width are converted one by one.
template <typename To, typename From>
TReverseRow<To, From> ReverseRowKernel([[maybe_unused]] bool streaming) {
#if defined(__x86_64__)
  if constexpr (std::is_same_v<To, From>)
    return streaming ? WidestReverseRow<To, true>() : WidestReverseRow<To, false>();
#endif
  return ReverseRow<To, From>;
}

template <typename To, typename From>
int Flip(To* dst, const From* src, int width, int height, int flipH, int flipV) {
  if (dst == nullptr || src == nullptr) return 1;
  if (width <= 0 || height <= 0) return 0;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const bool mirrorRows = flipH == 1;
  const bool reverseOrder = flipV == 1;
  // A frame this large is not read back from the cache: its rows are
  // written with streaming stores, whether mirrored or copied whole.
  const bool streaming = w * h * sizeof(To) >= KelvoPixel::kStreamingBytes;
  if (!mirrorRows && !reverseOrder) {
    KelvoPixel::Copy(src, src + w * h, dst, streaming);
    if (streaming) KelvoPixel::FenceStreams();
    return 0;
  }
  const TReverseRow<To, From> reverse = ReverseRowKernel<To, From>(streaming);
  for (std::size_t y = 0; y < h; ++y) {
    const From* in = src + y * w;
    To* out = dst + (reverseOrder ? h - 1 - y : y) * w;
    if (mirrorRows)
      reverse(out, in, w);
    else
      KelvoPixel::Copy(in, in + w, out, streaming);
  }
  if (streaming) KelvoPixel::FenceStreams();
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
