// Shared helpers of the utility library's tests: a private temporary folder
// and names unique to the test process, so tests run side by side.
#ifndef KELVO_CORE_TESTS_UTILITYTESTSUPPORT_H
#define KELVO_CORE_TESTS_UTILITYTESTSUPPORT_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace KelvoTest {

inline std::string TempDir() {
  const char* base = std::getenv("KELVO_TEST_TMP");
  std::string dir = base != nullptr && *base != '\0' ? base : "/tmp";
  mkdir(dir.c_str(), 0777);
  return dir;
}

// A name unique to this process and the tag.
inline std::string UniqueName(const std::string& tag) {
  return "kelvo_test_" + tag + "_" + std::to_string(getpid());
}

inline std::string TempPath(const std::string& tag) { return TempDir() + "/" + UniqueName(tag); }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a shell command and answers its standard output.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int rc = pclose(pipe);
  if (status != nullptr) *status = rc;
  return output;
}

}  // namespace KelvoTest

#endif
