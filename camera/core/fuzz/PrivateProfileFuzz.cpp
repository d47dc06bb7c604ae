// Feeds arbitrary file contents to the private-profile scanner: the section
// list, the key list of each section and each value, into buffers of every
// small size, and the numeric reading. Every call must answer within the
// buffer it was given, without reading past the file's text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "KelvoFuzzFiles.h"
#include "IniNames.h"
#include "PrivateProfile.h"

namespace {

// Sizes up to this meet every way an answer can stand to its buffer (shorter,
// exactly at the cut, longer) as the fuzzer varies the names and values.
constexpr unsigned int kSmall = 4;

// Every call with buffers of every size up to kSmall and one large one, each
// a heap array of exactly that size; the answer must fit what was given.
void AskEverySize(const char* section, const char* key, const char* file) {
  for (unsigned int size = 0; size <= kSmall + 1; ++size) {
    const unsigned int length = size <= kSmall ? size : 4096;
    std::unique_ptr<char[]> buffer(new char[length == 0 ? 1 : length]);
    const int answer = GetPrivateProfileString(section, key, "fallback", buffer.get(), length, file);
    if (length >= 2 && (answer < 0 || static_cast<unsigned int>(answer) > length - 1)) std::abort();
  }
  GetPrivateProfileInt(section, key, -7, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = KelvoFuzz::ScratchPath("private_profile_fuzz.ini");
  if (!KelvoFuzz::WriteInput(path, data, size)) return 0;

  const std::string text(reinterpret_cast<const char*>(data), size);
  const inifuzz::Names names = inifuzz::NamesIn(text, 3);
  AskEverySize(nullptr, nullptr, path.c_str());
  for (const std::string& section : names.sections) {
    AskEverySize(section.c_str(), nullptr, path.c_str());
    for (const std::string& key : names.keys) AskEverySize(section.c_str(), key.c_str(), path.c_str());
  }
  std::remove(path.c_str());
  return 0;
}
