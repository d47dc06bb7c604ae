// Feeds arbitrary file contents to the configuration file reader: whatever
// the file holds, the read must finish without reading or writing out of
// bounds, leaking, or leaving a number conversion undefined.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EECorvData.h"

namespace {

std::string FilePath() {
  const char* tmp = std::getenv("KELVO_TEST_TMP");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/spectro_config_fuzz_" + std::to_string(getpid()) + ".ini";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = FilePath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  EECorvData image(nullptr, false);
  image.ReadFromFile(path.c_str());
  std::remove(path.c_str());
  return 0;
}
