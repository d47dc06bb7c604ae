// A program with the library's load and unload hooks in it that waits for a
// fatal signal in a state the signal handling must cope with:
//   semaphore  holding the cross-process semaphore, with a line of its own in
//              the system table;
//   held-lock  with the controller lock held by the thread the signal
//              interrupts, which the current slot's shut-down also takes.
// It registers a shut-down of the current slot that reports on standard
// output, prints "ready" and waits.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "CurrentSlotShutDown.h"
#include "KelvoSystemTable.h"
#include "LibraryLifetime.h"
#include "SlotState.h"

namespace {

void Say(const char* text) { (void)!write(STDOUT_FILENO, text, std::strlen(text)); }

unsigned int ReportingShutDown() {
  Say("slot shut down\n");
  return 0;
}

// Takes the controller lock first, as the camera's shut-down does.
unsigned int LockingShutDown() {
  Say("shut-down waits for the controller lock\n");
  KelvoUtility::TAutoKelvoCriticalSection lock(globalMutex);
  Say("slot shut down\n");
  return 0;
}

// Another thread the kernel may hand a process-directed signal to.
void* Idle(void*) {
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  pthread_t idle;
  if (pthread_create(&idle, nullptr, Idle, nullptr) != 0) return 3;
  if (std::strcmp(argv[1], "semaphore") == 0) {
    if (!TakeInitSemaphore()) return 4;
    if (AddSystemToSharedMemory('P', 5) != 0) return 5;
    SetCurrentSlotShutDown(ReportingShutDown);
  } else if (std::strcmp(argv[1], "held-lock") == 0) {
    globalMutex.Enter();
    SetCurrentSlotShutDown(LockingShutDown);
  } else {
    return 2;
  }
  Say("ready\n");
  for (;;) pause();
}
