// Writes the seed files of the attached spectrograph's EEPROM fuzz target
// with the configuration's own writers: the same configuration put through
// the paged EEPROM's byte writers, as the paged and as the single-device
// image.
#include <cstdint>
#include <string>
#include <vector>

#include "EEPROMData.h"
#include "KelvoClock.h"
#include "KelvoFuzzFiles.h"
#include "SimAttachedChip.h"
#include "SpectrographCamera.h"

namespace {

// Page p of the paged EEPROM.
unsigned char Page(int p) { return static_cast<unsigned char>(VRMBus::kEepromPaged + p); }

// A write that fails is remembered in ok while the later statements still run, because the call
// stands left of "&& ok". Where two writes share a statement, a failure of the first skips the
// second. Either way the answer is false.
bool Configure(EEPROMData& d) {
  // The chip takes writes once they are enabled, as the reader does.
  bool ok = d.I2CEEPROMWrite(VRMBus::kWriteEnableDevice, VRMBus::kWriteEnableRegister, VRMBus::kWriteEnableCode) == 0;
  ok = d.I2CEEPROMWrite(Page(0), 0, VRMBus::kControlChip) == 0 && ok;
  ok = d.WriteString("5.0", 5, Page(0), 50) == 0 && ok;
  ok = d.I2CEEPROMWrite(Page(0), 80, 2) == 0 && ok;
  const float lines[] = {1200.0f, 600.0f}, blazes[] = {500.0f, 750.0f};
  for (int g = 0; g < 2; ++g) {
    // The fields lie four bytes apart per grating: for g = 1 the lines go to 85, the blaze to 101
    // and the offset, 20, to 117.
    ok = d.WriteFloat(lines[g], Page(0), static_cast<unsigned char>(81 + 4 * g)) == 0 && ok;
    ok = d.WriteFloat(blazes[g], Page(0), static_cast<unsigned char>(97 + 4 * g)) == 0 && ok;
    ok = d.WriteInt(10 * (g + 1), Page(0), static_cast<unsigned char>(113 + 4 * g)) == 0 && ok;
  }
  ok = d.WriteInt(5, Page(0), 129) == 0 && d.WriteFloat(0.3f, Page(0), 134) == 0 && ok;
  ok = d.WriteFloat(30.0f, Page(0), 138) == 0 && d.WriteFloat(4.0f, Page(0), 142) == 0 && ok;
  ok = d.WriteInt(300000, Page(0), 146) == 0 && d.WriteInt(-2000, Page(0), 150) == 0 && ok;
  // The 12 is 4 * 3, the place of the coefficient with index 3 in each of the two blocks.
  ok = d.WriteFloat(0.5f, Page(0), 154 + 12) == 0 && d.WriteFloat(0.25f, Page(0), 174 + 12) == 0 && ok;
  ok = d.WriteFloat(40.0f, Page(0), 242) == 0 && d.WriteFloat(2000.0f, Page(0), 246) == 0 && ok;
  ok = d.I2CEEPROMWrite(Page(1), 1, 6) == 0 && ok;
  for (int a = 0; a < 8; ++a) ok = d.WriteInt(1000 * (a + 1), Page(1), static_cast<unsigned char>(2 + 4 * a)) == 0 && ok;
  ok = d.WriteString("Slit1", 5, Page(1), 66) == 0 && ok;
  ok = d.WriteInt(1, Page(3), 0) == 0 && d.WriteInt(1, Page(3), 4) == 0 && d.WriteInt(700, Page(3), 8) == 0 && ok;
  ok = d.I2CEEPROMWrite(Page(3), 27, 'c') == 0 && ok;
  // The last of the 18 integers, 117, lands at address 68.
  for (int i = 0; i < 18; ++i) ok = d.WriteInt(100 + i, Page(4), static_cast<unsigned char>(4 * i)) == 0 && ok;
  return ok;
}

// The form byte picks the reader in the fuzz target by its parity: 0 the paged one, 1 the single
// device.
bool Seed(const std::string& path, std::uint8_t form, const spectrosim::SimAttachedChip& chip) {
  return KelvoFuzz::WriteSeed(path, {form}, chip.image.data(), chip.image.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = KelvoFuzz::SeedFolder(argc, argv);
  if (dir.empty()) return 2;
  KelvoUtility::TManualTimeScope manual;
  spectrosim::SimAttachedChip chip(1, false);
  TSpectrographCamera camera(chip, 1);
  EEPROMData configuration(camera.Controller());
  // Reading the configuration back proves that the reader accepts the image before it becomes a
  // seed.
  if (!Configure(configuration) || configuration.ReadFromEEPROM() != 0) return 1;
  // Both seeds carry the same image and differ in the form byte.
  return Seed(dir + "paged", 0, chip) && Seed(dir + "single", 1, chip) ? 0 : 1;
}
