// Writes program texts and their memory images for the independent check of
// check_program_mif.py: a pattern text of 10 lines, loop-block texts of 3 and
// 127 lines (addresses up to 300, counts up to 65535), each as name.txt with
// its image name.mif, into the folder given as the argument.
#include <cstdio>
#include <fstream>
#include <string>

#include "MIF.h"
#include "PatternProgram.h"

namespace {

void Write(const std::string& dir, const std::string& name, const std::string& text, int kind) {
  std::ofstream(dir + "/" + name + ".txt") << text;
  TMIF mif;
  std::ofstream(dir + "/" + name + ".mif") << mif.Translate(text.c_str(), static_cast<int>(text.size()), kind);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  std::string pattern;
  for (int i = 0; i < 10; ++i) PatternProgram::AppendPatternLine(pattern, 0x0123456789abLL * (i + 1) & 0xffffffffffffLL, i);
  Write(dir, "pattern", pattern + "-1\n", TMIF::kPatternMemory);

  std::string first;
  PatternProgram::AppendLoopLine(first, 0, 0, 0, 0);
  PatternProgram::AppendLoopLine(first, 300, 2, 0x1234, 1);
  PatternProgram::AppendLoopLine(first, 511, 30, 65535, 2);
  Write(dir, "loop1", first + "-1\n", TMIF::kFirstLoopBlock);

  std::string other;
  for (int i = 0; i < 127; ++i) PatternProgram::AppendLoopLine(other, i * 3 + (i % 2) * 128, i % 8, i * 517, i);
  Write(dir, "loop2", other + "-1\n", TMIF::kLoopBlock);
  return 0;
}
