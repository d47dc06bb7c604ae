// The one set of conversion rules between the pixel element types: the typed
// stores (16-bit, 32-bit signed, float) and the raw unsigned 16-bit and 32-bit
// buffers of the flip, rotation and copy paths.
//
// No rounding to nearest and no clamping into the 16-bit range: float goes to
// integers by truncation toward zero, 16-bit targets keep the low 16 bits, a
// 16-bit pixel widens unchanged.
#ifndef KELVO_IMAGE_PIXELCONVERT_H
#define KELVO_IMAGE_PIXELCONVERT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace KelvoPixel {

// Truncation toward zero into 32 bits. Values beyond the 32-bit range
// saturate and NaN gives 0, so no conversion is ever undefined.
inline std::int32_t FloatToInt32(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

template <typename To, typename From>
inline To Convert(From v) {
  if constexpr (std::is_same_v<To, From>) {
    return v;
  } else if constexpr (std::is_same_v<To, float>) {
    return static_cast<float>(v);
  } else if constexpr (std::is_same_v<To, std::int32_t>) {
    if constexpr (std::is_same_v<From, float>) {
      return FloatToInt32(v);
    } else {
      return static_cast<std::int32_t>(v);
    }
  } else if constexpr (std::is_same_v<To, std::uint32_t>) {
    static_assert(std::is_integral_v<From>, "raw 32-bit buffers take integer pixels only");
    return static_cast<std::uint32_t>(v);
  } else {
    static_assert(std::is_same_v<To, std::uint16_t>, "unsupported pixel type");
    if constexpr (std::is_same_v<From, float>) {
      return static_cast<std::uint16_t>(static_cast<std::uint32_t>(FloatToInt32(v)));
    } else {
      return static_cast<std::uint16_t>(static_cast<std::uint32_t>(v));
    }
  }
}

#if defined(__SSE2__)
// Eight 32-bit pixels to their low 16 bits: each is sign-extended from bit 15
// first, so the saturating pack keeps the 16 bits as they are.
inline __m128i LowWords(const std::uint32_t* p) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}
#endif

// Converts [begin, end) into out; returns the element after the last written.
template <typename From, typename To>
inline To* Copy(const From* begin, const From* end, To* out) {
  const std::size_t n = static_cast<std::size_t>(end - begin);
  std::size_t i = 0;
  if constexpr (std::is_same_v<From, To>) {
    if (n != 0) std::memcpy(out, begin, n * sizeof(To));
    return out + n;
  }
#if defined(__SSE2__)
  // Counts to floats four at a time: the packed conversion rounds as the
  // scalar one does, and a frame converts at the speed of memory.
  if constexpr (std::is_same_v<From, std::int32_t> && std::is_same_v<To, float>) {
    for (; i + 4 <= n; i += 4)
      _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i))));
  }
  if constexpr (std::is_same_v<From, std::uint32_t> && std::is_same_v<To, std::uint16_t>) {
    for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), LowWords(begin + i));
  }
#endif
  for (; i < n; ++i) out[i] = Convert<To>(begin[i]);
  return out + n;
}

}  // namespace KelvoPixel

#endif
