// Feeds arbitrary bytes to the whole-file reader: it must refuse or load
// them without reading out of bounds, leaking or allocating without limit.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "KmfFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (bool headersOnly : {false, true}) {
    std::istringstream is(std::string(reinterpret_cast<const char*>(data), size));
    KmfFile::Contents contents;
    KmfFile::ReadFile(is, contents, headersOnly);
  }
  return 0;
}
