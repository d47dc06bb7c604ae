/*
 * Puts every field of the EEPROM record to its start value: zero bytes for the texts and
 * PAGAmpRst, fixed numbers for the rest. The constructor depends on it, because the fields have no
 * initialisers.
 */
#include "USBGatrixEEPROMData.h"

#include <cstring>

int TUSBGatrixEEPROMData::SetDefaults() {
  std::memset(GaterVersion, 0, sizeof GaterVersion);
  MaxRepRate = 500000;
  MinGateWidth = 1000;
  // Only bit 0 carries the switch, so 1 means on with the other bits clear.
  TessalineEnabled = 1;
  DirectGateEnabled = 1;
  TubeDiameter = 18;
  GateWidth = 70;
  TubeOption = 3;
  std::memset(Tube_Option, 0, sizeof Tube_Option);
  std::memset(Photocathode, 0, sizeof Photocathode);
  std::memset(Phosphor, 0, sizeof Phosphor);
  std::memset(TubeSerial, 0, sizeof TubeSerial);
  TubeType = 2;
  std::memset(DDGSerial, 0, sizeof DDGSerial);
  DDGType = 1;
  std::memset(DDGVersion, 0, sizeof DDGVersion);
  NoOfExternalOutputs = 2;
  GaterPLD = 6;
  MaxHeatSink = 75;
  HighHeatSink = 15;
  HystHeatSink = 1;
  MaxFrontEnd = 75;
  HighFrontEnd = 15;
  HystFrontEnd = 1;
  std::memset(PAGAmpRst, 0, sizeof PAGAmpRst);
  return 0;
}
