// Loads arbitrary file contents through KTKMF_ReadFromFile in both access
// modes and asks the loaded file every query of the library: every call must
// answer with a result code, without reading out of bounds, leaking or
// allocating without limit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KtkmfQueries.h"
#include "ktkmfio.h"

namespace {

std::string FilePath() {
  const char* tmp = std::getenv("KELVO_TEST_TMP");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/ktkmf_file_fuzz_" + std::to_string(getpid()) + ".kmf";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = FilePath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  for (KTKMF_ReadMode mode : {KTKMF_ReadAll, KTKMF_ReadHeaderOnly}) {
    KTKMF_SetFileAccessMode(mode);
    KTKMF_ReadFromFile(path.c_str());
    KTKMF_SetFileAccessMode(KTKMF_ReadAll);
    ktkmffuzz::QueryLoadedFile();
  }
  KTKMF_CloseFile();
  std::remove(path.c_str());
  return 0;
}
