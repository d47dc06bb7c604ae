#include "PatternFileParser.h"

#include <cstring>
#include <string>

#include "CameraFileAccess.h"
#include "PatternModel.h"

TPatternFileParser::TPatternFileParser(char const* name, char const* path, void* handle, bool sections)
    : mSectionsWanted(sections) {
  mFileAccess = new TCameraFileAccess(name, path, handle);
  mStream = mFileAccess->GetStream(true);
  mSetupCode = mStream != nullptr && mStream->good() ? 0 : 1;
  if (mSectionsWanted && mSetupCode == 0) mSetupCode = ScanSections();
}

TPatternFileParser::~TPatternFileParser() {
  const int stored = mSectionCount < kMaxSections ? mSectionCount : kMaxSections;
  for (int i = 0; i < stored; ++i) delete[] mSections[i];
  delete mFileAccess;
}

int TPatternFileParser::ScanSections() {
  bool endFound = false;
  int result = -1;
  std::string line;
  while (PatternText::ReadLine(*mStream, line, kPatternLineLimit)) {
    if (line.find('<') == std::string::npos || line.find("<\\") != std::string::npos) continue;
    const std::string name = PatternText::FirstPiece(line);
    if (name.size() < 2) continue;
    if (mSectionCount < kMaxSections) {
      mSections[mSectionCount] = new char[name.size() + 1];
      std::memcpy(mSections[mSectionCount], name.c_str(), name.size() + 1);
    }
    if (++mSectionCount > kMaxSections - 1) {
      result = 3;
      break;
    }
    const std::string end = "<\\" + name + ">";
    endFound = false;
    while (PatternText::ReadLine(*mStream, line, kPatternLineLimit)) {
      if (line.find(end) != std::string::npos) {
        endFound = true;
        break;
      }
    }
  }
  mStream->clear();
  mStream->seekg(0);
  if (result == 3) return 3;
  return endFound ? 0 : 1;
}

int TPatternFileParser::GetSectionExist(char const* name) {
  if (mSetupCode != 0) return mSetupCode;
  if (!mSectionsWanted) return 4;
  if (name == nullptr) return 2;
  const int stored = mSectionCount < kMaxSections ? mSectionCount : kMaxSections;
  for (int i = 0; i < stored; ++i)
    if (std::strcmp(mSections[i], name) == 0) return 0;
  return 2;
}
