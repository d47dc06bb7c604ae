// Runs the configuration image against EEPROM page images made elsewhere.
//   read <pages>          loads the six pages into the simulated bus, reads
//                         the image and prints every field as name=value;
//   write <pages> <out>   reads the image from the pages, writes it onto a
//                         blank EEPROM and stores that EEPROM's pages.
// Pages are 6 x 256 bytes, page 0 first.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "CorvFieldDump.h"
#include "KelvoClock.h"
#include "SimSpectroBus.h"
#include "SimSpectroI2C.h"

namespace {

bool LoadPages(const char* path, spectrosim::SimSpectroBus& bus) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != static_cast<size_t>(kCorvellaEepromPages * kCorvellaEepromPageSize)) return false;
  spectrosim::EepromImage image;
  for (int p = 0; p < kCorvellaEepromPages; ++p)
    std::memcpy(image.pages[static_cast<size_t>(p)].data(), bytes.data() + p * kCorvellaEepromPageSize,
                kCorvellaEepromPageSize);
  bus.LoadEeprom(image);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s read <pages> | write <pages> <out>\n", argv[0]);
    return 2;
  }
  KelvoUtility::SetTimeScale(1e-6);
  spectrosim::SimSpectroBus source;
  spectrosim::SimSpectroI2C sourceI2C(source);
  if (!LoadPages(argv[2], source)) {
    std::fprintf(stderr, "%s: not six pages of 256 bytes\n", argv[2]);
    return 2;
  }
  EECorvData image(&sourceI2C, false);
  int result = image.ReadFromEEPROM();
  if (std::strcmp(argv[1], "read") == 0) {
    std::printf("result=%d\n", result);
    for (const auto& [name, value] : DumpFields(image)) std::printf("%s=%s\n", name.c_str(), value.c_str());
    return 0;
  }
  if (std::strcmp(argv[1], "write") == 0 && argc == 4 && result == 0) {
    spectrosim::SimSpectroBus blank;
    spectrosim::SimSpectroI2C blankI2C(blank);
    image.bus = &blankI2C;
    if (image.WriteToEEPROM() != 0) return 1;
    std::ofstream out(argv[3], std::ios::binary);
    for (const spectrosim::Page& page : blank.Eeprom().pages)
      out.write(reinterpret_cast<const char*>(page.data()), static_cast<std::streamsize>(page.size()));
    return out ? 0 : 1;
  }
  return 1;
}
