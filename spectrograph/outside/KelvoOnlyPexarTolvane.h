// A unit object that opens only the maker's own units among the outside
// maker's devices: the unit on the camera bus, and USB devices of the
// maker's vendor and product pairs whose system information names the maker.
// Places count the maker's units, the bus unit first.
#ifndef KELVO_SPECTRO_OUTSIDE_KELVOONLYPEXARTOLVANE_H
#define KELVO_SPECTRO_OUTSIDE_KELVOONLYPEXARTOLVANE_H

#include <string>

#include "PexarTolvane.h"

class TKelvoOnly_PexarTolvane : public TPexarTolvane {
 public:
  // The maker's name as the upper-cased maker field must read.
  static constexpr const char* KELVO_STRING = "KELVO";

  explicit TKelvoOnly_PexarTolvane(TI2CInterface* bus);
  ~TKelvoOnly_PexarTolvane() override = default;

  // Opens the place-th maker unit: 0 when found (left open with the long
  // time-outs), 2 when there is none, 1 when the kit cannot list.
  unsigned Open(int place) override;
  // Counts the maker's units (each candidate is opened and asked).
  unsigned GetDeviceCount(int& count) override;

  static bool IsKelvoCamera(TPexarTolvane& unit);
  static std::string ToUpper(std::string text);
  static bool Is600or400(int vendor, int product) { return vendor == 0x0403 && (product == 0xD491 || product == 0xD493); }
  static bool Is120(int vendor, int product) { return vendor == 0x136E && product == 0x0017; }
  int getPointerToFunctions() { return 1; }

 private:
  bool mReady = false;
  TI2CInterface* mBus;
};

#endif
