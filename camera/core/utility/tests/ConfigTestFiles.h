// Temporary files of the configuration tests, unique per process.
#ifndef KELVO_CORE_TESTS_CONFIGTESTFILES_H
#define KELVO_CORE_TESTS_CONFIGTESTFILES_H

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace ConfigTest {

inline std::string TempDir() {
  const char* base = std::getenv("KELVO_TEST_TMP");
  std::string dir = base != nullptr ? base : "/tmp";
  std::string cmd = "mkdir -p '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) return "/tmp";
  return dir;
}

// A path in the test folder that no other test process uses.
inline std::string UniquePath(const std::string& name) {
  return TempDir() + "/" + std::to_string(::getpid()) + "_" + name;
}

// A fresh folder of its own for tests that write files with fixed names.
inline std::string UniqueDir(const std::string& name) {
  std::string dir = UniquePath(name);
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) return TempDir();
  return dir;
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ConfigTest

#endif
