// The number of threads this process runs, from /proc/self/task: tests
// check with it that the writer threads start and are joined.
#ifndef KELVO_ACQMEM_TESTS_PROCESSTHREADS_H
#define KELVO_ACQMEM_TESTS_PROCESSTHREADS_H

#include <dirent.h>

#include <thread>

// A sanitizer runtime starts a helper thread of its own with the first
// thread the process creates. Call this before the first count, so that the
// counts move only with the code under test.
inline void StartToolThreads() { std::thread([] {}).join(); }

inline int ThreadsOfThisProcess() {
  int n = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) n += entry->d_name[0] != '.' ? 1 : 0;
    closedir(tasks);
  }
  return n;
}

#endif
