// What the camera-slot tests observe of the pattern generator, the exported
// calls, the head EEPROM image, the PCI count and the sub-image builders.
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

struct Builder {
  std::string name;
  int readMode = -1;
  int height = 0;
  int tracks = 0;
  int offset = 0;
  TKelvoRect region;
  int hbin = 0;
  int vbin = 0;
  int left = 0, right = 0, bottom = 0, top = 0;
};
extern Builder lastBuilder;

extern int getStatusCalls;
extern bool getStatusEndsAcquisition;
extern std::vector<int> emGainModes;
extern int eepromReadResult;
extern int eepromConvertResult;
extern unsigned int pciCount;

void Reset();

}  // namespace slotfakes

#endif
