// Tests of the library's process-wide objects under the log, system table
// key and semaphore of the test's own that InitialisedSlotTest names, so
// that nothing installed is touched and nothing is left behind, with slots
// brought up by Initialize; the table as its bytes, and a way to run part of
// a test as another process.
#ifndef KELVO_API_TESTS_LIBRARYNAMESFIXTURE_H
#define KELVO_API_TESTS_LIBRARYNAMESFIXTURE_H

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "InitialisedSlotFixture.h"
#include "KelvoLog.h"
#include "KelvoSystemTable.h"
#include "KelvoTestFiles.h"
#include "LibraryLifetime.h"

// Runs body in a child process and answers its exit status, or 128 and the
// signal that ended it (the child ends with _exit, so nothing of the
// parent's runs twice).
template <class Body>
int InChild(Body body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class LibraryNamesTest : public InitialisedSlotTest {
 protected:
  void TearDown() override {
    InitialisedSlotTest::TearDown();
    KelvoLog::Close();
  }
  // The table as another process sees the segment's bytes.
  std::string TableText() const { return static_cast<const char*>(sharedMemory->GetAddress()) + 8; }
  uint64_t TableCount() const { return *static_cast<const uint64_t*>(sharedMemory->GetAddress()); }
};

#endif
