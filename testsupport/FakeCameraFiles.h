// Master and pattern files for tests, written as real files that the
// library's parsers and loaders read. Each test process works in a folder of
// its own under the test folder, which Clear makes the working directory, so
// that names without a directory part open from it as the library opens them.
#ifndef KELVO_TESTSUPPORT_FAKECAMERAFILES_H
#define KELVO_TESTSUPPORT_FAKECAMERAFILES_H

#include <map>
#include <set>
#include <string>
#include <utility>

namespace fakefiles {

// A master file with the four mandatory header keys; without sections and
// blocks it holds the plain single-scan section "SINCIN" alone.
struct MasterFile {
  std::set<std::string> sections;
  bool keepCleanTime = false;
  bool startUpTime = false;
  bool acceleratedCrop = false;
  // Blocks by BlockKey: line offset inside the loop block and number of
  // instruction lines. Blocks of a loop block are laid out by offset, with
  // filler blocks before them; one whose offset is already passed follows the
  // others (only its line count then holds).
  std::map<std::string, std::pair<int, int>> blocks;
};

std::string BlockKey(const std::string& section, int loopBlock, const std::string& block);

// The text of a master file.
std::string MasterText(const MasterFile& file);
// Writes the master file name (relative to the working folder, or a full
// path).
void SetMasterFile(const std::string& name, const MasterFile& file);
// Writes a pattern file with one two-line pattern per section.
void SetPatternFile(const std::string& name, const std::set<std::string>& sections);
// Writes any text as a file.
void WriteFile(const std::string& name, const std::string& text);
// The working folder of this process.
const std::string& Dir();
// Empties the working folder and makes it the working directory.
void Clear();

}  // namespace fakefiles

#endif
