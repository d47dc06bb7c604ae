/*
 * Wraps a SimpleIni document behind calls that answer with integer codes, 0 meaning done. Writes
 * check their arguments and go straight to the document, while reads must also find a non-empty
 * document and an exactly matching key. Loading needs an empty document, so a caller calls
 * ResetIni before loading another file. The three ways of saving differ only in how the target
 * file is opened and replaced.
 */
#include "KelvoIniParser.h"

// The implementation is compiled in, so the 32-bit build needs no library.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KelvoLocale.h"
#include "KelvoOwnFile.h"

namespace KelvoUtility {

class TKelvoIniParser::Document : public CSimpleIniA {
 public:
  // UTF-8 text, one value per key and no multi-line values: when a key is repeated in a file, the
  // last value wins.
  Document() : CSimpleIniA(true, false, false) {}
};

TKelvoIniParser::TKelvoIniParser() : mDocument(new Document()) {}

TKelvoIniParser::~TKelvoIniParser() { ResetIni(); }

int TKelvoIniParser::ResetIni() {
  if (mDocument->IsEmpty()) return 2;
  mDocument->Reset();
  return 0;
}

int TKelvoIniParser::LoadIni(const char* path) {
  // SimpleIni merges a further load into what it already holds, so a second file would mix with
  // the first.
  if (!mDocument->IsEmpty()) return 3;
  if (path == nullptr) return 6;
  // Only a regular file has a size to read: a folder or a device would hand
  // the document an end position it tries to allocate.
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 1;
  struct stat info {};
  // The open stream is examined rather than the path, so the file checked is the file read.
  const bool regular = ::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode);
  const bool loaded = regular && mDocument->LoadFile(file) >= 0;
  std::fclose(file);
  if (!loaded) {
    // Nothing half-loaded stays behind.
    mDocument->Reset();
    return 1;
  }
  return 0;
}

int TKelvoIniParser::SaveIni(const char* path) const {
  if (mDocument->IsEmpty()) return 2;
  if (path == nullptr) return 6;
  return mDocument->SaveFile(path, true) < 0 ? 1 : 0;
}

int TKelvoIniParser::SaveIniReplacing(const char* path) const {
  if (mDocument->IsEmpty()) return 2;
  if (path == nullptr) return 6;
  // mkstemp fills in the six X's in place, so it needs a writable string. The name stays in the
  // target's folder because rename works only within one file system.
  std::string temporary = std::string(path) + ".XXXXXX";
  const int descriptor = ::mkstemp(&temporary[0]);
  if (descriptor < 0) return 1;
  struct stat info {};
  // mkstemp creates the file with owner-only access, so the mode is set explicitly: the existing
  // file's permission bits without its type bits, or 0644 for a new file.
  const mode_t mode = ::stat(path, &info) == 0 ? (info.st_mode & 07777) : 0644;
  bool ok = ::fchmod(descriptor, mode) == 0;
  std::FILE* file = ::fdopen(descriptor, "wb");
  // Until fdopen succeeds the descriptor has to be closed here; afterwards fclose closes it along
  // with the stream.
  if (file == nullptr) {
    ::close(descriptor);
    ::unlink(temporary.c_str());
    return 1;
  }
  // Each call stands left of "&& ok" so that it runs even after an earlier failure; otherwise the
  // stream could stay open. The order matters too: fflush hands the buffer to the kernel, fsync
  // pushes it to the disk, and only then may rename put the file in place.
  ok = mDocument->SaveFile(file, true) >= 0 && ok;
  ok = std::fflush(file) == 0 && !std::ferror(file) && ok;
  ok = ::fsync(descriptor) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), path) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok ? 0 : 1;
}

int TKelvoIniParser::SaveIniOwnFile(const char* path) const {
  if (mDocument->IsEmpty()) return 2;
  if (path == nullptr) return 6;
  std::FILE* file = OpenOwnFile(path, "wb");
  if (file == nullptr) return 1;
  bool ok = mDocument->SaveFile(file, true) >= 0;
  // Flushing first brings out write errors that buffering would otherwise hide until the close.
  ok = std::fflush(file) == 0 && !std::ferror(file) && ok;
  ok = std::fclose(file) == 0 && ok;
  return ok ? 0 : 1;
}

int TKelvoIniParser::checkSectionAndKey(const char* section, const char* key) const {
  if (section == nullptr) return 7;
  if (key == nullptr) return 8;
  return 0;
}

// SimpleIni finds the section whatever its case, but strcmp compares the key exactly: with "Gain"
// stored, asking for "gain" gives 4. A missing section gives 4 as well.
int TKelvoIniParser::doesKeyExist(const char* section, const char* key) const {
  if (mDocument->IsEmpty()) return 2;
  CSimpleIniA::TNamesDepend keys;
  if (!mDocument->GetAllKeys(section, keys)) return 4;
  for (const auto& entry : keys) {
    if (std::strcmp(entry.pItem, key) == 0) return 0;
  }
  return 4;
}

// Arguments are judged before the document, so a null section gives 7 even when the document is
// empty. On a non-zero result the callers leave their output untouched.
int TKelvoIniParser::checkRead(const char* section, const char* key) const {
  int result = checkSectionAndKey(section, key);
  if (result != 0) return result;
  if (mDocument->IsEmpty()) return 2;
  return doesKeyExist(section, key);
}

int TKelvoIniParser::WriteString(const char* section, const char* key, const char* value) {
  int result = checkSectionAndKey(section, key);
  if (result != 0) return result;
  if (value == nullptr) return 9;
  // SimpleIni reports an updated or inserted value with positive codes, so only a negative one is
  // a failure.
  return mDocument->SetValue(section, key, value) < 0 ? 1 : 0;
}

int TKelvoIniParser::WriteLong(const char* section, const char* key, long value) {
  int result = checkSectionAndKey(section, key);
  if (result != 0) return result;
  return mDocument->SetLongValue(section, key, value) < 0 ? 1 : 0;
}

int TKelvoIniParser::WriteBoolean(const char* section, const char* key, bool value) {
  int result = checkSectionAndKey(section, key);
  if (result != 0) return result;
  return mDocument->SetBoolValue(section, key, value) < 0 ? 1 : 0;
}

int TKelvoIniParser::WriteDouble(const char* section, const char* key, double value) {
  int result = checkSectionAndKey(section, key);
  if (result != 0) return result;
  // Holds until the return, so the decimal separator is a point even in a thread whose locale uses
  // a comma.
  KelvoLocale classic("C");
  return mDocument->SetDoubleValue(section, key, value) < 0 ? 1 : 0;
}

int TKelvoIniParser::ReadString(const char* section, const char* key, char* buffer, unsigned int size) const {
  int result = checkSectionAndKey(section, key);
  if (result != 0) return result;
  if (buffer == nullptr || size == 0) return 1;
  if (mDocument->IsEmpty()) return 2;
  result = doesKeyExist(section, key);
  if (result != 0) return result;
  const char* value = mDocument->GetValue(section, key, nullptr);
  if (value == nullptr) return 5;
  // strncpy leaves no terminator when the value fills the space, hence the explicit one. With size
  // 4, "hello" becomes "hel" and the result is still 0.
  std::strncpy(buffer, value, size - 1);
  buffer[size - 1] = '\0';
  return 0;
}

int TKelvoIniParser::ReadLong(const char* section, const char* key, long& value) const {
  int result = checkRead(section, key);
  if (result != 0) return result;
  const char* text = mDocument->GetValue(section, key, nullptr);
  // Parsing stops at the first character that is not a decimal digit: "12ms" gives 12, and text
  // without a leading number gives 0, both with result 0.
  value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return 0;
}

int TKelvoIniParser::ReadBoolean(const char* section, const char* key, bool& value) const {
  int result = checkRead(section, key);
  if (result != 0) return result;
  value = mDocument->GetBoolValue(section, key, false);
  return 0;
}

int TKelvoIniParser::ReadDouble(const char* section, const char* key, double& value) const {
  int result = checkRead(section, key);
  if (result != 0) return result;
  KelvoLocale classic("C");
  value = mDocument->GetDoubleValue(section, key, 0.0);
  return 0;
}

}  // namespace KelvoUtility
