/*
 * Opens a pattern file through the camera file access and, when sections are wanted, records its
 * section names during construction. A later existence query searches those stored names and does
 * not touch the stream again.
 */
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
  return PatternText::ScanSections(
      *mStream, [](const std::string& name) { return name.size() >= 2; },
      [this](int i, const std::string& name) {
        // The extra byte carries the terminator, which FindSection needs.
        mSections[i] = new char[name.size() + 1];
        std::memcpy(mSections[i], name.c_str(), name.size() + 1);
      },
      &mSectionCount);
}

int TPatternFileParser::GetSectionExist(char const* name) {
  // A scan that ended with 1 or 3 answers that code here, even for a name it had stored.
  if (mSetupCode != 0) return mSetupCode;
  if (!mSectionsWanted) return 4;
  return PatternText::FindSection(mSections, mSectionCount, name);
}
