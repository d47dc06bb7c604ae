// Master and pattern files for tests, held in memory by file name: the
// parsers of the pattern generator answer from them.
#ifndef KELVO_PARAMS_TESTS_FAKECAMERAFILES_H
#define KELVO_PARAMS_TESTS_FAKECAMERAFILES_H

#include <set>
#include <string>

namespace fakefiles {

struct MasterFile {
  std::set<std::string> sections;
  bool keepCleanTime = false;
  bool startUpTime = false;
  bool acceleratedCrop = false;
  int setupCode = 0;
};

void SetMasterFile(const std::string& name, const MasterFile& file);
void SetPatternFile(const std::string& name, const std::set<std::string>& sections);
// Names the parsers were opened with, in order.
const std::string& LastOpenedMaster();
void Clear();

}  // namespace fakefiles

#endif
