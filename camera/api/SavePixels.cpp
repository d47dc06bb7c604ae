#include "SavePixels.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "KelvoCpu.h"
#include "KelvoVectorIntrinsics.h"
#include "PixelConvert.h"

namespace SavePixels {

namespace {

using KelvoUtility::TVectorLevel;

int16_t AsInt16(int32_t v) {
  const float f = std::min(std::max(static_cast<float>(v), -32768.0f), 32767.0f);
  return static_cast<int16_t>(f);
}

int32_t AsInt32(int32_t v) { return KelvoPixel::FloatToInt32(static_cast<float>(v)); }

#if defined(__x86_64__)
// Eight indices at a time, in single precision as the plain rule: the
// in-limits formula on every lane, then the lanes below and above the
// limits replaced. Only for limits whose span fits 32 bits, so that the
// distance from the lower limit of a count within them is exact in 32 bits;
// a lane outside them may convert to any value, since it is replaced. The
// sum is made by its own instruction, never fused with the product, so it
// rounds as the plain rule's does.
__attribute__((target("avx2"))) std::size_t PaletteIndicesAvx2(const int32_t* in, std::size_t count,
                                                               const TPaletteMap& map, uint8_t* out) {
  const __m256 scale = _mm256_set1_ps(map.scale);
  const __m256 firstFloat = _mm256_set1_ps(static_cast<float>(kFirstInLimits));
  const __m256i lowInt = _mm256_set1_epi32(map.low);
  const __m256i highInt = _mm256_set1_epi32(map.high);
  const __m256i last = _mm256_set1_epi32(kLastInLimits);
  const __m256i below = _mm256_set1_epi32(kBelowLimits);
  const __m256i above = _mm256_set1_epi32(kAboveLimits);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256 distance = _mm256_cvtepi32_ps(_mm256_sub_epi32(v, lowInt));
    __m256i index = _mm256_cvttps_epi32(_mm256_add_ps(firstFloat, _mm256_mul_ps(distance, scale)));
    index = _mm256_min_epi32(index, last);
    index = _mm256_blendv_epi8(index, above, _mm256_cmpgt_epi32(v, highInt));
    index = _mm256_blendv_epi8(index, below, _mm256_cmpgt_epi32(lowInt, v));
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(index), _mm256_extracti128_si256(index, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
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

// The values a kernel of `level` converts from the first; none when the
// vector level is capped below it, and the plain loop converts them all.
template <typename... Params, typename... Args>
std::size_t DoneBy(TVectorLevel level, std::size_t (*kernel)(Params...), Args&&... args) {
  const auto run = KelvoUtility::WidestKernel<std::size_t (*)(Params...)>({{level, kernel}});
  return run != nullptr ? run(std::forward<Args>(args)...) : 0;
}
#endif

}  // namespace

TPaletteMap::TPaletteMap(int32_t lowLimit, int32_t highLimit)
    : low(lowLimit),
      high(highLimit),
      // The span is reckoned in 64 bits: limits 2^31 or more apart would
      // overflow it.
      scale(200.0f / static_cast<float>(int64_t{highLimit} - lowLimit + 1)),
      narrow(int64_t{highLimit} - lowLimit <= INT32_MAX) {}

uint8_t PaletteIndex(int32_t v, const TPaletteMap& map) {
  if (v < map.low) return kBelowLimits;
  if (v > map.high) return kAboveLimits;
  // Single precision throughout; the distance is reckoned in 64 bits, since
  // limits 2^31 or more apart would overflow it. The sum is kept apart from
  // the product, never fused with it.
  volatile float product = static_cast<float>(int64_t{v} - map.low) * map.scale;
  const float index = static_cast<float>(kFirstInLimits) + product;
  // Only limits far apart round the last in-limits values up to 228.
  return static_cast<uint8_t>(std::min<int>(static_cast<int>(index), kLastInLimits));
}

void PaletteIndices(const int32_t* in, std::size_t count, const TPaletteMap& map, uint8_t* out) {
  std::size_t done = 0;
#if defined(__x86_64__)
  if (map.narrow) done = DoneBy(TVectorLevel::Avx2, PaletteIndicesAvx2, in, count, map, out);
#endif
  for (std::size_t i = done; i < count; ++i) out[i] = PaletteIndex(in[i], map);
}

void CountExtremes(const int32_t* in, std::size_t count, int32_t& low, int32_t& high) {
  std::size_t done = 0;
#if defined(__x86_64__)
  done = DoneBy(TVectorLevel::Avx2, CountExtremesAvx2, in, count, low, high);
#endif
  for (std::size_t i = done; i < count; ++i) {
    low = std::min(low, in[i]);
    high = std::max(high, in[i]);
  }
}

void CountsAsFloat(const int32_t* in, std::size_t count, float* out) {
  std::size_t done = 0;
#if defined(__x86_64__)
  done = DoneBy(TVectorLevel::Sse2, CountsAsFloatSse2, in, count, out);
#endif
  for (std::size_t i = done; i < count; ++i) out[i] = static_cast<float>(in[i]);
}

float* CountsAsFloatInPlace(int32_t* values, std::size_t count) {
  std::size_t done = 0;
#if defined(__x86_64__)
  // The vector loads and stores may alias any type.
  done = DoneBy(TVectorLevel::Sse2, CountsAsFloatSse2, values, count, reinterpret_cast<float*>(values));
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
  done = DoneBy(TVectorLevel::Sse2, CountsAsInt16Sse2, in, count, out);
#endif
  for (std::size_t i = done; i < count; ++i) out[i] = AsInt16(in[i]);
}

void CountsAsInt32(const int32_t* in, std::size_t count, int32_t* out) {
  std::size_t done = 0;
#if defined(__x86_64__)
  done = DoneBy(TVectorLevel::Sse2, CountsAsInt32Sse2, in, count, out);
#endif
  for (std::size_t i = done; i < count; ++i) out[i] = AsInt32(in[i]);
}

}  // namespace SavePixels
