// A digest of a written file, for tests that pin a writer's output to the
// byte. Fields that carry the wall clock (the EDF Date/Time lines, the FITS
// DATE and FRAME cards) can be blanked first; everything else counts.
#ifndef KELVO_TESTSUPPORT_KELVOFILEDIGEST_H
#define KELVO_TESTSUPPORT_KELVOFILEDIGEST_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KelvoTestFiles.h"

namespace KelvoTest {

// 64-bit FNV-1a of the bytes, as 16 hex digits.
inline std::string Fnv64(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Digits of every line (or 80-byte card) that starts with prefix become '0'.
inline void BlankDigitsAfter(std::string& bytes, const char* prefix, std::size_t recordLength = 0) {
  const std::size_t n = std::strlen(prefix);
  for (std::size_t at = bytes.find(prefix); at != std::string::npos; at = bytes.find(prefix, at + n)) {
    if (recordLength != 0 && at % recordLength != 0) continue;
    const std::size_t end = recordLength != 0 ? at + recordLength : bytes.find('\n', at + n);
    for (std::size_t i = at + n; i < std::min(end, bytes.size()); ++i)
      if (bytes[i] >= '0' && bytes[i] <= '9') bytes[i] = '0';
  }
}

// "<size> <digest>" of a file, with the wall-clock fields blanked.
inline std::string FileDigest(const std::string& path) {
  if (!FileExists(path)) return "missing";
  std::string bytes = ReadFile(path);
  BlankDigitsAfter(bytes, "\nDate                      =");
  BlankDigitsAfter(bytes, "\nTime                      =");
  BlankDigitsAfter(bytes, "DATE    =", 80);
  BlankDigitsAfter(bytes, "FRAME   =", 80);
  return std::to_string(bytes.size()) + " " + Fnv64(bytes);
}

// Files (under folder) and the digests they must have. Empty when every file
// matches; otherwise what differs and the list as the files are now.
using FileDigests = std::vector<std::pair<std::string, std::string>>;
inline std::string DigestMismatches(const std::string& folder, const FileDigests& expected) {
  std::string differ;
  std::string now;
  for (const auto& [name, digest] : expected) {
    const std::string got = FileDigest(folder + name);
    now += "  {\"" + name + "\", \"" + got + "\"},\n";
    if (got != digest) differ += name + ": " + got + ", expected " + digest + "\n";
  }
  return differ.empty() ? differ : differ + "now:\n" + now;
}

}  // namespace KelvoTest

#endif
