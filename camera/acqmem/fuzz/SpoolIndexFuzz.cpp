// Feeds an arbitrary Header.dat to a multi-file spool that reads back an
// earlier spool: whatever the index holds, rebuilding it and reading every
// image it admits must stay inside the data files and the caller's buffer.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MultiSpooler.h"

namespace {

constexpr unsigned long long kFileSize = 1000;
constexpr unsigned int kFilesPerDirectory = 2;

std::string Stem() {
  const char* tmp = std::getenv("KELVO_TEST_TMP");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/spool_index_fuzz_" + std::to_string(getpid());
}

void WriteFile(const std::string& path, const void* data, std::size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

// Two data files of the full size and a third one cut short.
void MakeDataFiles(const std::string& stem) {
  ::mkdir(stem.c_str(), 0700);
  ::mkdir((stem + "/SpoolDirectory0").c_str(), 0700);
  ::mkdir((stem + "/SpoolDirectory1").c_str(), 0700);
  const std::vector<unsigned char> full(kFileSize, 0x5A);
  WriteFile(stem + "/SpoolDirectory0/SpoolData0.dat", full.data(), full.size());
  WriteFile(stem + "/SpoolDirectory0/SpoolData1.dat", full.data(), full.size());
  WriteFile(stem + "/SpoolDirectory1/SpoolData2.dat", full.data(), 300);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string stem = Stem();
  static const bool made = (MakeDataFiles(stem), true);
  (void)made;
  WriteFile(stem + "/Header.dat", data, size);
  TMultiSpooler<unsigned short> spooler(stem.c_str(), kFileSize, kFilesPerDirectory, 0);
  const unsigned int available = spooler.GetNumberAvailable();
  std::vector<unsigned short> buffer(kFileSize / 2);
  for (unsigned int index = 0; index < available && index < 64; ++index) {
    unsigned int count = 0;
    if (spooler.GetImageSize(index, count) && count > buffer.size()) std::abort();
    spooler.Retrieve(index, buffer.data(), static_cast<unsigned int>(buffer.size()));
    spooler.IsImageAvailable(index);
  }
  return 0;
}
