// What the stand-ins of the pattern generator's program building and timing
// walks answer, per slot; tests set them directly. SetupParameters copies
// the settings below into the slot's generator as the section selection
// does, WriteLoopBlocks installs the program texts, and the timing calls
// answer the figures.
#ifndef KELVO_TESTDOUBLES_FAKEPATTERNGENERATOR_H
#define KELVO_TESTDOUBLES_FAKEPATTERNGENERATOR_H

#include <string>
#include <vector>

namespace fakepattern {

struct Figures {
  float exposure = 0, accumulate = 0, kinetic = 0, fourth = 0;
  float secondExposure = 0;
  float randomTrack = 0;
  float minimumRecommended = 0;
  float registerClean = 0;
  float minimumExposure = 0;
  float minimumCycle = 0;
  float keepClean = 0;

  // The settings copy of SetupParameters.
  float crystalSpeed = 25.0f;
  bool usbCamera = false;
  int fpgaVersion = 0;
  int triggerMode = 0;
  int adChannel = 0;
  std::string headModel;
  bool mirela = false, fennick = false, pellanCCD = false, usbGatrix = false, carrowXL = false;

  // The program texts of WriteLoopBlocks; no pattern text when hasPattern is
  // false.
  std::vector<std::string> loopBlocks;
  std::string pattern;
  bool hasPattern = true;
};

// The figures of one slot's generator.
Figures& Of(int slot);
void Clear();

}  // namespace fakepattern

#endif
