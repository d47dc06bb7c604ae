// The section and key names an INI text mentions, so the fuzz targets ask for
// names the fuzzer wrote: a section from each line that starts with '[' (to
// the ']'), a key from each other line that holds '=' (to the '='), a few of
// each.
#ifndef KELVO_CORE_FUZZ_ININAMES_H
#define KELVO_CORE_FUZZ_ININAMES_H

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace inifuzz {

struct Names {
  std::vector<std::string> sections;
  std::vector<std::string> keys;
};

inline Names NamesIn(const std::string& text, std::size_t most) {
  Names names;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '[') {
      if (names.sections.size() < most) names.sections.push_back(line.substr(1, line.find(']') - 1));
    } else if (line.find('=') != std::string::npos) {
      if (names.keys.size() < most) names.keys.push_back(line.substr(0, line.find('=')));
    }
  }
  return names;
}

}  // namespace inifuzz

#endif
