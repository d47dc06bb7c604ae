// Feeds arbitrary bytes to the byte-array load in both access modes and asks
// the loaded file every query of the library: every call must answer with a
// result code, without reading out of bounds, leaking or allocating without
// limit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KtkmfQueries.h"
#include "ktkmfio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 0xFFFFFFFFu) return 0;
  // A copy of exactly size bytes, so a read past the caller's array shows.
  const std::vector<std::uint8_t> bytes(data, data + size);
  for (KTKMF_ReadMode mode : {KTKMF_ReadAll, KTKMF_ReadHeaderOnly}) {
    KTKMF_SetFileAccessMode(mode);
    KTKMF_ReadFromByteArray(bytes.data(), static_cast<unsigned int>(size));
    KTKMF_SetFileAccessMode(KTKMF_ReadAll);
    // Asked after a refused load too: nothing half-loaded may answer.
    ktkmffuzz::QueryLoadedFile();
  }
  KTKMF_CloseFile();
  return 0;
}
