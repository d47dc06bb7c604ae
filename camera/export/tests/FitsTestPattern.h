// Pixel values the FITS tests write and check_fits_astropy.py recomputes:
// pixel i of image n spans the whole range of each type.
#ifndef KELVO_EXPORT_TESTS_FITSTESTPATTERN_H
#define KELVO_EXPORT_TESTS_FITSTESTPATTERN_H

#include <cstddef>
#include <cstdint>

// Unsigned arithmetic wraps, and the cast keeps the low 32 bits. Image n continues the sequence
// 1000 steps further on, so pixel 0 of image 1 equals pixel 1000 of image 0.
inline uint32_t PatternWord(size_t i, int n) {
  return static_cast<uint32_t>((i + 1000u * static_cast<uint32_t>(n)) * 2654435761u);
}
inline void FillPattern(uint16_t* p, size_t count, int n) {
  for (size_t i = 0; i < count; ++i) p[i] = static_cast<uint16_t>(PatternWord(i, n) >> 16);
}
inline void FillPattern(int16_t* p, size_t count, int n) {
  // Moves 0 to 65535 down to -32768 to 32767.
  for (size_t i = 0; i < count; ++i) p[i] = static_cast<int16_t>(static_cast<int32_t>(PatternWord(i, n) >> 16) - 32768);
}
inline void FillPattern(uint32_t* p, size_t count, int n) {
  for (size_t i = 0; i < count; ++i) p[i] = PatternWord(i, n);
}
inline void FillPattern(int32_t* p, size_t count, int n) {
  // Subtracts in 64 bits, because words above 2147483647 do not fit int32_t before the shift.
  for (size_t i = 0; i < count; ++i) p[i] = static_cast<int32_t>(static_cast<int64_t>(PatternWord(i, n)) - 2147483648LL);
}
inline void FillPattern(float* p, size_t count, int n) {
  // Steps of a quarter are exact in float, so values can be compared without tolerance.
  for (size_t i = 0; i < count; ++i) p[i] = static_cast<float>(i) * 0.25f - 100.0f + static_cast<float>(n);
}

#endif
