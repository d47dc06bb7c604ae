// Master and pattern files for tests, held in memory by file name: the
// parsers of the pattern generator answer from them.
#ifndef KELVO_PARAMS_TESTS_FAKECAMERAFILES_H
#define KELVO_PARAMS_TESTS_FAKECAMERAFILES_H

#include <map>
#include <set>
#include <string>
#include <utility>

namespace fakefiles {

struct MasterFile {
  std::set<std::string> sections;
  bool keepCleanTime = false;
  bool startUpTime = false;
  bool acceleratedCrop = false;
  int setupCode = 0;
  // Blocks by BlockKey: line offset and number of lines.
  std::map<std::string, std::pair<int, int>> blocks;
};

std::string BlockKey(const std::string& section, int loopBlock, const std::string& block);

void SetMasterFile(const std::string& name, const MasterFile& file);
void SetPatternFile(const std::string& name, const std::set<std::string>& sections);
// Names the parsers were opened with, in order.
const std::string& LastOpenedMaster();
void Clear();

}  // namespace fakefiles

#endif
