// Writes the configuration folder the example brings its simulated camera up
// from: the detector INI, the files the head EEPROM names and the head EEPROM
// image the camera is plugged in with. The master file holds the timing
// program of the camera's image readout (see kTimingProgram), so that the
// library computes the exposure and kinetic cycle times the series asks for.
//   kelvo_demo_config_writer <folder>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "DemoCamera.h"
#include "KelvoTestFiles.h"
#include "SimulatedCameras.h"

namespace {

// The readout program of a full-image series on the internal trigger
// (section SIHSIN), in the engine clock's ticks (30.5 ns on this head):
//  - loop block 1: the exposure unit HS-EXP (33 ticks, about 1 us), twice,
//    its two counts written by the library for the exposure asked for; one
//    row read out (the vertical shift VS-all, then X pixels of HS-RD, 3 ticks
//    or about 100 ns each: a 10 MHz readout); one keep-clean HS-KC
//    (328 ticks, about 10 us), its count the inner loop of the padding that
//    stretches the cycle to the kinetic cycle asked for;
//  - loop block 2: the cycle: the keep-cleans (the outer loop), the
//    exposure (its outer counts) and Y rows read out.
// Timing classes (the fourth field): 1 exposure, 2 accumulate cycle, 4
// kinetic cycle, 8 readout, 16 keep-clean; the fifth field marks the counts
// the library writes (1 exposure, 16 the keep-clean's inner loop), the sixth
// the multipliers (1 exposure, 4 the keep-clean's outer loop).
constexpr char kTimingProgram[] =
    "<SIHSIN> image readout, internal trigger>\n"
    "<LB1>\n"
    "<KEEPCLEAN>\nHS-KC 1 00000000 10100 10000 0\n<\\KEEPCLEAN>\n"
    "<EXPOSE>\nHS-EXP 0 00000000 111 1 0\nHS-EXP 0 00000000 111 1 0\n<\\EXPOSE>\n"
    "<READROW>\nVS-all 1 00000000 1110 0 0\nHS-RD X 00000000 1110 0 0\n<\\READROW>\n"
    "<\\LB1>\n"
    "<LB2>\n"
    "<CYCLE>\nKEEPCLEAN 1 00000000 100 0 100\nEXPOSE 0 00000000 111 0 1\nEXPOSE 0 00000000 111 0 1\n"
    "READROW Y 00000000 1110 0 0\n<\\CYCLE>\n"
    "<\\LB2>\n"
    "<\\SIHSIN>\n";

// The program's horizontal patterns, a clock word a line: its fourth digit
// marks the pattern's last line, its last four digits are the line's repeat
// code (code 2: 3 ticks, 6: 33, 7: 65, 9: 257). A pattern's name carries the
// channel's speed text; this head's channel lists no readout speeds, so the
// library names them with none where it answers timings, and with speed 0
// ("1A0") where it prepares an acquisition: each pattern is written under
// both names.
struct THorizontalPattern {
  const char* name;
  const char* words;
};
constexpr THorizontalPattern kHorizontalPatterns[] = {
    {"HS-EXP", "00010110\n"},
    {"HS-RD", "00010010\n"},
    {"HS-KC", "00001001\n00000111\n00000010\n00010010\n"},
};
constexpr const char* kSpeedTexts[] = {"", "1A0"};

std::string HorizontalPatterns() {
  std::string text;
  for (const char* speed : kSpeedTexts)
    for (const THorizontalPattern& p : kHorizontalPatterns) {
      const std::string name = std::string(p.name) + speed;
      text += "<" + name + ">\n" + p.words + "<\\" + name + ">\n";
    }
  return text;
}

// The pattern file the head EEPROM names for its one AD channel.
constexpr char kPatternFile[] = "PAT4_1A.txt";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<uint8_t> image = simcam::HeadEEPROMImage(kDemoProduct);
  const std::string patterns = folder + "/" + kPatternFile;
  // A USB camera; the image is the whole sensor.
  if (image.empty() || !simcam::WriteConfigFiles(folder, "Operation=4\n") ||
      !simcam::WriteMasterFile(folder, "", kTimingProgram) ||
      !KelvoTest::WriteFile(patterns, KelvoTest::ReadFile(patterns) + HorizontalPatterns())) {
    std::fprintf(stderr, "cannot write the configuration folder %s\n", folder.c_str());
    return 1;
  }
  std::ofstream out(folder + "/" + kDemoHeadImage, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return out ? 0 : 1;
}
