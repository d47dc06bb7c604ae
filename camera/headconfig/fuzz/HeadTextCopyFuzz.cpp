// The INI text copy of the head EEPROM image (EEStruct::ReadFromFile) fed
// arbitrary file contents. Byte 0 picks the camera product, which decides the
// sections the copy is read with; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "AcqData.h"
#include "EEStruct.h"
#include "KelvoFuzzFiles.h"

namespace {

const int kProducts[] = {-1, 0, 5, 7, 8, 9, 12, 13, 14, 15, 17, 18, 21, 22, 26};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = KelvoFuzz::ScratchPath("head_copy.ini");
  if (size < 1) return 0;
  const int product = kProducts[data[0] % (sizeof kProducts / sizeof kProducts[0])];
  if (!KelvoFuzz::WriteInput(path, data + 1, size - 1)) return 0;
  char copy[512];
  std::snprintf(copy, sizeof copy, "%s", path.c_str());
  AcqData acq;
  EEStruct image;
  image.ReadFromFile(copy, &acq, product);
  std::remove(path.c_str());
  return 0;
}
