/*
 * Reads section names and typed values from INI files through the private-profile calls, and
 * writes new section skeletons with plain stdio. The value readers fetch text or an integer with a
 * default for a missing key and convert it; no state is kept between calls.
 */
#include "IniFileParser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PrivateProfile.h"

namespace {
constexpr unsigned int kListLength = 65536;
// The profile reader keeps values of at most 255 characters.
constexpr unsigned int kValueLength = 256;
}  // namespace

int TIniFileParser::GetNumberOfSections(const char* file) {
  std::vector<char> list(kListLength, '\0');
  const int length = GetPrivateProfileString(nullptr, nullptr, "", list.data(), kListLength, file);
  // The profile call answers the buffer size minus 2 when it had to cut the list, so a count from
  // it would be too low.
  if (length >= static_cast<int>(kListLength) - 2) return -1;
  int count = 0;
  // Each name ends in its own zero: for "A" and "BC" the offsets go 0, 2, 5, which counts two.
  for (int at = 0; at < length; at += static_cast<int>(std::strlen(&list[static_cast<size_t>(at)])) + 1) ++count;
  return count;
}

int TIniFileParser::GetSections(const char* file, char** names) {
  const int count = GetNumberOfSections(file);
  // With null names only the count comes back, which lets a caller size the buffers first.
  if (count < 1 || names == nullptr) return count;
  std::vector<char> list(kListLength, '\0');
  GetPrivateProfileString(nullptr, nullptr, "", list.data(), kListLength, file);
  const char* name = list.data();
  for (int i = 0; i < count; ++i) {
    std::strncpy(names[i], name, kNameLength - 1);
    names[i][kNameLength - 1] = '\0';
    // Steps by the full length, even when the copy was cut.
    name += std::strlen(name) + 1;
  }
  return count;
}

int TIniFileParser::GetIntFromSection(const char* file, const char* section, const char* key) {
  return GetPrivateProfileInt(section, key, 0, file);
}

unsigned int TIniFileParser::GetIntHexFromSection(const char* file, const char* section, const char* key) {
  return GetIntHexFromSectionDefault(file, section, key, "0");
}

unsigned int TIniFileParser::GetIntHexFromSectionDefault(const char* file, const char* section, const char* key,
                                                         const char* defaultText) {
  char text[kValueLength] = {};
  GetPrivateProfileString(section, key, defaultText, text, sizeof text, file);
  return static_cast<unsigned int>(std::strtoul(text, nullptr, 16));
}

float TIniFileParser::GetFloatFromSection(const char* file, const char* section, const char* key) {
  char text[kValueLength] = {};
  GetPrivateProfileString(section, key, "0", text, sizeof text, file);
  return static_cast<float>(std::strtod(text, nullptr));
}

void TIniFileParser::GetStringFromSection(const char* file, const char* section, const char* key, char* out,
                                          unsigned int size) {
  if (out == nullptr || size == 0) return;
  char text[kValueLength] = {};
  GetPrivateProfileString(section, key, "0", text, sizeof text, file);
  std::strncpy(out, text, size - 1);
  out[size - 1] = '\0';
}

bool TIniFileParser::CreateSkeleton(const char* file, const char* const* names, int count) {
  if (file == nullptr) return false;
  // "x": created here or not at all.
  std::FILE* out = std::fopen(file, "wx");
  if (out == nullptr) return false;
  bool ok = true;
  for (int i = 0; i < count; ++i)
    ok = std::fprintf(out, "[%s]%s", names[i], i + 1 < count ? "\n\n\n" : "\n") >= 0 && ok;
  // fclose stands first so that the file is closed after a failed print too, and a failed final
  // flush also gives false.
  return std::fclose(out) == 0 && ok;
}
