#include "PixelConvert.h"

#include "KelvoCpu.h"
#include "KelvoVectorIntrinsics.h"

namespace KelvoPixel {

namespace {

using KelvoUtility::TVectorLevel;

// The plain rule, for the pixels before the first and after the last vector.
template <typename From, typename To>
inline void OneByOne(const From* in, To* out, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) out[i] = Convert<To>(in[i]);
}

#if defined(__x86_64__)
// Eight 32-bit pixels to their low 16 bits: each is sign-extended from bit 15
// first, so the saturating pack keeps the 16 bits as they are.
inline __m128i LowWords(const std::uint32_t* p) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

template <bool Streaming>
void LowWordsSse2(const std::uint32_t* in, std::uint16_t* out, std::size_t n) {
  const TStreamedLines lines = StreamedLines(out, n, Streaming);
  std::size_t i = lines.begin;
  OneByOne(in, out, 0, i);
  for (; i + 8 <= lines.end; i += 8) {
    if constexpr (Streaming)
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), LowWords(in + i));
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), LowWords(in + i));
  }
  OneByOne(in, out, i, n);
}

// The low words and the byte copies have no 512-bit kernel: a stored image
// or a row need not start on a cache line, and then every 512-bit load of
// the source spans two lines, which cost them a tenth of their speed; with
// 256-bit loads only every other load does, and the memory keeps up.
//
// Sixteen 32-bit pixels to their low 16 bits: the high halves cleared, the
// unsigned pack keeps the low ones; it packs within 128-bit lanes, so the
// 64-bit quarters go back into order after.
template <bool Streaming>
__attribute__((target("avx2"))) void LowWordsAvx2(const std::uint32_t* in, std::uint16_t* out, std::size_t n) {
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  const TStreamedLines lines = StreamedLines(out, n, Streaming);
  std::size_t i = lines.begin;
  OneByOne(in, out, 0, i);
  for (; i + 16 <= lines.end; i += 16) {
    const __m256i a = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), low);
    const __m256i b = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 8)), low);
    const __m256i v = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
    if constexpr (Streaming)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), v);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
  }
  OneByOne(in, out, i, n);
}

// Counts to floats: the packed conversion rounds as the scalar one does
// (to nearest, the processor's mode), so every width gives the same floats.
template <bool Streaming>
void FloatsSse2(const std::int32_t* in, float* out, std::size_t n) {
  const TStreamedLines lines = StreamedLines(out, n, Streaming);
  std::size_t i = lines.begin;
  OneByOne(in, out, 0, i);
  for (; i + 4 <= lines.end; i += 4) {
    const __m128 v = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    if constexpr (Streaming)
      _mm_stream_ps(out + i, v);
    else
      _mm_storeu_ps(out + i, v);
  }
  OneByOne(in, out, i, n);
}

template <bool Streaming>
__attribute__((target("avx2"))) void FloatsAvx2(const std::int32_t* in, float* out, std::size_t n) {
  const TStreamedLines lines = StreamedLines(out, n, Streaming);
  std::size_t i = lines.begin;
  OneByOne(in, out, 0, i);
  for (; i + 8 <= lines.end; i += 8) {
    const __m256 v = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
    if constexpr (Streaming)
      _mm256_stream_ps(out + i, v);
    else
      _mm256_storeu_ps(out + i, v);
  }
  OneByOne(in, out, i, n);
}

template <bool Streaming>
__attribute__((target("avx512f"))) void FloatsAvx512(const std::int32_t* in, float* out, std::size_t n) {
  const TStreamedLines lines = StreamedLines(out, n, Streaming);
  std::size_t i = lines.begin;
  OneByOne(in, out, 0, i);
  for (; i + 16 <= lines.end; i += 16) {
    const __m512 v = _mm512_cvtepi32_ps(_mm512_loadu_si512(in + i));
    if constexpr (Streaming)
      _mm512_stream_ps(out + i, v);
    else
      _mm512_storeu_ps(out + i, v);
  }
  OneByOne(in, out, i, n);
}

// Bytes copied a vector at a time into streaming stores, whole lines of
// them; the bytes around the lines by memcpy.
void StreamBytesSse2(const unsigned char* in, unsigned char* out, std::size_t n) {
  const TStreamedLines lines = StreamedLines(out, n, true);
  std::memcpy(out, in, lines.begin);
  for (std::size_t i = lines.begin; i < lines.end; i += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
  std::memcpy(out + lines.end, in + lines.end, n - lines.end);
}

__attribute__((target("avx2"))) void StreamBytesAvx2(const unsigned char* in, unsigned char* out, std::size_t n) {
  const TStreamedLines lines = StreamedLines(out, n, true);
  std::memcpy(out, in, lines.begin);
  for (std::size_t i = lines.begin; i < lines.end; i += 32)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
  std::memcpy(out + lines.end, in + lines.end, n - lines.end);
}

// The conversions' kernels. Every x86-64 processor runs SSE2, so a level
// capped below it still converts with the SSE2 kernel, only never with
// streaming stores.
using TLowWords = void (*)(const std::uint32_t*, std::uint16_t*, std::size_t);
using TFloats = void (*)(const std::int32_t*, float*, std::size_t);
using TStreamBytes = void (*)(const unsigned char*, unsigned char*, std::size_t);

template <bool Streaming>
TLowWords WidestLowWords() {
  return KelvoUtility::WidestKernel<TLowWords>({{TVectorLevel::Avx2, LowWordsAvx2<Streaming>},
                                                {TVectorLevel::Sse2, LowWordsSse2<Streaming>},
                                                {TVectorLevel::Portable, LowWordsSse2<false>}});
}

template <bool Streaming>
TFloats WidestFloats() {
  return KelvoUtility::WidestKernel<TFloats>({{TVectorLevel::Avx512, FloatsAvx512<Streaming>},
                                              {TVectorLevel::Avx2, FloatsAvx2<Streaming>},
                                              {TVectorLevel::Sse2, FloatsSse2<Streaming>},
                                              {TVectorLevel::Portable, FloatsSse2<false>}});
}
#endif

}  // namespace

void CopyLowWords(const std::uint32_t* in, std::size_t n, std::uint16_t* out, bool streaming) {
#if defined(__x86_64__)
  (streaming ? WidestLowWords<true>() : WidestLowWords<false>())(in, out, n);
#else
  (void)streaming;
  OneByOne(in, out, 0, n);
#endif
}

void CopyCountsToFloats(const std::int32_t* in, std::size_t n, float* out, bool streaming) {
#if defined(__x86_64__)
  (streaming ? WidestFloats<true>() : WidestFloats<false>())(in, out, n);
#else
  (void)streaming;
  OneByOne(in, out, 0, n);
#endif
}

void CopyBytes(const void* in, std::size_t bytes, void* out, bool streaming) {
  if (bytes == 0) return;
#if defined(__x86_64__)
  // Below SSE2 the bytes are not streamed.
  const TStreamBytes stream =
      streaming ? KelvoUtility::WidestKernel<TStreamBytes>(
                      {{TVectorLevel::Avx2, StreamBytesAvx2}, {TVectorLevel::Sse2, StreamBytesSse2}})
                : nullptr;
  if (stream != nullptr) {
    stream(static_cast<const unsigned char*>(in), static_cast<unsigned char*>(out), bytes);
    return;
  }
#endif
  (void)streaming;
  std::memcpy(out, in, bytes);
}

void FenceStreams() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
}

}  // namespace KelvoPixel
