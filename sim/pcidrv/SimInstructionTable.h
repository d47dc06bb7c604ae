// What a controller card's program expects after an instruction's four
// words: which instructions carry data, and how many data words (the
// checksum word that ends them not counted).
#ifndef KELVO_SIM_PCIDRV_SIMINSTRUCTIONTABLE_H
#define KELVO_SIM_PCIDRV_SIMINSTRUCTIONTABLE_H

#include <cstdint>

namespace pcisim {

inline bool InstructionHasData(uint32_t code) {
  switch (code) {
    case 1: case 6: case 7: case 9: case 19: case 26: case 29: case 32: case 34: case 35: return true;
    default: return false;
  }
}

// Code 29 sends one byte per word; 32 and 34 count their bytes in p2; the
// others in p1.
inline uint64_t InstructionDataWords(uint32_t code, uint32_t p1, uint32_t p2) {
  if (!InstructionHasData(code)) return 0;
  if (code == 29) return p2;
  if (code == 32 || code == 34) return (p2 + 3ull) / 4;
  return (p1 + 3ull) / 4;
}

}  // namespace pcisim

#endif
