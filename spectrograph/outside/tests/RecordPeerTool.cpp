// Reads a unit's configuration record from a byte image and writes it back,
// for an independent check of the byte layout:
//   record_peer_tool <image in> <image out>
// loads the image into a simulated unit, reads the record and prints its
// fields one "name=value" a line, then clears the unit's image, writes the
// record and saves the bytes the unit holds.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "PexarTolvane.h"
#include "TolvaneBusDevice.h"
#include "TolvaneUnitModel.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TTolvaneUnitModel unit("VR600");
  std::fill(unit.eeprom.begin(), unit.eeprom.end(), 0);
  if (bytes.size() > unit.eeprom.size()) return 2;
  std::copy(bytes.begin(), bytes.end(), unit.eeprom.begin());
  TTolvaneBusDevice bus(&unit);
  TPexarTolvane tolvane(&bus);
  if (tolvane.Open(0) != 0 || tolvane.ReadEeprom() != 0) return 3;

  std::printf("id=%s\nversion=%s\nserial=%s\ndom=%s\ndate=%s\n", tolvane.GetIDString(), tolvane.GetStructureVersion(),
              tolvane.GetSerialNumber(), tolvane.GetManufactureDate(), tolvane.GetModifiedDate());
  std::printf("focal=%.9g\nangdev=%.9g\ntilt=%.9g\n", tolvane.GetFocalLength(), tolvane.GetAngularDev(),
              tolvane.GetPlaneTilt());
  for (int k = 0; k < 5; ++k) std::printf("c%d=%.9g\n", k, tolvane.GetWaveToStepsCoeff(k));
  std::printf("amplitude=%.9g\nphase=%.9g\nfrequency=%.9g\n", tolvane.GetSinAmplitude(), tolvane.GetSinPhase(),
              tolvane.GetSinFrequency());
  std::printf("enable=%d\nwavelength=%.9g\n", tolvane.GetWaveToStepsEnable() ? 1 : 0, tolvane.GetCurrentWavelength());
  for (int i = 0; i < 2; ++i)
    for (int o = 0; o < 2; ++o) std::printf("detector%d%d=%d\n", i, o, tolvane.GetDetectorOffset(i, o));
  std::printf("turrets=%d\nactive=%d\n", tolvane.GetNoOfTurrets(), tolvane.GetActiveTurret());
  for (int t = 0; t < 3; ++t) {
    std::printf("count%d=%d\n", t, tolvane.GetNoOfGratings(t));
    for (int g = 0; g < 3; ++g)
      std::printf("offset%d%d=%d\nstart%d%d=%d\nlines%d%d=%.9g\nblaze%d%d=%s\n", t, g, tolvane.GetGratingOffset(t, g),
                  t, g, tolvane.GetGratingStart(t, g), t, g, tolvane.GetGratingLines(t, g), t, g,
                  tolvane.GetGratingBlaze(t, g));
  }
  for (int f = 0; f < 6; ++f) std::printf("filter%d=%s\n", f, tolvane.GetFilterString(f));

  std::fill(unit.eeprom.begin(), unit.eeprom.end(), 0);
  if (tolvane.WriteEeprom() != 0) return 4;
  std::printf("written-date=%s\n", tolvane.GetModifiedDate());
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(unit.eeprom.data()), static_cast<std::streamsize>(unit.eeprom.size()));
  return out ? 0 : 5;
}
