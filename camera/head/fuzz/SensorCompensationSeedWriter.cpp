// Writes the seed files of the sensor compensation fuzz target with the
// store's own writers: a table of two temperatures and four ports saved as
// the text file (SaveToFile) and into the store's EEPROM (SaveCoeffs).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "HeadBankBus.h"
#include "KelvoFuzzFiles.h"
#include "SensorCompensation.h"

namespace {

constexpr std::uint8_t kStore = 0x54;
constexpr std::uint8_t kPorts = 4;
const signed char kTemperatures[] = {-75, -60};

// The chip as the store's format lays it out, to have a table to save.
void Format(HeadBankBus& bus) {
  std::vector<std::uint8_t>& b = bus.chips[kStore];
  const std::uint8_t header[] = {2, 0, 1, 0, kPorts};
  std::memcpy(b.data(), header, sizeof header);
  for (int i = 0; i < 10; ++i)
    b[5 + i] = i < 2 ? static_cast<std::uint8_t>(kTemperatures[i]) : 0x7F;
  const std::size_t floats = TSensorCompensation::kFloatsPerPort * kPorts * 2;
  for (std::size_t i = 0; i < floats; ++i) {
    const float v = 0.125f * static_cast<float>(i % 97) - 3.0f;
    std::memcpy(&b[15 + 4 * i], &v, 4);
  }
}

HeadBankBus Bus() {
  HeadBankBus bus;
  bus.AddChip(kStore, 65536);
  bus.unguarded = kStore;
  bus.bankProtected = false;
  return bus;
}

bool Seed(const std::string& path, std::uint8_t form, const std::vector<std::uint8_t>& body) {
  return KelvoFuzz::WriteSeed(path, {form}, body.data(), body.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = KelvoFuzz::SeedFolder(argc, argv);
  if (dir.empty()) return 2;
  HeadBankBus source = Bus();
  Format(source);
  TSensorCompensation table(&source, kStore);
  if (table.LoadCoeffs() != 0) return 1;

  const std::string text = dir + "table.csv.tmp";
  table.SaveToFile(text);
  std::vector<std::uint8_t> file;
  if (std::FILE* in = std::fopen(text.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(in)) != EOF) file.push_back(static_cast<std::uint8_t>(c));
    std::fclose(in);
  }
  std::remove(text.c_str());

  // The chip blanked, then written by the store.
  source.chips[kStore].assign(65536, 0xFF);
  if (table.SaveCoeffs() != 0) return 1;
  const std::size_t used = 15 + 4 * TSensorCompensation::kFloatsPerPort * kPorts * 2;
  const std::vector<std::uint8_t> chip(source.chips[kStore].begin(), source.chips[kStore].begin() + used);
  const bool ok = !file.empty() && Seed(dir + "text", 0, file) && Seed(dir + "chip", 1, chip);
  return ok ? 0 : 1;
}
