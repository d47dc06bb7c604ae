#include "SavePixels.h"

#include <algorithm>
#include <cstring>

#include "KelvoCpu.h"
#include "PixelConvert.h"

#if defined(__x86_64__)
// The 512-bit intrinsics of GCC 12 start some results from a deliberately
// undefined register, which its uninitialised-use checks report once they
// are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace SavePixels {

namespace {

using KelvoUtility::TVectorLevel;

int16_t AsInt16(int32_t v) {
  const float f = std::min(std::max(static_cast<float>(v), -32768.0f), 32767.0f);
  return static_cast<int16_t>(f);
}

int32_t AsInt32(int32_t v) { return KelvoPixel::FloatToInt32(static_cast<float>(v)); }

#if defined(__x86_64__)
// Eight indices at a time: the in-limits formula on every lane, then the
// lanes below and above the limits replaced. Within the limits the product
// lies in [0, 200); a lane outside them may convert to any value (or none,
// for a scale that is infinite or negative), since it is replaced.
__attribute__((target("avx2"))) std::size_t PaletteIndicesAvx2(const int32_t* in, std::size_t count,
                                                               const TPaletteMap& map, uint8_t* out) {
  const __m256d low = _mm256_set1_pd(static_cast<double>(map.low));
  const __m256d scale = _mm256_set1_pd(map.scale);
  const __m256i lowInt = _mm256_set1_epi32(map.low);
  const __m256i highInt = _mm256_set1_epi32(map.high);
  const __m256i first = _mm256_set1_epi32(kFirstInLimits);
  const __m256i below = _mm256_set1_epi32(kBelowLimits);
  const __m256i above = _mm256_set1_epi32(kAboveLimits);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256d a = _mm256_cvtepi32_pd(_mm256_castsi256_si128(v));
    __m256d b = _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1));
    a = _mm256_mul_pd(_mm256_sub_pd(a, low), scale);
    b = _mm256_mul_pd(_mm256_sub_pd(b, low), scale);
    __m256i index = _mm256_add_epi32(
        _mm256_setr_m128i(_mm256_cvttpd_epi32(a), _mm256_cvttpd_epi32(b)), first);
    index = _mm256_blendv_epi8(index, above, _mm256_cmpgt_epi32(v, highInt));
    index = _mm256_blendv_epi8(index, below, _mm256_cmpgt_epi32(lowInt, v));
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(index), _mm256_extracti128_si256(index, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
  }
  return i;
}

// Sixteen at a time, as the eight above.
__attribute__((target("avx512f,avx512bw"))) std::size_t PaletteIndicesAvx512(const int32_t* in, std::size_t count,
                                                                            const TPaletteMap& map, uint8_t* out) {
  const __m512d low = _mm512_set1_pd(static_cast<double>(map.low));
  const __m512d scale = _mm512_set1_pd(map.scale);
  const __m512i lowInt = _mm512_set1_epi32(map.low);
  const __m512i highInt = _mm512_set1_epi32(map.high);
  const __m512i first = _mm512_set1_epi32(kFirstInLimits);
  const __m512i below = _mm512_set1_epi32(kBelowLimits);
  const __m512i above = _mm512_set1_epi32(kAboveLimits);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i v = _mm512_loadu_si512(in + i);
    __m512d a = _mm512_cvtepi32_pd(_mm512_castsi512_si256(v));
    __m512d b = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(v, 1));
    a = _mm512_mul_pd(_mm512_sub_pd(a, low), scale);
    b = _mm512_mul_pd(_mm512_sub_pd(b, low), scale);
    __m512i index = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(a)), _mm512_cvttpd_epi32(b), 1);
    index = _mm512_add_epi32(index, first);
    index = _mm512_mask_blend_epi32(_mm512_cmpgt_epi32_mask(v, highInt), index, above);
    index = _mm512_mask_blend_epi32(_mm512_cmplt_epi32_mask(v, lowInt), index, below);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm512_cvtepi32_epi8(index));
  }
  return i;
}

__attribute__((target("avx2"))) std::size_t CountExtremesAvx2(const int32_t* in, std::size_t count, int32_t& low,
                                                              int32_t& high) {
  __m256i lowest = _mm256_set1_epi32(low);
  __m256i highest = _mm256_set1_epi32(high);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    lowest = _mm256_min_epi32(lowest, v);
    highest = _mm256_max_epi32(highest, v);
  }
  int32_t lanes[8];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), lowest);
  for (int32_t v : lanes) low = std::min(low, v);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), highest);
  for (int32_t v : lanes) high = std::max(high, v);
  return i;
}

std::size_t CountsAsFloatSse2(const int32_t* in, std::size_t count, float* out) {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4)
    _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
  return i;
}

std::size_t CountsAsInt16Sse2(const int32_t* in, std::size_t count, int16_t* out) {
  const __m128 low = _mm_set1_ps(-32768.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128 a = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    const __m128 b = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4)));
    const __m128i ia = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(a, low), high));
    const __m128i ib = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(b, low), high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(ia, ib));
  }
  return i;
}

// The conversion answers 0x80000000 for 2^31, which saturates instead.
std::size_t CountsAsInt32Sse2(const int32_t* in, std::size_t count, int32_t* out) {
  const __m128 limit = _mm_set1_ps(2147483648.0f);
  const __m128i largest = _mm_set1_epi32(INT32_MAX);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 f = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    const __m128i over = _mm_castps_si128(_mm_cmpge_ps(f, limit));
    const __m128i v = _mm_cvttps_epi32(f);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_or_si128(_mm_and_si128(over, largest), _mm_andnot_si128(over, v)));
  }
  return i;
}
#endif

}  // namespace

TPaletteMap::TPaletteMap(int32_t lowLimit, int32_t highLimit)
    : low(lowLimit),
      high(highLimit),
      scale(200.0 / (static_cast<double>(highLimit) - static_cast<double>(lowLimit) + 1.0)) {}

uint8_t PaletteIndex(int32_t v, const TPaletteMap& map) {
  if (v < map.low) return kBelowLimits;
  if (v > map.high) return kAboveLimits;
  // Within the limits (v - low) x scale lies in [0, 200).
  return static_cast<uint8_t>(kFirstInLimits + static_cast<int>((static_cast<double>(v) - map.low) * map.scale));
}

void PaletteIndices(const int32_t* in, std::size_t count, const TPaletteMap& map, uint8_t* out) {
  std::size_t done = 0;
#if defined(__x86_64__)
  const TVectorLevel level = KelvoUtility::VectorLevel();
  if (level >= TVectorLevel::Avx512)
    done = PaletteIndicesAvx512(in, count, map, out);
  else if (level >= TVectorLevel::Avx2)
    done = PaletteIndicesAvx2(in, count, map, out);
#endif
  for (std::size_t i = done; i < count; ++i) out[i] = PaletteIndex(in[i], map);
}

void CountExtremes(const int32_t* in, std::size_t count, int32_t& low, int32_t& high) {
  std::size_t done = 0;
#if defined(__x86_64__)
  if (KelvoUtility::VectorLevel() >= TVectorLevel::Avx2) done = CountExtremesAvx2(in, count, low, high);
#endif
  for (std::size_t i = done; i < count; ++i) {
    low = std::min(low, in[i]);
    high = std::max(high, in[i]);
  }
}

void CountsAsFloat(const int32_t* in, std::size_t count, float* out) {
  std::size_t done = 0;
#if defined(__x86_64__)
  if (KelvoUtility::VectorLevel() >= TVectorLevel::Sse2) done = CountsAsFloatSse2(in, count, out);
#endif
  for (std::size_t i = done; i < count; ++i) out[i] = static_cast<float>(in[i]);
}

float* CountsAsFloatInPlace(int32_t* values, std::size_t count) {
  std::size_t done = 0;
#if defined(__x86_64__)
  // The vector loads and stores may alias any type.
  if (KelvoUtility::VectorLevel() >= TVectorLevel::Sse2)
    done = CountsAsFloatSse2(values, count, reinterpret_cast<float*>(values));
#endif
  for (std::size_t i = done; i < count; ++i) {
    const float f = static_cast<float>(values[i]);
    std::memcpy(values + i, &f, sizeof f);
  }
  return reinterpret_cast<float*>(values);
}

void CountsAsInt16(const int32_t* in, std::size_t count, int16_t* out) {
  std::size_t done = 0;
#if defined(__x86_64__)
  if (KelvoUtility::VectorLevel() >= TVectorLevel::Sse2) done = CountsAsInt16Sse2(in, count, out);
#endif
  for (std::size_t i = done; i < count; ++i) out[i] = AsInt16(in[i]);
}

void CountsAsInt32(const int32_t* in, std::size_t count, int32_t* out) {
  std::size_t done = 0;
#if defined(__x86_64__)
  if (KelvoUtility::VectorLevel() >= TVectorLevel::Sse2) done = CountsAsInt32Sse2(in, count, out);
#endif
  for (std::size_t i = done; i < count; ++i) out[i] = AsInt32(in[i]);
}

}  // namespace SavePixels
