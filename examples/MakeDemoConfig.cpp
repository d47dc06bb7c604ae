// Writes the configuration folder the example brings its simulated camera up
// from: the detector INI, the files the head EEPROM names and the head EEPROM
// image the camera is plugged in with.
//   kelvo_demo_config_writer <folder>
#include <cstdio>
#include <fstream>
#include <vector>

#include "DemoCamera.h"
#include "SimulatedCameras.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<uint8_t> image = simcam::HeadEEPROMImage(kDemoProduct);
  // A USB camera; the image is the whole sensor.
  if (image.empty() || !simcam::WriteConfigFiles(folder, "Operation=4\n")) {
    std::fprintf(stderr, "cannot write the configuration folder %s\n", folder.c_str());
    return 1;
  }
  std::ofstream out(folder + "/" + kDemoHeadImage, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return out ? 0 : 1;
}
