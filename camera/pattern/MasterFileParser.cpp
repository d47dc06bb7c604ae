/*
 * Reads the header keys and, on request, the section names in the constructor, then answers
 * queries from those values or by searching the stream again. A nonzero setup code is what the
 * queries return; zero also means there is a stream to search. Block queries rewind, then find
 * section, loop block and block in turn, each search going on where the last one stopped. They
 * share the stream position and mLineCounter, so the order of these steps matters.
 */
#include "MasterFileParser.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CameraFileAccess.h"
#include "PatternModel.h"

namespace {

constexpr int kHeaderLineLimit = 239;

// The text after the first '=' up to the next '=' or the end of the line;
// false when the line has no '='.
bool LineValue(const std::string& line, std::string* value) {
  // "CCD=A=B" gives "A"; blanks around the value are kept.
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  const std::size_t next = line.find('=', eq + 1);
  *value = line.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
  return true;
}

// Without '=' the value already in *out stands; text that does not start with a number becomes 0,
// as atoi reports no errors.
void SetNumber(const std::string& line, int* out) {
  std::string value;
  if (LineValue(line, &value)) *out = std::atoi(value.c_str());
}

void SetFlag(const std::string& line, bool* out) {
  std::string value;
  if (LineValue(line, &value)) *out = std::atoi(value.c_str()) != 0;
}

bool StartsWithLetter(const std::string& line) {
  return !line.empty() && std::isalpha(static_cast<unsigned char>(line[0])) != 0;
}

}  // namespace

TMasterFileParser::TMasterFileParser(char const* name, char const* path, void* handle, bool sections)
    : mCCD(new char[kTextLength]()), mSectionsWanted(sections) {
  // The stream belongs to the file access, so mFileAccess has to live as long as mStream is used.
  mFileAccess = new TCameraFileAccess(name, path, handle);
  mStream = mFileAccess->GetStream(false);
  mSetupCode = ReadHeader();
  if (mSectionsWanted && mSetupCode == 0) mSetupCode = ScanSections();
}

TMasterFileParser::~TMasterFileParser() {
  delete mFileAccess;
  delete[] mCCD;
}

void TMasterFileParser::Rewind() {
  // A search that ran to the end of the file leaves the fail bit set, and seekg does not move
  // until it is cleared.
  mStream->clear();
  mStream->seekg(0);
}

int TMasterFileParser::ReadHeader() {
  if (mStream == nullptr || !mStream->good()) return 1;
  bool fileVersion = false, structureVersion = false, version = false, ccd = false;
  int result = 1;
  std::string line;
  while (PatternText::ReadLine(*mStream, line, kHeaderLineLimit)) {
    if (line.find('<') != std::string::npos) break;
    if (line.empty() || line[0] == '/') continue;
    std::string value;
    // The longer keys are tested first because "Version" is also part of "FileVersion" and
    // "StructureVersion".
    if (line.find("FileVersion") != std::string::npos) {
      SetNumber(line, &mFileVersion);
      fileVersion = true;
    } else if (line.find("StructureVersion") != std::string::npos) {
      SetNumber(line, &mStructureVersion);
      structureVersion = true;
    } else if (line.find("Version") != std::string::npos) {
      SetNumber(line, &mVersion);
      version = true;
    } else if (line.find("CCD") != std::string::npos) {
      // Header lines are at most 239 characters, so the value fits the text.
      if (LineValue(line, &value)) std::snprintf(mCCD, kTextLength, "%s", value.c_str());
      ccd = true;
    } else if (line.find("SupportsGetKeepCleanTimeFunction") != std::string::npos) {
      SetFlag(line, &mKeepCleanTimeSupported);
    } else if (line.find("SupportsStartUpTimeFunction") != std::string::npos) {
      SetFlag(line, &mStartUpTimeSupported);
    } else if (line.find("SupportsAcceleratedCropMode") != std::string::npos) {
      SetFlag(line, &mAcceleratedCropSupported);
    }
    // Reading stops at the last of the four required keys, so an optional key takes effect only
    // when it stands before that line.
    if (fileVersion && structureVersion && version && ccd) {
      result = 0;
      break;
    }
  }
  if (mStream->good()) Rewind();
  return result;
}

// The six-letter filter is what makes the 7-byte copy right: it fills one row of mSections,
// terminator included.
int TMasterFileParser::ScanSections() {
  if (mStream == nullptr || !mStream->good()) return 1;
  // The queries use the six-letter names of the trigger sections.
  return PatternText::ScanSections(
      *mStream, [](const std::string& name) { return name.size() == 6; },
      [this](int i, const std::string& name) { std::memcpy(mSections[i], name.c_str(), 7); }, &mSectionCount);
}

// Leaves the stream just after the line it found. A null stop marks the section search, which
// resets the line count on success; otherwise reaching the closing name, such as "\LB2", ends the
// search with 1. Only lines that start with a letter are counted, so tag lines do not add to an
// offset.
int TMasterFileParser::SearchBlock(const char* name, const char* stop) {
  if (mSetupCode != 0) return mSetupCode;
  std::string line;
  while (PatternText::ReadLine(*mStream, line, kPatternLineLimit)) {
    const std::string piece = line.find_first_of("<>") == std::string::npos ? line : PatternText::FirstPiece(line);
    if (piece.empty()) continue;
    if (piece == name) {
      if (stop == nullptr) mLineCounter = 0;
      return 0;
    }
    if (stop != nullptr && piece == stop) return 1;
    if (StartsWithLetter(line)) ++mLineCounter;
  }
  return 1;
}

int TMasterFileParser::GetSetupCode() { return mSetupCode; }

// The values are written even when the setup failed; a key that was not read gives its default, 1.
int TMasterFileParser::GetVersionNumberInformation(int* fileVersion, int* structureVersion, int* version) {
  if (fileVersion != nullptr) *fileVersion = mFileVersion;
  if (structureVersion != nullptr) *structureVersion = mStructureVersion;
  if (version != nullptr) *version = mVersion;
  return mSetupCode;
}

int TMasterFileParser::GetCCDInformation(char* out) {
  if (out != nullptr) std::strcpy(out, mCCD);
  return mSetupCode;
}

int TMasterFileParser::GetKeepCleanTimeFunctionSupported(bool* supported) {
  if (supported != nullptr) *supported = mKeepCleanTimeSupported;
  return mSetupCode;
}

int TMasterFileParser::GetStartUpTimeFunctionSupported(bool* supported) {
  if (supported != nullptr) *supported = mStartUpTimeSupported;
  return mSetupCode;
}

int TMasterFileParser::GetAcceleratedCropModeSupported(bool* supported) {
  if (supported != nullptr) *supported = mAcceleratedCropSupported;
  return mSetupCode;
}

int TMasterFileParser::GetSectionExist(char const* name) {
  if (mSetupCode != 0) return mSetupCode;
  if (!mSectionsWanted) return 4;
  return PatternText::FindSection(mSections, mSectionCount, name);
}

// For loopBlock 2 the search runs from "LB2" to "\LB2" at most; two letter lines between the
// loop's opening and the block give an offset of 2. The returns ahead of the search leave *offset
// alone, while a failed search sets it to 0.
int TMasterFileParser::GetBlockOffset(char const* section, int loopBlock, char const* block, int* offset) {
  if (mSetupCode != 0) return mSetupCode;
  if (!mSectionsWanted) return 4;
  Rewind();
  int result = GetSectionExist(section);
  if (result == 0 && block != nullptr) {
    char loopName[32];
    char stop[34];
    std::snprintf(loopName, sizeof loopName, "LB%d", loopBlock);
    std::snprintf(stop, sizeof stop, "\\%s", loopName);
    result = SearchBlock(section, nullptr);
    if (result == 0) result = SearchBlock(loopName, stop);
    if (result == 0) {
      // The search for the loop block counted the lines before it, so the count restarts here to
      // make the offset relative to the loop block.
      mLineCounter = 0;
      result = SearchBlock(block, stop);
    }
  } else if (result == 0) {
    result = 1;
  }
  if (offset != nullptr) *offset = result == 0 ? mLineCounter : 0;
  return result;
}

int TMasterFileParser::GetNumberLinesInBlock(char const* section, int loopBlock, char const* block, int* lines) {
  if (lines != nullptr) *lines = 0;
  if (mSetupCode != 0) return mSetupCode;
  if (!mSectionsWanted) return 4;
  int offset = 0;
  // Called for the stream position it leaves, just past the block's opening line. Its failure
  // codes, including 2 for a missing section, become 1.
  if (GetBlockOffset(section, loopBlock, block, &offset) != 0) return 1;
  int count = 0;
  std::string line;
  while (PatternText::ReadLine(*mStream, line, kPatternLineLimit)) {
    // Whatever tag comes next at the start of a line ends the block. An empty block answers 1 with
    // *lines at 0.
    if (!line.empty() && line[0] == '<') {
      if (lines != nullptr) *lines = count;
      return count == 0 ? 1 : 0;
    }
    if (StartsWithLetter(line)) ++count;
  }
  // The file ended before a tag closed the block: the count so far is handed over, but the result
  // is 1.
  if (lines != nullptr) *lines = count;
  return 1;
}
