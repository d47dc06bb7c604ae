// The cross-process system table with arbitrary contents, as another process
// (or a damaged or hostile one) may have left its 488 bytes: each of the
// table's calls reads it, and the ones that change it write it back. The table is a segment of this process's own, keyed by
// a scratch file; the device numbering comes from the input too, negative
// numbers included.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "KelvoFuzzFiles.h"
#include "KelvoSharedMemory.h"
#include "KelvoSystemTable.h"

namespace {

int gOffset = 0;
int Numbering(char, int index) { return index + gOffset; }

// The segment, removed when the fuzzer ends.
struct Segment {
  Segment() {
    const std::string key = KelvoFuzz::ScratchPath("system_table.key");
    if (!KelvoFuzz::WriteInput(key, reinterpret_cast<const std::uint8_t*>("k"), 1)) std::abort();
    sharedMemory = new KelvoUtility::TKelvoSharedMemory(key.c_str(), 0, kSystemTableSize);
    if (sharedMemory->GetAddress() == nullptr) std::abort();
    std::remove(key.c_str());
  }
  ~Segment() { DetachSystemTable(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Segment segment;
  if (size < 2) return 0;
  const char kind = "UPTX"[data[0] % 4];
  gOffset = static_cast<int>(static_cast<std::int8_t>(data[1])) % 4;
  SetSystemDeviceNumberFunction(Numbering);
  char* table = static_cast<char*>(sharedMemory->GetAddress());
  std::memset(table, 0, kSystemTableSize);
  std::memcpy(table, data + 2, std::min<std::size_t>(size - 2, kSystemTableSize));

  bool owner = false;
  for (int index = -1; index <= 8; ++index) IsSystemAvailable(kind, index, &owner);
  AddSystemToSharedMemory(kind, 1);
  IsSystemAvailable(kind, 1, &owner);
  RemoveSystemFromSharedMemory(kind, 1);
  RemoveSystemFromSharedMemory(kind, 2);
  std::ostringstream dump;
  DumpSystemTable(dump);
  RemoveMySystemsFromSharedMemory();
  return 0;
}
