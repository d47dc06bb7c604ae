// The sensor compensation store fed arbitrary contents: its comma-separated
// text file (TSensorCompensation::LoadFromFile) and its EEPROM
// (LoadCoeffs), then a look-up of the coefficients loaded. Byte 0 picks the
// form; the rest is the file or the chip's contents from address 0.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "HeadBankBus.h"
#include "KelvoFuzzFiles.h"
#include "SensorCompensation.h"

namespace {
constexpr std::uint8_t kStore = 0x54;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = KelvoFuzz::ScratchPath("sensor_compensation.csv");
  if (size < 1) return 0;
  HeadBankBus bus;
  bus.AddChip(kStore, 65536);
  bus.unguarded = kStore;
  bus.bankProtected = false;
  TSensorCompensation store(&bus, kStore);
  if (data[0] % 2 == 0) {
    if (!KelvoFuzz::WriteInput(path, data + 1, size - 1)) return 0;
    store.LoadFromFile(path);
    std::remove(path.c_str());
  } else {
    std::vector<std::uint8_t>& chip = bus.chips[kStore];
    for (std::size_t i = 1; i < size && i - 1 < chip.size(); ++i) chip[i - 1] = data[i];
    store.LoadCoeffs();
  }
  std::vector<float> out;
  for (int temperature : {-128, -75, 0, 127})
    for (unsigned char amplifier = 0; amplifier < 3; ++amplifier)
      store.GetCoeffs(static_cast<char>(temperature), amplifier, 2, 2, 3, out);
  return 0;
}
