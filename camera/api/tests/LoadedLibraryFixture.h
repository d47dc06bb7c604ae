// End-to-end tests through libkelvo.so as an application loads it: the
// simulated cameras are plugged in first, then the library is loaded with
// dlopen (its load step counts the cameras) under a log, system table key and
// semaphore of the test's own, and unloaded after the test.
//
// The same tests linked with the library (-lkelvo) and LinkedLibraryStart.cpp
// run as an application linked with the library runs: the library loaded before main, under the
// log, key and semaphore LinkedLibraryStart.cpp named, its load step counting
// the cameras the stand-in USB library plugged as it loaded. A camera the test
// plugs takes one of those, the calls are looked up in the program's global
// scope, and "loading" unplugs the cameras plugged at load that no test took,
// as if the user had unplugged them; "unloading" leaves the library in place
// until the process ends. Each case runs in a process of its own (CTest).
#ifndef KELVO_API_TESTS_LOADEDLIBRARYFIXTURE_H
#define KELVO_API_TESTS_LOADEDLIBRARYFIXTURE_H

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KelvoTestFiles.h"
#include "SimulatedCameras.h"
#include "kelvo.h"

// The exported calls the tests make, looked up by name under the library's
// version node.
#define KELVO_LOADED_CALLS(X)                                                                                      \
  X(Initialize) X(InitializeDevice) X(ShutDown) X(GetTemperatureF) X(GetTemperatureStatus) X(I2CRead)             \
  X(GetCapabilities) X(SetCoolerMode) X(IsCoolerOn) X(CoolerON) X(SetTemperature) X(GetTemperatureRange)          \
  X(SetBackground) X(GetBackground) X(GetStatus) X(WaitForAcquisition) X(CancelWait) X(GetHeadModel)           \
  X(SetDACOutput)

// Defined only by LinkedLibraryStart.cpp: a program's objects are compiled
// once and linked twice, loading the library or linked with it, and this
// tells the two apart as the program runs.
extern "C" __attribute__((weak)) int kelvo_test_linked_library();
inline bool KelvoLinkedLibrary() { return &kelvo_test_linked_library != nullptr; }

// Whether two paths name the same file.
inline bool KelvoSameFile(const char* a, const char* b) {
  char ra[PATH_MAX], rb[PATH_MAX];
  return realpath(a, ra) != nullptr && realpath(b, rb) != nullptr && std::strcmp(ra, rb) == 0;
}

// An exported call looked up under the library's version node: in the
// library the handle names, or, in a program linked with the library, in
// the program's global scope, where it must be a call of the very library
// file the program was linked with.
inline void* KelvoLookUpCall(void* handle, const char* name) {
  if (!KelvoLinkedLibrary()) return dlvsym(handle, name, "KELVO");
  void* call = dlvsym(RTLD_DEFAULT, name, "KELVO");
  Dl_info info{};
  if (call == nullptr || dladdr(call, &info) == 0 || info.dli_fname == nullptr) return nullptr;
  return KelvoSameFile(info.dli_fname, KELVO_LIBRARY) ? call : nullptr;
}
#define KELVO_LOOK_UP_CALL(handle, name) reinterpret_cast<decltype(&::name)>(KelvoLookUpCall(handle, #name))

// The calls of an X-macro list as members of the same names, and their
// look-up: LIST(KELVO_CALL_MEMBER) declares them; KELVO_MISSING_CALLS(LIST,
// handle) looks each up in the library the handle names and answers the names
// it lacks (every name when the handle is null), so empty means all found.
#define KELVO_CALL_MEMBER(name) decltype(&::name) name = nullptr;
#define KELVO_CALL_RESOLVE(name)                                                  \
  name = kelvoCallHandle != nullptr ? KELVO_LOOK_UP_CALL(kelvoCallHandle, name) : nullptr; \
  if (name == nullptr) kelvoCallsMissing += #name " ";
#define KELVO_MISSING_CALLS(LIST, handle)   \
  [&](void* kelvoCallHandle) {              \
    std::string kelvoCallsMissing;          \
    LIST(KELVO_CALL_RESOLVE)                \
    return kelvoCallsMissing;               \
  }(handle)

struct TLoadedKelvo {
  KELVO_LOADED_CALLS(KELVO_CALL_MEMBER)
  void* handle = nullptr;

  bool Load() {
    if (KelvoLinkedLibrary()) {
      // The program itself: its global scope holds the library it was linked
      // with, loaded since before main.
      handle = dlopen(nullptr, RTLD_NOW);
      simcam::UnplugUntakenUsbCameras();
    } else {
      handle = dlopen(KELVO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    }
    return handle != nullptr && KELVO_MISSING_CALLS(KELVO_LOADED_CALLS, handle).empty();
  }
  void Unload() {
    if (handle != nullptr) dlclose(handle);
    handle = nullptr;
  }
};

// A case whose child process loads the library itself after a fork: a
// library linked with the program is in the parent before the fork, with
// threads (its log's among them) that a forked child does not have, and is
// unloaded only as the process ends. Such a case runs loaded only.
#define KELVO_LOADED_ONLY(why)   \
  switch (0)                     \
  case 0:                        \
  default:                       \
    if (!KelvoLinkedLibrary()) { \
    } else                       \
      GTEST_SKIP() << "loaded only: " << (why)

// Runs body in a child process and answers its exit status, or 128 and the
// signal that ended it.
template <class Body>
int RunInChild(Body body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits up to the seconds given for a forked child and answers its status as
// waitpid gives it; a child still running then is killed and the answer is
// -1, so that a hung child fails its case with a message of its own rather
// than at the test's time-out.
inline int WaitForChild(pid_t child, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

// A process forked before the library is loaded (so that no thread of the
// library is copied into it), which runs its body once Go() is called and
// ends with the body's answer.
class TWaitingChild {
 public:
  template <class Body>
  explicit TWaitingChild(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return;
    mPid = fork();
    if (mPid == 0) {
      close(fds[1]);
      char go = 0;
      const bool told = read(fds[0], &go, 1) == 1;
      _exit(told ? body() : 126);
    }
    close(fds[0]);
    mPipe = fds[1];
  }
  ~TWaitingChild() { Wait(); }
  TWaitingChild(const TWaitingChild&) = delete;
  TWaitingChild& operator=(const TWaitingChild&) = delete;

  void Go() {
    const char go = 1;
    if (mPipe >= 0 && write(mPipe, &go, 1) != 1) close(mPipe);
  }
  // Kills the child outright; answers as Wait.
  int Kill() {
    if (mPid > 0) kill(mPid, SIGKILL);
    return Wait();
  }
  // The body's answer, or 128 and the signal that ended the child.
  int Wait() {
    if (mPid <= 0) return -1;
    if (mPipe >= 0) close(mPipe);
    mPipe = -1;
    int status = 0;
    waitpid(mPid, &status, 0);
    mPid = -1;
    mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return mStatus;
  }

 private:
  pid_t mPid = -1;
  int mPipe = -1;
  int mStatus = -1;
};

// An exported call of the loaded library, looked up by name under its
// version node.
#define KELVO_LOADED(name) (reinterpret_cast<decltype(&::name)>(dlvsym(kelvo.handle, #name, "KELVO")))

class LoadedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (KelvoLinkedLibrary()) {
      // Named before the library loaded; removed when the process ends.
      for (auto [path, name] : {std::pair<std::string*, const char*>{&logPath, "KELVO_LOG_FILE"},
                                {&keyPath, "KELVO_SHM_KEY_PATH"}, {&semaphoreName, "KELVO_SEMAPHORE_NAME"}}) {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name << ": the program is to be linked with LinkedLibraryStart.cpp";
        *path = value;
      }
      return;
    }
    logPath = KelvoTest::UniquePath("kelvosdk.log");
    keyPath = KelvoTest::UniqueKeyPath("shmkey");
    semaphoreName = KelvoTest::UniqueName("init_semaphore");
    KelvoTest::WriteFile(keyPath, "key");
    setenv("KELVO_LOG_FILE", logPath.c_str(), 1);
    setenv("KELVO_SHM_KEY_PATH", keyPath.c_str(), 1);
    setenv("KELVO_SEMAPHORE_NAME", semaphoreName.c_str(), 1);
  }
  void TearDown() override {
    // A test that stopped half-way leaves nothing up behind it.
    if (kelvo.handle != nullptr) kelvo.ShutDown();
    kelvo.Unload();
    usb.clear();
    if (KelvoLinkedLibrary()) return;
    sem_unlink(("/" + semaphoreName).c_str());
    std::remove(keyPath.c_str());
    std::remove(logPath.c_str());
    for (const char* name : {"KELVO_LOG_FILE", "KELVO_SHM_KEY_PATH", "KELVO_SEMAPHORE_NAME"}) unsetenv(name);
  }

  simcam::TSimulatedUsbCamera& PlugUsb(int product, simcam::THeadEEPROM eeprom = simcam::THeadEEPROM::kPresent) {
    usb.push_back(std::make_unique<simcam::TSimulatedUsbCamera>(product, 42, eeprom));
    return *usb.back();
  }
  // The system table's lines as another process reads them.
  std::vector<std::string> TableLines() const {
    int status = -1;
    const std::string out =
        KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + SYSTEM_TABLE_READER + " " + keyPath, &status);
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = out.substr(at, end - at);
      if (line.rfind("count=", 0) != 0) lines.push_back(line);
    }
    return lines;
  }
  static std::string Self() { return std::to_string(getpid()); }
  std::string Log() const { return KelvoTest::ReadFile(logPath); }

  std::string logPath, keyPath, semaphoreName;
  TLoadedKelvo kelvo;
  std::vector<std::unique_ptr<simcam::TSimulatedUsbCamera>> usb;
};

#endif
