// The preset-mode store: named sets of camera settings kept in two XML files,
// the preset file the library only reads and the caller's user file, each
// with one section per camera type. The store holds both parsed documents,
// the mode tables read from them for the connected camera (the working set),
// the camera type text that selects the section, the file names and the user
// file's time stamp.
//
// The working set answers values, applying, adding, deleting and writing;
// the counts and lists answer from the documents, so a user mode added or
// deleted shows in them only once the user file has been written.
//
// The store reaches the camera only through the library's exported calls on
// the current slot. It takes no lock: the preset-mode calls run on one thread
// at a time.
//
// Documents are read without network access, without substituting entities
// and without loading the DTD they name; one that declares an entity does not
// parse. They are validated against the fixed DTD file of the preset folder
// only. A user file that no longer parses is set aside under a name of its
// own (".unreadable", then numbered) before the next write replaces it, and
// no document is written that would not parse again. The user file is
// written only when it is a regular file, never through a symbolic link. Camera type texts and mode names
// reach the queries as XPath variables, so no text changes what a query asks.
#ifndef KELVO_API_MODALISXML_H
#define KELVO_API_MODALISXML_H

#include <array>
#include <cstddef>
#include <map>
#include <string>

#include "kelvo.h"

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlDtd xmlDtd;

class MDXML {
 public:
  // The document and tables an operation works on.
  enum Mode { kPreset = 0, kUser = 1 };

  static constexpr unsigned int kMaxModes = 64;           // modes of one kind
  static constexpr std::size_t kMaxText = 255;            // names, values, file names, camera type
  static constexpr std::size_t kMaxAcqParamLength = 32;   // texts read while applying a mode
  static constexpr std::size_t kMaxCameraDetail = 16;     // the head model characters that count, plus one
  // A list written to the caller: 64 names of 255 characters, each with its
  // comma, and the terminator (kelvo.h states it to the caller).
  static constexpr std::size_t kListBytes = KELVO_MD_LIST_BYTES;

  // The store of the process, made on first use.
  static MDXML& Instance();

  MDXML(const MDXML&) = delete;
  MDXML& operator=(const MDXML&) = delete;

  // Initialisation for the current camera: asks the camera for its type
  // text, then loads the preset file and, when userFile is given (its first
  // length characters), the user file.
  unsigned int PopulatePrivateData(const char* userFile, unsigned int length);
  // The same load for a camera type text given instead of asked (tools and
  // tests without a camera; the capability record stays zero).
  unsigned int PopulateForCameraType(const char* cameraType, const char* userFile, unsigned int length);

  // Counts and lists of the camera type in a document.
  unsigned int GetNumberOfModes(unsigned int* count, int kind);
  unsigned int GetNumberOfAcqParams(const char* modeName, unsigned int* count, int kind);
  // list holds kListBytes; nothing is written unless the whole list fits.
  unsigned int GetModeNames(char* list, int kind);
  unsigned int GetModeAcqParams(const char* modeName, char* list, int kind);

  // A parameter of a mode, preset modes hiding user modes of their name.
  unsigned int GetValue(const char* modeName, const char* param, int* value);
  unsigned int GetValue(const char* modeName, const char* param, float* value);
  unsigned int GetValue(const char* modeName, const char* param, unsigned int* value);
  // The text cut to size - 1 characters and terminated.
  unsigned int GetValue(const char* modeName, const char* param, char* value, std::size_t size);

  // Stores a parameter of a user mode.
  unsigned int SetValue(const char* modeName, const char* param, int value);
  unsigned int SetValue(const char* modeName, const char* param, float value);
  unsigned int SetValue(const char* modeName, const char* param, const char* value);

  unsigned int AddMode(const char* name, unsigned int nameLength, const char* description,
                       unsigned int descriptionLength);
  unsigned int DeleteMode(const char* name, unsigned int length);
  unsigned int WriteToFile(const char* fileName, unsigned int length);

  // The closest value the connected camera supports (ModalisApply.cpp). The
  // text form's value holds length characters and a terminator.
  unsigned int GetClosestSupportedValue(const char* param, char* value, unsigned int length);
  unsigned int GetClosestSupportedValue(const char* param, float& value);
  unsigned int IsPreSetModeAvailable(const char* modeName);
  unsigned int EnableMode(const char* modeName);

  // What the store holds, for the calls' callers and tests.
  const std::string& CameraType() const { return mCameraType; }
  const std::string& UserFileName() const { return mUserFile; }
  const std::string& TimeStamp() const { return mTimeStamp; }
  unsigned int NumberOfModes(int kind) const { return kind == kPreset ? mNumPreset : mNumUser; }

  // Value texts: integers in decimal, floats as printf's %g, both in the C
  // locale; reading skips leading white space, stops at the first character
  // that does not fit, saturates integers and leaves the value as it was
  // when the text holds no number.
  static std::string ToText(int value);
  static std::string ToText(float value);
  static void FromText(const char* text, int* value);
  static void FromText(const char* text, float* value);
  static void FromText(const char* text, unsigned int* value);

  // A name or description (modeNameSet) or a file name free of the
  // characters its set forbids: STATUS_SUCCESS, STATUS_MD_BAD_CHARACTERS, or
  // STATUS_MD_NULL_ERROR for a null text.
  static unsigned int IsNameValid(const char* text, bool modeNameSet);

 private:
  using Table = std::map<std::string, std::string>;

  MDXML();
  ~MDXML();

  void ClearPrivateData();
  unsigned int SetCameraDetails();
  unsigned int LoadFiles(const char* userFile, unsigned int length);
  unsigned int GetDataFromXML(int kind, const char* file);
  unsigned int LoadXMLDoc(int kind, const char* file);
  static xmlDtd* ParseDTD();
  unsigned int ValidateDTD(xmlDoc* document) const;
  class TModeIndex;
  unsigned int GetModeDetails(const TModeIndex& index, unsigned int count, int kind);
  unsigned int GetChildDetailsOfMode(const TModeIndex& index, const std::string& name, unsigned int table, int kind);

  // The mode of that name (case-insensitive), preset first unless userOnly;
  // nullptr when none.
  Table* FindMode(const char* modeName, bool userOnly);
  template <class T>
  unsigned int GetNumber(const char* modeName, const char* param, T* value);
  unsigned int StoreText(const char* modeName, const char* param, const std::string& text);

  unsigned int LastModifiedTime(std::string* stamp) const;
  unsigned int CheckForConflicts() const;
  // Builds the document to write: the user file's other sections, when
  // update, and the camera's section of the user modes.
  unsigned int BuildDocument(bool update, xmlDoc** built);
  unsigned int PutUnreadableAside() const;

  xmlDoc*& Document(int kind) { return kind == kPreset ? mPresetDoc : mUserDoc; }
  Table* Tables(int kind) { return kind == kPreset ? mPreset.data() : mUser.data(); }

  xmlDoc* mPresetDoc = nullptr;
  xmlDoc* mUserDoc = nullptr;
  std::array<Table, kMaxModes> mPreset;
  std::array<Table, kMaxModes> mUser;
  unsigned int mNumPreset = 0;
  unsigned int mNumUser = 0;
  std::string mCameraType;
  std::string mPresetPath;
  std::string mUserFile;
  std::string mTimeStamp;
  KelvoCapabilities mCaps{};
  // The DTD while a load runs; none otherwise.
  xmlDtd* mLoadDtd = nullptr;
};

#endif
