// Temporary folders and file helpers of every test program. CTest hands each
// test the build's scratch folder in KELVO_TEST_TMP; cases run as separate
// processes side by side, so every name made here carries the process id.
// When the process ends normally, everything in the scratch folder whose name
// starts with its id is removed; set KELVO_TEST_KEEP=1 to keep the files for
// looking at after a run.
#ifndef KELVO_TESTSUPPORT_KELVOTESTFILES_H
#define KELVO_TESTSUPPORT_KELVOTESTFILES_H

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace KelvoTest {

// Removes the scratch files of this process when it ends normally. Only the
// process that made the object sweeps: a forked child (death and signal tests)
// runs the same destructors when it exits and must not take away files its
// parent still uses. A program the test starts with exec has its own id, so
// files it names by the parent's id are the parent's to remove.
class ScratchSweep {
 public:
  ScratchSweep() : m_owner(::getpid()) {}
  ScratchSweep(const ScratchSweep&) = delete;
  ScratchSweep& operator=(const ScratchSweep&) = delete;
  ~ScratchSweep() {
    if (::getpid() != m_owner) return;
    const char* keep = std::getenv("KELVO_TEST_KEEP");
    if (keep != nullptr && *keep != '\0' && std::string(keep) != "0") return;
    const char* base = std::getenv("KELVO_TEST_TMP");
    const std::string dir = base != nullptr && *base != '\0' ? base : "/tmp";
    const std::string prefix = std::to_string(m_owner) + "_";
    std::error_code error;
    std::vector<std::filesystem::path> mine;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      if (it->path().filename().string().compare(0, prefix.size(), prefix) == 0) mine.push_back(it->path());
    }
    for (const std::filesystem::path& path : mine) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }

 private:
  pid_t m_owner;
};

// The scratch folder (made when missing); /tmp when the test runs outside CTest.
// The sweep is made on the first use, before the first scratch name: objects
// made after it (a simulated camera, a fixture, the library's own exit work)
// end before it does, so no file is taken away while they still use it.
inline std::string TempDir() {
  static ScratchSweep sweep;
  const char* base = std::getenv("KELVO_TEST_TMP");
  std::string dir = base != nullptr && *base != '\0' ? base : "/tmp";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  return error ? std::string("/tmp") : dir;
}

// A name, not a path, unique to this process and the tag (semaphores,
// shared-memory keys, library names).
inline std::string UniqueName(const std::string& tag) {
  return "kelvo_test_" + tag + "_" + std::to_string(::getpid());
}

// A path in the scratch folder that no other test process uses; the name
// stays at its end, so an extension it carries is kept.
inline std::string UniquePath(const std::string& name) {
  return TempDir() + "/" + std::to_string(::getpid()) + "_" + name;
}

// A key file for the library's system table (KELVO_SHM_KEY_PATH), made in the
// scratch folder. The table's key takes only part of the file's inode, so two
// files can name one key: a candidate whose key already has a segment (a table
// another test process holds, or one a killed run left behind) is passed over,
// so the test starts from an empty table of its own.
inline std::string UniqueKeyPath(const std::string& name, int projectId = 0) {
  std::vector<std::string> passedOver;
  std::string path;
  for (int attempt = 0; attempt < 64; ++attempt) {
    path = UniquePath(attempt == 0 ? name : name + "_" + std::to_string(attempt));
    { std::ofstream(path) << "key"; }
    const key_t key = ::ftok(path.c_str(), projectId);
    if (key == static_cast<key_t>(-1) || ::shmget(key, 0, 0) < 0) break;
    passedOver.push_back(path);
  }
  // The files passed over are kept until the choice is made, so the chosen
  // file cannot take one of their inodes again.
  for (const std::string& other : passedOver) std::remove(other.c_str());
  return path;
}

// A fresh, empty folder of its own for tests that write files with fixed
// names. When it cannot be made, the test fails on its first file there.
inline std::string UniqueDir(const std::string& name) {
  const std::string dir = UniquePath(name);
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  std::filesystem::create_directories(dir, error);
  return dir;
}

inline bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Replaces the file's contents with the bytes given.
inline bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command and answers its standard output; status, when given,
// receives what pclose answered.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int rc = ::pclose(pipe);
  if (status != nullptr) *status = rc;
  return output;
}

}  // namespace KelvoTest

#endif
