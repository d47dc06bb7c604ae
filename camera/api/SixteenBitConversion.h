// The one conversion of 32-bit counts that every 16-bit retrieval delivers
// when it converts (count conversion on, or a filtered acquisition).
#ifndef KELVO_API_SIXTEENBITCONVERSION_H
#define KELVO_API_SIXTEENBITCONVERSION_H

#include <cstdint>

// 0 for 0 and below, else the count's low 16 bits.
inline uint16_t SixteenBit(int32_t value) { return value <= 0 ? uint16_t{0} : static_cast<uint16_t>(value & 0xFFFF); }

inline void ConvertToSixteenBit(const int32_t* from, uint16_t* to, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) to[i] = SixteenBit(from[i]);
}

#endif
