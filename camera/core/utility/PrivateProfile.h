// Private-profile access to the configuration INI files.
//
// The names and argument orders are those of the desktop platform's
// private-profile calls, so the readers of the detector INI, the EEPROM text
// copies, the potentiometer and spectrograph files call them unchanged. There
// is no state and no cache: every call opens the file, scans it from the start
// and closes it, so an edit of the file is seen by the next call.
//
// What the scanner takes from a file:
// - a section header starts at any '[' met while sections are searched and
//   runs to the next ']';
// - in a section, a key line starts at the first character that is not a line
//   feed, carriage return or space ('[' there ends the section) and its name
//   runs to the '=';
// - the value runs to the end of its line or to a ';' (which also ends the
//   line); a ';' where a key or section is expected makes the line a comment;
// - spaces are dropped from names and values, double and single quotes from
//   values; tabs stay;
// - names and values keep at most 255 characters;
// - names match without regard to the case of A to Z, and spaces in the
//   requested names are dropped as they are in the file ("ID String" finds
//   IDString); the first matching section and key win;
// - a value counts only when its line ends with a line break or a ';': a key
//   on the unterminated last line of a file reads as absent.
//
// File paths of kMaxProfilePath characters or more are refused: the call
// answers as for a file that cannot be opened.
#ifndef KELVO_CORE_PRIVATEPROFILE_H
#define KELVO_CORE_PRIVATEPROFILE_H

#include <cstddef>

// Paths must be shorter than this.
constexpr std::size_t kMaxProfilePath = 240;

// The value of [section] key converted as strtol with base 0 (decimal, "0x"
// hexadecimal, leading-0 octal; conversion stops at the first unusable
// character; an empty value gives 0).
// 0 when section, key or file is null; defaultValue when the file cannot be
// opened (or its path is too long) or the value is absent or does not count.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file);

// Copies the value of [section] key into buffer and answers its length.
// - 0 and buffer untouched when defaultValue, buffer or file is null or size
//   is below 2;
// - defaultValue copied (cut to size - 1 characters) and 0 when the file
//   cannot be opened (or its path is too long), or when the section, the key
//   or a counting value is absent;
// - section null: the section names of the file, each followed by a
//   terminator, then a final terminator; the answer counts the characters
//   before the final terminator;
// - key null: the key names of the section the same way (defaultValue and 0
//   when the section is absent);
// - truncation: a list that would reach position size - 2 ends with two
//   terminators there and answers size - 2; a value that would reach position
//   size - 1 is terminated there and answers size - 1.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                            unsigned int size, const char* file);

// Writing through the private-profile call is not supported: it writes
// nothing and answers 0 (false), leaving any existing file as it was. Files
// the library writes itself go through the utility library's INI document.
// A caller that prepares a file for writing through this call (for example by
// truncating it first) must not do so: the truncated file would stay empty.
int WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

#endif
