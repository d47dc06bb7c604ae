// Writes the seed files of the HEX firmware fuzz target: the firmware
// loader's own loader program as Intel HEX text, once as it is and once with
// its code moved above the internal RAM, so a download needs the loader.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "KelvoFuzzFiles.h"
#include "UsbFirmwareLoader.h"

namespace {

std::string HexText(const std::vector<_INTEL_HEX_RECORD>& records, uint16_t offset) {
  std::string text;
  char line[16];
  for (const _INTEL_HEX_RECORD& r : records) {
    const uint16_t address = r.type == 0 ? static_cast<uint16_t>(r.address + offset) : r.address;
    unsigned int sum = r.length + (address >> 8) + (address & 0xFF) + r.type;
    std::snprintf(line, sizeof line, ":%02X%04X%02X", r.length, address, r.type);
    text += line;
    for (unsigned int i = 0; i < r.length; ++i) {
      std::snprintf(line, sizeof line, "%02X", r.data[i]);
      text += line;
      sum += r.data[i];
    }
    std::snprintf(line, sizeof line, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  return text;
}

bool Write(const std::string& path, const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return KelvoFuzz::SeedWritten(KelvoFuzz::WriteInput(path, bytes, text.size()), path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = KelvoFuzz::SeedFolder(argc, argv);
  if (dir.empty()) return 2;
  const auto& loader = TUsbFirmwareLoader::ExtRAMLoader();
  std::vector<_INTEL_HEX_RECORD> parsed;
  const std::string internal = HexText(loader, 0), external = HexText(loader, 0x3000);
  // The parser must take back what is written here, or the seeds teach nothing.
  if (!TUsbFirmwareLoader::ParseHex(internal, parsed) || !TUsbFirmwareLoader::ParseHex(external, parsed)) return 1;
  return Write(dir + "internal.hex", internal) && Write(dir + "external.hex", external) ? 0 : 1;
}
