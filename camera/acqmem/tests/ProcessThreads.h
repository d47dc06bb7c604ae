// The number of threads this process runs, from /proc/self/task: tests
// check with it that the writer threads start and are joined.
#ifndef KELVO_ACQMEM_TESTS_PROCESSTHREADS_H
#define KELVO_ACQMEM_TESTS_PROCESSTHREADS_H

#include <dirent.h>

inline int ThreadsOfThisProcess() {
  int n = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) n += entry->d_name[0] != '.' ? 1 : 0;
    closedir(tasks);
  }
  return n;
}

#endif
