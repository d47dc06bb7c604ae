// What the stand-ins of the pattern generator's program building answer, per
// slot; tests set them directly. SetupParameters copies the settings below
// into the slot's generator and makes the named trigger section of the
// loaded master file its working program, as the section selection does;
// WriteLoopBlocks installs the program texts. The timing figures are the
// generator's own, walked over that program.
#ifndef KELVO_TESTDOUBLES_FAKEPATTERNGENERATOR_H
#define KELVO_TESTDOUBLES_FAKEPATTERNGENERATOR_H

#include <string>
#include <vector>

namespace fakepattern {

struct Figures {
  // The trigger section that becomes the working program; none when empty.
  std::string section;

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
