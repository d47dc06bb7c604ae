// Writes the seed files of the system table fuzz target with the table's own
// calls: an empty table, one holding this process's cameras, and one filled
// to the last whole line.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KelvoFuzzFiles.h"
#include "KelvoSharedMemory.h"
#include "KelvoSystemTable.h"

namespace {

bool Seed(const std::string& path, char kind) {
  const std::uint8_t form = static_cast<std::uint8_t>(kind == 'U' ? 0 : kind == 'P' ? 1 : 2);
  return KelvoFuzz::WriteSeed(path, {form, 0}, static_cast<const std::uint8_t*>(sharedMemory->GetAddress()),
                              kSystemTableSize);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = KelvoFuzz::SeedFolder(argc, argv);
  if (dir.empty()) return 2;
  const std::string key = dir + "system_table.key";
  if (!KelvoFuzz::WriteInput(key, reinterpret_cast<const std::uint8_t*>("k"), 1)) return 1;
  sharedMemory = new KelvoUtility::TKelvoSharedMemory(key.c_str(), 0, kSystemTableSize);
  std::remove(key.c_str());
  if (sharedMemory->GetAddress() == nullptr) return 1;
  ResetSystemTable();
  bool ok = Seed(dir + "empty", 'U');
  AddSystemToSharedMemory('U', 0);
  AddSystemToSharedMemory('P', 1);
  AddSystemToSharedMemory('T', 0);
  ok = Seed(dir + "cameras", 'U') && ok;
  for (int i = 0; AddSystemToSharedMemory('U', i % 8) == 0; ++i) {
  }
  ok = Seed(dir + "full", 'P') && ok;
  DetachSystemTable();
  return ok ? 0 : 1;
}
