// The configuration readers of the spectrograph a camera controller can carry
// on its I2C bus fed arbitrary EEPROM contents: the paged EEPROM read byte by
// byte (EEPROMData::ReadFromEEPROM) and the single device read in one burst
// (VRM_Plus_ReadFromEEPROM), then the wavelength conversion of every grating
// with the coefficients read. Byte 0 picks the EEPROM; the rest is its image.
#include <cstddef>
#include <cstdint>

#include "EEPROMData.h"
#include "FakeVRMMicro.h"
#include "KelvoClock.h"
#include "SimAttachedChip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The control chip's settle pauses move library time without waiting.
  static KelvoUtility::TManualTimeScope manual;
  if (size < 1) return 0;
  const bool single = data[0] % 2 != 0;
  // Firmware above 9 makes a product-1 controller use the single device.
  spectrosim::SimAttachedChip chip(single ? 12 : 1, single);
  for (std::size_t i = 1; i < size && i - 1 < chip.image.size(); ++i) chip.image[i - 1] = data[i];
  FakeVRMMicro micro(chip, 1);
  EEPROMData configuration(&micro);
  if (configuration.ReadFromEEPROM() != 0) return 0;
  for (int grating = 0; grating <= EEPROMData::kMaxGratings + 1; ++grating)
    for (float wavelength : {0.0f, 500.0f, -1.0f, 1e30f}) configuration.ConvertWaveToSteps(wavelength, grating);
  return 0;
}
