// Scratch files of the fuzz targets: most parsers read a file, so each input
// is written to a file of this process in the scratch folder (KELVO_TEST_TMP,
// else /tmp) and read back from there.
#ifndef KELVO_FUZZSUPPORT_KELVOFUZZFILES_H
#define KELVO_FUZZSUPPORT_KELVOFUZZFILES_H

#include <unistd.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace KelvoFuzz {

// A path in the scratch folder that no other process uses.
inline std::string ScratchPath(const std::string& name) {
  const char* tmp = std::getenv("KELVO_TEST_TMP");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + std::to_string(::getpid()) + "_" + name;
}

// A folder of this process in the scratch folder, ending in "/", for readers
// that look a fixed name up in a folder.
inline std::string ScratchDir(const std::string& name) {
  const std::string dir = ScratchPath(name);
  ::mkdir(dir.c_str(), 0755);
  return dir + "/";
}

// Replaces the file's contents with the input.
inline bool WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace KelvoFuzz

#endif
