// What the exported intensifier calls keep outside the camera slots.
#ifndef KELVO_API_INTENSIFIERCALLS_H
#define KELVO_API_INTENSIFIERCALLS_H

#include <cstdint>

#include "kelvo.h"

// The five address bytes of a delay generator that SetDDGAddress records,
// one set for the process (not the slot settings' fields of the same names,
// which address the engine FPGA). Nothing else in the library reads them.
namespace ddgaddress {
extern uint8_t TZERO;
extern uint8_t TONE;
extern uint8_t TTWO;
extern uint8_t TTIME;
extern uint8_t ADDRESS;
}  // namespace ddgaddress

#endif
