// The configuration readers of the spectrograph a camera controller can carry
// on its I2C bus fed arbitrary EEPROM contents: the paged EEPROM read byte by
// byte (EEPROMData::ReadFromEEPROM) and the single device read in one burst
// (VRM_Plus_ReadFromEEPROM), then the wavelength conversion of every grating
// with the coefficients read. Byte 0 picks the EEPROM; the rest is its image.
// The library's slot controller over a simulated USB camera of product 1 is
// set up once for the process; each input puts a chip of its own on that
// camera's bus.
#include <cstddef>
#include <cstdint>

#include "EEPROMData.h"
#include "KelvoClock.h"
#include "SimAttachedChip.h"
#include "SpectrographCamera.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The control chip's settle pauses move library time without waiting.
  static KelvoUtility::TManualTimeScope manual;
  static spectrosim::SimAttachedChip first(1, false);
  static TSpectrographCamera camera(first, 1);
  if (size < 1) return 0;
  const bool single = data[0] % 2 != 0;
  // Firmware above 9 makes a product-1 controller use the single device.
  spectrosim::SimAttachedChip chip(single ? 12 : 1, single);
  for (std::size_t i = 1; i < size && i - 1 < chip.image.size(); ++i) chip.image[i - 1] = data[i];
  camera.bus.Use(chip);
  // Nothing of one input is kept for the next: no transfer record grows.
  camera.bus.Clear();
  camera.Sim().clear_records();
  EEPROMData configuration(camera.Controller());
  if (configuration.ReadFromEEPROM() == 0)
    for (int grating = 0; grating <= EEPROMData::kMaxGratings + 1; ++grating)
      for (float wavelength : {0.0f, 500.0f, -1.0f, 1e30f}) configuration.ConvertWaveToSteps(wavelength, grating);
  camera.bus.Use(first);
  return 0;
}
