// What the camera-slot tests observe of the pattern generator, the exported
// calls and the head EEPROM image.
#ifndef KELVO_CORE_TESTS_SLOTFAKES_H
#define KELVO_CORE_TESTS_SLOTFAKES_H

#include <string>
#include <vector>

#include "KelvoGeometry.h"

namespace slotfakes {

// The calls of the generator's stand-ins, and the settings the generator
// held when SetupParameters was called.
struct Generator {
  std::vector<std::string> calls;
  std::string hSpeed;
  std::string amplifier;
  float selectedHSpeed = 0.0f;
  int speed = -1;
  int mode = -1;
};
Generator& PatternGenerator(int slot);

extern int getStatusCalls;
extern bool getStatusEndsAcquisition;
extern std::vector<int> emGainModes;
extern int eepromReadResult;
extern int eepromConvertResult;

void Reset();

}  // namespace slotfakes

#endif
