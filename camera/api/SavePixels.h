// The per-pixel conversions of the KMF, raw and bitmap saves, a run of
// counts at a time: each run goes through the processor's vector
// instructions where it has them (KelvoCpu.h) and gives the bytes of the
// plain rule, whatever the level.
#ifndef KELVO_API_SAVEPIXELS_H
#define KELVO_API_SAVEPIXELS_H

#include <cstddef>
#include <cstdint>

namespace SavePixels {

// Counts mapped onto the palette indices of a bitmap: below low 10, above
// high 245, else 28 + (v - low) x scale truncated, in single precision
// (scale 200 over the limits' span + 1); the span and the distance are
// reckoned in 64 bits, so extreme limits overflow neither, and an index is
// never past 227.
struct TPaletteMap {
  TPaletteMap(int32_t low, int32_t high);
  int32_t low;
  int32_t high;
  float scale;
  // The limits' span fits 32 bits.
  bool narrow;
};

constexpr uint8_t kBelowLimits = 10;
constexpr uint8_t kAboveLimits = 245;
constexpr uint8_t kFirstInLimits = 28;
constexpr uint8_t kLastInLimits = 227;

uint8_t PaletteIndex(int32_t v, const TPaletteMap& map);
void PaletteIndices(const int32_t* in, std::size_t count, const TPaletteMap& map, uint8_t* out);

// The lowest and highest of count values, folded into low and high.
void CountExtremes(const int32_t* in, std::size_t count, int32_t& low, int32_t& high);

// Counts as float, and through float into the raw file's integer types:
// 16-bit clamped to -32768 ... 32767 then truncated, 32-bit truncated with
// values from 2^31 on saturating.
void CountsAsFloat(const int32_t* in, std::size_t count, float* out);
// The same where the counts lie: each count's four bytes become its float's.
float* CountsAsFloatInPlace(int32_t* values, std::size_t count);
void CountsAsInt16(const int32_t* in, std::size_t count, int16_t* out);
void CountsAsInt32(const int32_t* in, std::size_t count, int32_t* out);

}  // namespace SavePixels

#endif
