// Feeds arbitrary file contents to the QE curve loader and asks the loaded
// curve for its range and its values: the loader must refuse or keep a curve
// without writing past its tables, and every lookup must stay inside them.
#include <unistd.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "CountConvert.h"

namespace {

std::string Folder() {
  const char* tmp = std::getenv("KELVO_TEST_TMP");
  const std::string dir =
      std::string(tmp != nullptr ? tmp : "/tmp") + "/qe_curve_fuzz_" + std::to_string(getpid()) + "/";
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = Folder();
  // The sensor name picks the file: the part between its first underscore
  // and the next comma, in the configuration folder.
  static const std::string path = dir + "QEFUZZ.txt";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  std::unique_ptr<TCountConvert> convert(TCountConvert::CreateInstance(5, dir.c_str()));
  if (convert->SetSensor("CCD_QEFUZZ,back") == 0) {
    const int points = convert->GetCount();
    if (points < 3 || points > TCountConvert::MAX_QE_POINTS) std::abort();
  }
  float minimum = 0, maximum = 0;
  convert->GetWavelengthRange(&minimum, &maximum);
  const float middle = minimum / 2 + maximum / 2;
  for (float wavelength : {minimum, maximum, middle, minimum - 1, maximum + 1}) {
    for (int curve = -1; curve <= TCountConvert::MAX_QE_CURVES; ++curve) {
      float qe = 0;
      convert->GetQE(wavelength, curve, &qe);
    }
    convert->SetDetectionWavelength(wavelength);
  }
  std::remove(path.c_str());
  return 0;
}
