// Readers of the pot INI files over the private-profile calls, the file path
// first. Every call opens and scans the file anew.
#ifndef KELVO_HEAD_INIFILEPARSER_H
#define KELVO_HEAD_INIFILEPARSER_H

class TIniFileParser {
 public:
  // Characters a section or pot name field holds, terminator included.
  static constexpr unsigned int kNameLength = 512;

  // The number of sections; -1 when their name list does not fit 65536
  // characters.
  static int GetNumberOfSections(const char* file);
  // Copies the section names in file order into names[0 ..], each cut to
  // kNameLength - 1 characters (each buffer holds kNameLength), and answers
  // their number; below 1 nothing is copied.
  static int GetSections(const char* file, char** names);
  static int GetIntFromSection(const char* file, const char* section, const char* key);
  // The text as an unsigned base-16 number ("0x" optional; the conversion
  // stops at the first other character); default "0".
  static unsigned int GetIntHexFromSection(const char* file, const char* section, const char* key);
  static unsigned int GetIntHexFromSectionDefault(const char* file, const char* section, const char* key,
                                                  const char* defaultText);
  // The text as a decimal real; default "0".
  static float GetFloatFromSection(const char* file, const char* section, const char* key);
  // The text (default "0") into out, cut to size - 1 characters.
  static void GetStringFromSection(const char* file, const char* section, const char* key, char* out,
                                   unsigned int size);

  // The section skeleton of a pot file: "[name]" and three line breaks per
  // group, one after the last. Only a path that does not exist yet is
  // created, so an existing file never loses its contents; false when nothing
  // was written.
  static bool CreateSkeleton(const char* file, const char* const* names, int count);
};

#endif
