// The start of a test program linked with libkelvo.so. The library's load
// step runs before main and reads the names of its log, system table key and
// start-up semaphore from the environment, so they are named here, one set
// for each process, from the program's pre-initialisation, which runs before
// any library's: it makes the key file and runs the program again with the
// names in its environment (the C library takes the environment it started
// with as its own only after this step, so changing it here would be lost).
// The files go at exit, after the library's own exit work. The cameras the
// library counts at load are plugged by the stand-in USB library as it loads
// (USBSIM_PLUG_AT_LOAD, set by CTest).
//
// Only the C library's calls are made here: nothing else is ready yet.
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__SANITIZE_THREAD__)
#define KELVO_LINKED_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELVO_LINKED_THREAD_SANITIZER 1
#endif
#endif

#ifdef KELVO_LINKED_THREAD_SANITIZER
// The library's load step counts the cameras before main, holding every
// device slot's lock at once: more locks than ThreadSanitizer's deadlock
// detector tracks, which then stops the program. The detector is off for
// every run of the program, the test listing included, which gets none of
// the tests' environment; TSAN_OPTIONS from the environment still add to
// this and may set it again. Races are reported as ever.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "detect_deadlocks=0";
}
#endif

namespace {

// Marks the environment as this process's: "KELVO_LINKED_START=<pid>".
constexpr char kStart[] = "KELVO_LINKED_START=";
constexpr char kLog[] = "KELVO_LOG_FILE=";
constexpr char kKey[] = "KELVO_SHM_KEY_PATH=";
constexpr char kSemaphore[] = "KELVO_SEMAPHORE_NAME=";
constexpr char kTemp[] = "KELVO_TEST_TMP=";
constexpr int kMaxEnvironment = 4096;
constexpr int kPath = 1024;

char gLog[kPath], gKey[kPath], gSemaphore[kPath];
// The process the files were named for (a child forked from it leaves them).
int gOwner = 0;

bool Starts(const char* entry, const char* prefix) { return std::strncmp(entry, prefix, std::strlen(prefix)) == 0; }

const char* Value(char** envp, const char* prefix) {
  for (char** e = envp; *e != nullptr; ++e)
    if (Starts(*e, prefix)) return *e + std::strlen(prefix);
  return nullptr;
}

void RemoveLibraryFiles() {
  if (static_cast<int>(getpid()) != gOwner) return;
  char name[kPath + 1];
  std::snprintf(name, sizeof name, "/%s", gSemaphore);
  sem_unlink(name);
  std::remove(gKey);
  std::remove(gLog);
}

// The scratch folder, made when missing as the tests' own helper makes it:
// a program started first in a fresh build finds none yet.
void MakeFolder(const char* dir) {
  char path[kPath];
  std::snprintf(path, sizeof path, "%s", dir);
  for (char* slash = std::strchr(path + 1, '/');; slash = std::strchr(slash + 1, '/')) {
    if (slash != nullptr) *slash = '\0';
    mkdir(path, 0777);
    if (slash == nullptr) return;
    *slash = '/';
  }
}

// A key file whose key no segment has yet (two files may share a key: the
// key takes only part of the inode), as the loaded tests' key files are.
bool MakeKeyFile(const char* dir, int pid) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::snprintf(gKey, sizeof gKey, "%s/%d_linked_shmkey_%d", dir, pid, attempt);
    FILE* file = std::fopen(gKey, "w");
    if (file == nullptr) return false;
    std::fputs("key", file);
    std::fclose(file);
    const key_t key = ftok(gKey, 0);
    if (key != static_cast<key_t>(-1) && shmget(key, 0, 0) < 0) return true;
    // Kept until the end, so that a later attempt cannot take its inode.
  }
  return false;
}

void NameLibraryFiles(int, char** argv, char** envp) {
  const int pid = static_cast<int>(getpid());
  const char* mine = Value(envp, kStart);
  if (mine != nullptr) {
    // Named already, for this process: copied for the removal at exit,
    // which runs after the library's exit work (registered before it).
    if (std::atoi(mine) != pid) return;
    gOwner = pid;
    std::snprintf(gLog, sizeof gLog, "%s", Value(envp, kLog));
    std::snprintf(gKey, sizeof gKey, "%s", Value(envp, kKey));
    std::snprintf(gSemaphore, sizeof gSemaphore, "%s", Value(envp, kSemaphore));
    std::atexit(RemoveLibraryFiles);
    return;
  }
  const char* temp = Value(envp, kTemp);
  const char* dir = temp != nullptr && *temp != '\0' ? temp : "/tmp";
  MakeFolder(dir);
  if (!MakeKeyFile(dir, pid)) return;
  // The attempts passed over stay behind otherwise.
  for (int attempt = 0; attempt < 64; ++attempt) {
    char other[kPath];
    std::snprintf(other, sizeof other, "%s/%d_linked_shmkey_%d", dir, pid, attempt);
    if (std::strcmp(other, gKey) == 0) break;
    std::remove(other);
  }
  static char start[64], log[kPath + 32], key[kPath + 32], semaphore[kPath + 32];
  std::snprintf(start, sizeof start, "%s%d", kStart, pid);
  std::snprintf(log, sizeof log, "%s%s/%d_linked_kelvosdk.log", kLog, dir, pid);
  std::snprintf(key, sizeof key, "%s%s", kKey, gKey);
  std::snprintf(semaphore, sizeof semaphore, "%skelvo_test_linked_init_semaphore_%d", kSemaphore, pid);
  static char* environment[kMaxEnvironment];
  int n = 0;
  for (const char* entry : {start, log, key, semaphore}) environment[n++] = const_cast<char*>(entry);
  for (char** e = envp; *e != nullptr && n < kMaxEnvironment - 1; ++e)
    if (!Starts(*e, kLog) && !Starts(*e, kKey) && !Starts(*e, kSemaphore)) environment[n++] = *e;
  environment[n] = nullptr;
  execve("/proc/self/exe", argv, environment);
  // Not run again: the key file goes, and the library keeps its own names.
  std::remove(gKey);
}

__attribute__((section(".preinit_array"), used)) void (*const gNameLibraryFiles)(int, char**, char**) =
    NameLibraryFiles;

}  // namespace

// The mark of a program linked with the library (LoadedLibraryFixture.h).
extern "C" int kelvo_test_linked_library() { return 1; }
