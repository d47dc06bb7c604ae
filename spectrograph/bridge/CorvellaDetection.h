// Whether one of the maker's spectrographs sits on a bus: its EEPROM at
// 0x68 holds the maker's name in registers 1 to 5.
#ifndef KELVO_SPECTRO_BRIDGE_CORVELLADETECTION_H
#define KELVO_SPECTRO_BRIDGE_CORVELLADETECTION_H

#include "I2CInterface.h"

class TCorvellaDetection {
 public:
  // Takes a bus of the library's numbering (0 success). A failed read is no
  // spectrograph.
  static bool Detect(TI2CInterface* bus);
};

#endif
