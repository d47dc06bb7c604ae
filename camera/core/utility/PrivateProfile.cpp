#include "PrivateProfile.h"

#include "KelvoPlatformEmulation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kMaxText = 255;

bool NamesEqual(const std::string& a, const std::string& b) {
  return a.size() == b.size() && stricmp(a.c_str(), b.c_str()) == 0;
}

// A requested name as the file's names are kept: spaces dropped, at most
// 255 characters.
std::string RequestedName(const char* name) {
  std::string result;
  for (; *name != '\0'; ++name) {
    if (*name != ' ' && result.size() < kMaxText) result += *name;
  }
  return result;
}

enum class KeyResult { Key, SectionEnd, EndOfFile };
constexpr int kEnd = -1;

// Characters of a file read in blocks; the scanner reads a handful of keys
// per file, so a plain descriptor and one block buffer beat a stdio stream.
class CharReader {
 public:
  explicit CharReader(const char* path) {
    if (std::strlen(path) < kMaxProfilePath) fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
  }
  ~CharReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  CharReader(const CharReader&) = delete;
  CharReader& operator=(const CharReader&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  int Get() {
    if (next_ == end_ && !Refill()) return kEnd;
    return static_cast<unsigned char>(block_[next_++]);
  }
  // Steps back over the character just read.
  void Unget() {
    if (next_ > 0) --next_;
  }

 private:
  bool Refill() {
    ssize_t got;
    do {
      got = ::read(fd_, block_, sizeof block_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    next_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
  }

  int fd_ = -1;
  char block_[4096];
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

// One pass over a profile file, character by character.
class ProfileScanner {
 public:
  explicit ProfileScanner(const char* path) : file_(path) {}

  bool IsOpen() const { return file_.IsOpen(); }

  // Reads up to the next section header and its name; false at the end of
  // the file.
  bool NextSection(std::string& name) {
    for (;;) {
      int c = file_.Get();
      if (c == kEnd) return false;
      if (c == ';') {
        if (!SkipLine()) return false;
      } else if (c == '[') {
        return ReadName(']', name);
      }
    }
  }

  bool FindSection(const std::string& wanted) {
    std::string name;
    while (NextSection(name)) {
      if (NamesEqual(name, wanted)) return true;
    }
    return false;
  }

  // Reads the next key name of the current section up to its '='.
  KeyResult NextKey(std::string& name) {
    for (;;) {
      int c = file_.Get();
      if (c == kEnd) return KeyResult::EndOfFile;
      if (c == '\n' || c == '\r' || c == ' ') continue;
      if (c == ';') {
        if (!SkipLine()) return KeyResult::EndOfFile;
        continue;
      }
      if (c == '[') return KeyResult::SectionEnd;
      file_.Unget();
      return ReadName('=', name) ? KeyResult::Key : KeyResult::EndOfFile;
    }
  }

  bool FindKey(const std::string& wanted) {
    std::string name;
    while (NextKey(name) == KeyResult::Key) {
      if (NamesEqual(name, wanted)) return true;
      if (!SkipLine()) return false;
    }
    return false;
  }

  // The value after a key's '='; false when the file ends before the line
  // does, which makes the value not count.
  bool ReadValue(std::string& value) {
    value.clear();
    for (;;) {
      int c = file_.Get();
      if (c == kEnd) return false;
      if (c == '\r' || c == '\n') return true;
      if (c == ';') {
        SkipLine();
        return true;
      }
      if (c == ' ' || c == '"' || c == '\'') continue;
      if (value.size() < kMaxText) value += static_cast<char>(c);
    }
  }

  // Skips to just after the next line feed; false at the end of the file.
  bool SkipLine() {
    for (;;) {
      int c = file_.Get();
      if (c == kEnd) return false;
      if (c == '\n') return true;
    }
  }

 private:
  bool ReadName(char delimiter, std::string& name) {
    name.clear();
    for (;;) {
      int c = file_.Get();
      if (c == kEnd) return false;
      if (c == delimiter) return true;
      if (c != ' ' && name.size() < kMaxText) name += static_cast<char>(c);
    }
  }

  CharReader file_;
};

// Looks [section] key up; true with the value when it counts.
bool LookUp(ProfileScanner& scanner, const char* section, const char* key, std::string& value) {
  return scanner.FindSection(RequestedName(section)) && scanner.FindKey(RequestedName(key)) &&
         scanner.ReadValue(value);
}

int CopyDefault(const char* defaultValue, char* buffer, unsigned int size) {
  std::size_t length = std::strlen(defaultValue);
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, defaultValue, length);
  buffer[length] = '\0';
  return 0;
}

// Builds a list of names separated by terminators and closed by a second
// terminator, cut off two characters before the end of the buffer.
class NameList {
 public:
  NameList(char* buffer, unsigned int size) : buffer_(buffer), size_(size) {}

  // False once the buffer is full.
  bool Add(const std::string& name) {
    for (char c : name) {
      if (!Put(c)) return false;
    }
    return Put('\0');
  }

  int Finish() {
    if (!full_) buffer_[used_] = '\0';
    return static_cast<int>(used_);
  }

 private:
  bool Put(char c) {
    if (used_ >= size_ - 2) {
      buffer_[size_ - 2] = '\0';
      buffer_[size_ - 1] = '\0';
      full_ = true;
      return false;
    }
    buffer_[used_++] = c;
    return true;
  }

  char* buffer_;
  unsigned int size_;
  unsigned int used_ = 0;
  bool full_ = false;
};

}  // namespace

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
  if (section == nullptr || key == nullptr || file == nullptr) return 0;
  ProfileScanner scanner(file);
  if (!scanner.IsOpen()) return defaultValue;
  std::string value;
  if (!LookUp(scanner, section, key, value)) return defaultValue;
  return static_cast<int>(std::strtol(value.c_str(), nullptr, 0));
}

int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                            unsigned int size, const char* file) {
  if (defaultValue == nullptr || buffer == nullptr || size < 2 || file == nullptr) return 0;
  ProfileScanner scanner(file);
  if (!scanner.IsOpen()) return CopyDefault(defaultValue, buffer, size);

  if (section == nullptr) {
    NameList list(buffer, size);
    std::string name;
    while (scanner.NextSection(name) && list.Add(name)) {
    }
    return list.Finish();
  }

  if (key == nullptr) {
    if (!scanner.FindSection(RequestedName(section))) return CopyDefault(defaultValue, buffer, size);
    NameList list(buffer, size);
    std::string name;
    if (scanner.SkipLine()) {
      while (scanner.NextKey(name) == KeyResult::Key && list.Add(name) && scanner.SkipLine()) {
      }
    }
    return list.Finish();
  }

  std::string value;
  if (!LookUp(scanner, section, key, value)) return CopyDefault(defaultValue, buffer, size);
  std::size_t length = value.size();
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

int WritePrivateProfileString(const char*, const char*, const char*, const char*) { return 0; }
