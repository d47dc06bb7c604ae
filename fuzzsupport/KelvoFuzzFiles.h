// Files of the fuzz targets and their seed writers. Most parsers read a
// file, so each input is written to a file of this process in the scratch
// folder (KELVO_TEST_TMP, else /tmp) and read back from there; a seed writer
// fills the folder it is given with files of the project's own writers.
#ifndef KELVO_FUZZSUPPORT_KELVOFUZZFILES_H
#define KELVO_FUZZSUPPORT_KELVOFUZZFILES_H

#include <unistd.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <system_error>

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

// The seed folder a seed writer was given as its one argument, made when
// missing; empty when the arguments are not that.
inline std::string SeedFolder(int argc, char** argv) {
  if (argc != 2) return {};
  const std::string dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  return dir + "/";
}

// Says which seed file could not be written; answers written.
inline bool SeedWritten(bool written, const std::string& path) {
  if (!written) std::fprintf(stderr, "%s: seed not written\n", path.c_str());
  return written;
}

// A seed file: the bytes with which the fuzz target picks its form (the
// chip, the product, ...), then the body; false, said, when not written.
inline bool WriteSeed(const std::string& path, std::vector<std::uint8_t> input, const std::uint8_t* body,
                      std::size_t size) {
  input.insert(input.end(), body, body + size);
  return SeedWritten(WriteInput(path, input.data(), input.size()), path);
}

}  // namespace KelvoFuzz

#endif
