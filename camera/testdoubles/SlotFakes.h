// What the camera-slot tests observe of the exported calls and the head
// EEPROM image.
#ifndef KELVO_CORE_TESTS_SLOTFAKES_H
#define KELVO_CORE_TESTS_SLOTFAKES_H

#include <string>
#include <vector>

#include "KelvoGeometry.h"

namespace slotfakes {

extern int getStatusCalls;
extern bool getStatusEndsAcquisition;
extern std::vector<int> emGainModes;
extern int eepromReadResult;
extern int eepromConvertResult;

void Reset();

}  // namespace slotfakes

#endif
