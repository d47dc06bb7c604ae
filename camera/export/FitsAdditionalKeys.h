// Additional FITS header keys a user key file could add to every header, the
// table of reserved key names, and the small text helpers of the key file.
// The library keeps the list empty and the switch off.
#ifndef KELVO_EXPORT_FITSADDITIONALKEYS_H
#define KELVO_EXPORT_FITSADDITIONALKEYS_H

#include <fitsio.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>

struct TFITSAdditionalKey {
  std::string keyword;  // at most 8 characters
  uint64_t ulongValue = 0;
  int longValue = 0;
  float floatValue = 0;
  std::string textValue;
  int logicalValue = 0;
  std::string comment;  // at most 70 characters
  int type = TSTRING;   // TLOGICAL, TULONG, TLONG, TFLOAT or TSTRING
};

using TFITSAdditionalKeyList = std::list<std::unique_ptr<TFITSAdditionalKey>>;

TFITSAdditionalKeyList& GetAddAdditionalKeyList();
int GetUseAdditionalKeys();
void UseAdditionalKeys(int use);
int GetNumAdditionalKeys();
int WriteAdditionalFITSKeys(fitsfile* file);

// Reads "kelvo.fits.dat" of directory into the list (its first three cards,
// the primary header of the key file, are skipped).
void LoadAdditionalKeyList(const char* directory);
// Writes the list to "kelvo.fits.dat" of directory and empties the list.
void PersistAdditionalKeyList(const char* directory);

// The reserved key names and their number.
void GetKelvoDefaultKeys(const char* const** list, int* count);

class TFITSKeyLoader {
 public:
  TFITSKeyLoader() = default;
  ~TFITSKeyLoader();
  TFITSKeyLoader(const TFITSKeyLoader&) = delete;
  TFITSKeyLoader& operator=(const TFITSKeyLoader&) = delete;

  bool OpenFile(const char* name);
  bool IsFileOpen() const { return mFile != nullptr; }
  // One 80-character card; 0 (all outputs empty) at "END" or the end of the file.
  int GetNextKey(std::string& keyword, std::string& value, std::string& comment, std::string& field);

 private:
  std::FILE* mFile = nullptr;
};

class TKelvoFITSParser {
 public:
  enum { kNone = 0, kLogical = 1, kUnsigned = 2, kInteger = 3, kFloat = 4, kComplex = 5, kText = 6 };
  static int GetFITSValueType(const std::string& text);
  static bool IsFITSValueBoolean(const std::string& text);
  static bool IsFITSValueUInteger(const std::string& text);
  static bool IsFITSValueInteger(const std::string& text);
  static bool IsFITSValueFloat(const std::string& text);
  static bool IsFITSValueComplex(const std::string& text);
  // A non-text value as it is; a text value without its quotes, put back in
  // single quotes when quote is set.
  static void FormatValueString(std::string& out, const std::string& text, bool quote);
};

class TKelvoCString {
 public:
  static void TrimLeftSpace(std::string& text);
  static void TrimRightSpace(std::string& text);
  static void TrimAllSpace(std::string& text);
  static bool TrimSingleQuotes(std::string& text);
};

#endif
