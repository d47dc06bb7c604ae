// Pixel width conversion shared by the flip, rotation and copy paths: a
// 16-bit pixel widens unchanged, a 32-bit pixel written to 16 bits keeps its
// low 16 bits (no clamping, no scaling).
#ifndef KELVO_PARAMS_PIXELWIDTH_H
#define KELVO_PARAMS_PIXELWIDTH_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace KelvoPixelWidth {

template <typename To, typename From>
inline To Convert(From v) {
  static_assert(std::is_unsigned_v<To> && std::is_unsigned_v<From>, "pixels are unsigned");
  return static_cast<To>(v);
}

// count pixels in order; a single block copy when the widths match.
template <typename To, typename From>
inline void Copy(To* __restrict out, const From* __restrict in, std::size_t count) {
  if constexpr (std::is_same_v<To, From>) {
    if (count != 0) std::memcpy(out, in, count * sizeof(To));
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = Convert<To>(in[i]);
  }
}

}  // namespace KelvoPixelWidth

#endif
