// One of the maker's units on a camera bus: the adapters over its driver
// object, which the list entry owns and deletes after this object.
#ifndef KELVO_SPECTRO_UNITS_CORVELLA240IHARDWARE_H
#define KELVO_SPECTRO_UNITS_CORVELLA240IHARDWARE_H

#include "SpectrographHardware.h"

class Corvella;

class TCorvella240iHardware : public TSpectrographHardware {
 public:
  // Reads the serial text; a unit whose EEPROM cannot be read keeps an
  // empty one.
  explicit TCorvella240iHardware(Corvella* driver);
  // Reads the configuration from the EEPROM and runs the home search, then
  // returns to the grating and wavelength the unit had. Never fails: a unit
  // that cannot be read stays in the list and fails in its later calls.
  void Initialise() override;

 private:
  Corvella* mDriver;
};

#endif
