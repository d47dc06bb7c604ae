// Questions about a master file of a camera head without building its
// timing program: the header keys, the list of trigger sections, and the
// line offset and length of a block inside a loop block of a section.
//
// All reading happens in the constructor; every query answers a result code:
// 0 success; 1 no usable stream, an incomplete header or section list, or a
// block or loop block not found; 2 the section does not exist; 3 more than
// 254 sections; 4 the section list was not read.
#ifndef KELVO_PATTERN_MASTERFILEPARSER_H
#define KELVO_PATTERN_MASTERFILEPARSER_H

#include <istream>

class TCameraFileAccess;

class TMasterFileParser {
public:
  static constexpr int kMaxSections = 255;

  // name is the master file, path the detector INI path; the file is taken
  // from the computer only. With sections the section list is read too.
  TMasterFileParser(char const* name, char const* path, void* handle, bool sections);
  ~TMasterFileParser();
  TMasterFileParser(const TMasterFileParser&) = delete;
  TMasterFileParser& operator=(const TMasterFileParser&) = delete;

  int GetSetupCode();
  int GetVersionNumberInformation(int* fileVersion, int* structureVersion, int* version);
  int GetCCDInformation(char* out);
  int GetKeepCleanTimeFunctionSupported(bool* supported);
  int GetStartUpTimeFunctionSupported(bool* supported);
  int GetAcceleratedCropModeSupported(bool* supported);
  int GetSectionExist(char const* name);
  int GetBlockOffset(char const* section, int loopBlock, char const* block, int* offset);
  int GetNumberLinesInBlock(char const* section, int loopBlock, char const* block, int* lines);

  // Length of the CCD text buffer.
  static constexpr int kTextLength = 240;

private:
  int ReadHeader();
  int ScanSections();
  int SearchBlock(const char* name, const char* stop);
  void Rewind();

  std::istream* mStream = nullptr;
  char mSections[kMaxSections][7] = {};
  int mSectionCount = 0;
  TCameraFileAccess* mFileAccess = nullptr;
  int mLineCounter = 0;
  int mSetupCode = 1;
  int mFileVersion = 1;
  int mStructureVersion = 1;
  int mVersion = 1;
  bool mKeepCleanTimeSupported = false;
  bool mStartUpTimeSupported = false;
  char* mCCD = nullptr;
  bool mSectionsWanted = false;
  bool mAcceleratedCropSupported = false;
};

#endif
