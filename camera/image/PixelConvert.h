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

// An output of at least this many bytes is taken not to be read back from
// the cache before it leaves it: a whole frame of that size is written with
// streaming stores, which skip reading each destination line first.
constexpr std::size_t kStreamingBytes = std::size_t{4} << 20;

// Streaming stores go to memory in whole cache lines: the output elements
// [begin, end) that fill whole lines. The elements around them go through
// the cache, so that no line takes both kinds of store, which would make the
// line's first store read it after all. An output whose elements never
// start a line streams nothing; without streaming, the range is the whole
// output.
struct TStreamedLines {
  std::size_t begin, end;
};

constexpr std::size_t kLineBytes = 64;

template <typename T>
inline TStreamedLines StreamedLines(const T* out, std::size_t n, bool streaming) {
  if (!streaming) return {0, n};
  const std::size_t misalign = reinterpret_cast<std::uintptr_t>(out) % kLineBytes;
  if (misalign % sizeof(T) != 0) return {n, n};
  const std::size_t perLine = kLineBytes / sizeof(T);
  const std::size_t head = (kLineBytes - misalign) % kLineBytes / sizeof(T);
  const std::size_t begin = head < n ? head : n;
  return {begin, begin + (n - begin) / perLine * perLine};
}

// The packed kernels of the conversions that whole frames take, picked by
// the vector level (KelvoCpu.h).
void CopyLowWords(const std::uint32_t* in, std::size_t n, std::uint16_t* out, bool streaming);
void CopyCountsToFloats(const std::int32_t* in, std::size_t n, float* out, bool streaming);
void CopyBytes(const void* in, std::size_t bytes, void* out, bool streaming);

// Orders the streaming stores made so far before any later store, so that
// whoever is told the output is ready sees all of it. A frame written in
// parts (row by row) is fenced once at its end: a fence after every part
// waits for each part to reach memory, which halves the speed of a frame of
// short rows.
void FenceStreams();

// Converts [begin, end) into out; returns the element after the last written.
// Streaming suits an output of a whole frame no one reads at once
// (kStreamingBytes), and the caller fences it (FenceStreams); the values
// written are the same either way.
template <typename From, typename To>
inline To* Copy(const From* begin, const From* end, To* out, bool streaming = false) {
  const std::size_t n = static_cast<std::size_t>(end - begin);
  if constexpr (std::is_same_v<From, To>) {
    CopyBytes(begin, n * sizeof(To), out, streaming);
  } else if constexpr (std::is_same_v<From, std::uint32_t> && std::is_same_v<To, std::uint16_t>) {
    CopyLowWords(begin, n, out, streaming);
  } else if constexpr (std::is_same_v<From, std::int32_t> && std::is_same_v<To, float>) {
    CopyCountsToFloats(begin, n, out, streaming);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = Convert<To>(begin[i]);
  }
  return out + n;
}

}  // namespace KelvoPixel

#endif
