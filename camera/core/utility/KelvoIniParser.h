// An INI document held in memory, for the INI files the library writes and
// reads itself. Section and key names are case-insensitive in the document;
// the key check of the read calls compares them exactly.
//
// Result codes: 0 done; 1 load, save or store failed, or no output buffer;
// 2 empty document; 3 a document is already loaded; 4 no such key; 5 the key
// has no value; 6 no file name; 7 no section; 8 no key; 9 no value.
#ifndef KELVO_CORE_KELVOINIPARSER_H
#define KELVO_CORE_KELVOINIPARSER_H

#include <memory>

namespace KelvoUtility {

class TKelvoIniParser {
 public:
  TKelvoIniParser();
  ~TKelvoIniParser();
  TKelvoIniParser(const TKelvoIniParser&) = delete;
  TKelvoIniParser& operator=(const TKelvoIniParser&) = delete;

  int ResetIni();
  // Refused (3) while the document holds data; a failed load leaves it empty.
  int LoadIni(const char* path);
  // Writes the whole document behind the UTF-8 byte-order mark.
  int SaveIni(const char* path) const;
  // The same text, written to a new file in the same folder that then
  // replaces path (keeping an existing file's permission bits), so a failed
  // write leaves path as it was: 0, or 1 with nothing changed.
  int SaveIniReplacing(const char* path) const;
  // The same text as SaveIni, to a file opened as the library opens the files
  // it creates at fixed names (OpenOwnFile): a symbolic link, a folder or a
  // device at path is refused (1) and left as it is.
  int SaveIniOwnFile(const char* path) const;

  int WriteString(const char* section, const char* key, const char* value);
  int WriteLong(const char* section, const char* key, long value);
  int WriteBoolean(const char* section, const char* key, bool value);
  // Numbers are written and read in the "C" locale whatever the thread's.
  int WriteDouble(const char* section, const char* key, double value);

  // Copies at most size - 1 characters, terminated.
  int ReadString(const char* section, const char* key, char* buffer, unsigned int size) const;
  int ReadLong(const char* section, const char* key, long& value) const;
  int ReadBoolean(const char* section, const char* key, bool& value) const;
  int ReadDouble(const char* section, const char* key, double& value) const;

 private:
  class Document;

  int checkSectionAndKey(const char* section, const char* key) const;
  int doesKeyExist(const char* section, const char* key) const;
  int checkRead(const char* section, const char* key) const;

  std::unique_ptr<Document> mDocument;
};

}  // namespace KelvoUtility

#endif
