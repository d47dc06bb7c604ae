// Loads arbitrary file contents through KTKMF_ReadFromFile in both access
// modes and asks the loaded file every query of the library: every call must
// answer with a result code, without reading out of bounds, leaking or
// allocating without limit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KelvoFuzzFiles.h"
#include "KtkmfQueries.h"
#include "ktkmfio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = KelvoFuzz::ScratchPath("ktkmf_file_fuzz.kmf");
  if (!KelvoFuzz::WriteInput(path, data, size)) return 0;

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
