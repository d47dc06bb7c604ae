// Which patterns a pattern file of a camera head holds, without building its
// pattern table. Result codes as for TMasterFileParser.
#ifndef KELVO_PATTERN_PATTERNFILEPARSER_H
#define KELVO_PATTERN_PATTERNFILEPARSER_H

#include <istream>

class TCameraFileAccess;

class TPatternFileParser {
public:
  static constexpr int kMaxSections = 255;

  // name is the pattern file, path the detector INI path; the file may come
  // from the computer or the head's data store.
  TPatternFileParser(char const* name, char const* path, void* handle, bool sections);
  ~TPatternFileParser();
  TPatternFileParser(const TPatternFileParser&) = delete;
  TPatternFileParser& operator=(const TPatternFileParser&) = delete;

  // 0 when a pattern of exactly that name exists, 2 when not, another code
  // when the file could not be read.
  int GetSectionExist(char const* name);

private:
  int ScanSections();

  std::istream* mStream = nullptr;
  char* mSections[kMaxSections] = {};
  int mSectionCount = 0;
  TCameraFileAccess* mFileAccess = nullptr;
  int mSetupCode = 1;
  bool mSectionsWanted = false;
};

#endif
