// Feeds arbitrary file contents to the QE curve loader and asks the loaded
// curve for its range and its values: the loader must refuse or keep a curve
// without writing past its tables, and every lookup must stay inside them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "CountConvert.h"
#include "KelvoFuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = KelvoFuzz::ScratchDir("qe_curve_fuzz");
  // The sensor name picks the file: the part between its first underscore
  // and the next comma, in the configuration folder.
  static const std::string path = dir + "QEFUZZ.txt";
  if (!KelvoFuzz::WriteInput(path, data, size)) return 0;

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
