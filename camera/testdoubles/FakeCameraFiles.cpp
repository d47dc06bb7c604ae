/*
 * Implements the master and pattern file parsers over maps in memory. A test registers files by
 * name first; a parser's constructor then looks its name up and copies the codes, flags and
 * section names into itself. Block queries are different: they go back to the map at the time of
 * the call. The maps last for the whole process until Clear empties them.
 */
#include "FakeCameraFiles.h"

#include <cstring>
#include <map>

#include "MasterFileParser.h"
#include "PatternFileParser.h"

namespace fakefiles {
namespace {
// A static inside a function is built on first use, so it is ready even for a call made while
// other globals are being initialised.
std::map<std::string, MasterFile>& Masters() {
  static std::map<std::string, MasterFile> files;
  return files;
}
std::map<std::string, std::set<std::string>>& Patterns() {
  static std::map<std::string, std::set<std::string>> files;
  return files;
}
std::string& LastMaster() {
  static std::string name;
  return name;
}
}  // namespace

void SetMasterFile(const std::string& name, const MasterFile& file) { Masters()[name] = file; }
// Joins the three parts into one map key: section "A", loop block 2 and block "B" give "A/2/B".
// Tests must fill MasterFile::blocks with keys made here, as FindBlock looks them up the same way.
std::string BlockKey(const std::string& section, int loopBlock, const std::string& block) {
  return section + "/" + std::to_string(loopBlock) + "/" + block;
}
void SetPatternFile(const std::string& name, const std::set<std::string>& sections) { Patterns()[name] = sections; }
const std::string& LastOpenedMaster() { return LastMaster(); }
void Clear() {
  Masters().clear();
  Patterns().clear();
  LastMaster().clear();
}

}  // namespace fakefiles

TMasterFileParser::TMasterFileParser(char const* name, char const*, void*, bool sections) : mSectionsWanted(sections) {
  // Recorded before the lookup, so a name that is not registered shows up in LastOpenedMaster too.
  fakefiles::LastMaster() = name;
  auto it = fakefiles::Masters().find(name);
  if (it == fakefiles::Masters().end()) return;
  mSetupCode = it->second.setupCode;
  mKeepCleanTimeSupported = it->second.keepCleanTime;
  mStartUpTimeSupported = it->second.startUpTime;
  mAcceleratedCropSupported = it->second.acceleratedCrop;
  for (const std::string& s : it->second.sections) {
    if (mSectionCount >= kMaxSections) break;
    std::strncpy(mSections[mSectionCount++], s.c_str(), 6);
  }
}
TMasterFileParser::~TMasterFileParser() = default;
int TMasterFileParser::GetSetupCode() { return mSetupCode; }
int TMasterFileParser::GetVersionNumberInformation(int* a, int* b, int* c) {
  *a = mFileVersion, *b = mStructureVersion, *c = mVersion;
  return mSetupCode;
}
int TMasterFileParser::GetCCDInformation(char* out) {
  out[0] = '\0';
  return mSetupCode;
}
int TMasterFileParser::GetKeepCleanTimeFunctionSupported(bool* b) {
  *b = mKeepCleanTimeSupported;
  return mSetupCode;
}
int TMasterFileParser::GetStartUpTimeFunctionSupported(bool* b) {
  *b = mStartUpTimeSupported;
  return mSetupCode;
}
int TMasterFileParser::GetAcceleratedCropModeSupported(bool* b) {
  *b = mAcceleratedCropSupported;
  return mSetupCode;
}
int TMasterFileParser::GetSectionExist(char const* name) {
  if (mSetupCode != 0) return mSetupCode;
  // A parser opened without sections answers 4 even for a name the file has; 2 means that the
  // sections were wanted but this one is absent.
  if (!mSectionsWanted) return 4;
  for (int i = 0; i < mSectionCount; ++i)
    if (std::strcmp(mSections[i], name) == 0) return 0;
  return 2;
}
namespace {
const std::pair<int, int>* FindBlock(char const* section, int loopBlock, char const* block) {
  // Uses the master file opened last by any parser, not the one this parser was opened with. With
  // two parsers alive, both answer from the second one's blocks.
  auto file = fakefiles::Masters().find(fakefiles::LastMaster());
  if (file == fakefiles::Masters().end()) return nullptr;
  auto it = file->second.blocks.find(fakefiles::BlockKey(section, loopBlock, block));
  return it == file->second.blocks.end() ? nullptr : &it->second;
}
}  // namespace
int TMasterFileParser::GetBlockOffset(char const* section, int loopBlock, char const* block, int* offset) {
  *offset = 0;
  const std::pair<int, int>* found = FindBlock(section, loopBlock, block);
  // The output is already 0 here, so a failed query leaves 0 and not the caller's old value.
  if (mSetupCode != 0 || found == nullptr) return 1;
  *offset = found->first;
  return 0;
}
int TMasterFileParser::GetNumberLinesInBlock(char const* section, int loopBlock, char const* block, int* lines) {
  *lines = 0;
  const std::pair<int, int>* found = FindBlock(section, loopBlock, block);
  if (mSetupCode != 0 || found == nullptr) return 1;
  *lines = found->second;
  return 0;
}

TPatternFileParser::TPatternFileParser(char const* name, char const*, void*, bool sections) : mSectionsWanted(sections) {
  auto it = fakefiles::Patterns().find(name);
  if (it == fakefiles::Patterns().end()) return;
  // Set only for a registered name; for an unknown one the constructor returns earlier and the
  // code keeps its initial value.
  mSetupCode = 0;
  for (const std::string& s : it->second) {
    if (mSectionCount >= kMaxSections) break;
    // Each name is a copy owned by the parser and freed in its destructor, with one byte more for
    // the terminator.
    mSections[mSectionCount] = new char[s.size() + 1];
    std::strcpy(mSections[mSectionCount++], s.c_str());
  }
}
TPatternFileParser::~TPatternFileParser() {
  for (int i = 0; i < mSectionCount; ++i) delete[] mSections[i];
}
int TPatternFileParser::GetSectionExist(char const* name) {
  if (mSetupCode != 0) return mSetupCode;
  if (!mSectionsWanted) return 4;
  for (int i = 0; i < mSectionCount; ++i)
    if (std::strcmp(mSections[i], name) == 0) return 0;
  return 2;
}
