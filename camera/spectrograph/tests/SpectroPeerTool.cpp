// Runs the configuration image against EEPROM page images made elsewhere.
//   read <pages>          loads the six pages into the simulated bus, reads
//                         the image and prints every field as name=value;
//   write <pages> <out>   reads the image from the pages, writes it onto a
//                         blank EEPROM and stores that EEPROM's pages;
//   wave                  reads lines of "lines P1 P2 P3 P4 P5 start offset
//                         detoffset amplitude phase period major wavelength"
//                         and prints the step position of each.
// Pages are 6 x 256 bytes, page 0 first.
#include <cstdio>
#include <cstdlib>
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

// One wavelength conversion per input line, on turret 1, grating 1, port 0.
int Wave() {
  EECorvData image(nullptr, false);
  image.TURRET = 1;
  double v[14];
  char line[1024];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    char* at = line;
    for (double& value : v) value = std::strtod(at, &at);
    image.GRATLINES[0][0] = static_cast<float>(v[0]);
    for (int i = 0; i < 5; ++i) image.POLY[i] = static_cast<float>(v[1 + i]);
    image.GRATSTART[0][0] = static_cast<int>(v[6]);
    image.GRATOFFSET[0][0] = static_cast<int>(v[7]);
    image.DETOFFSET[0] = static_cast<int>(v[8]);
    image.SINAMPLITUDE = static_cast<float>(v[9]);
    image.SINPHASE = static_cast<float>(v[10]);
    image.SINFREQUENCY = static_cast<float>(v[11]);
    image.versionMajor = static_cast<int>(v[12]);
    std::printf("%d\n", image.ConvertWaveToSteps(static_cast<float>(v[13]), 1, 0));
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "wave") == 0) return Wave();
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
