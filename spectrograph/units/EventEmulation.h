// Events of the desktop platform's calls, on a process-private semaphore and
// a mutex. An event is signalled while its semaphore counts 1; the calls
// keep the count at 0 or 1.
#ifndef KELVO_SPECTRO_UNITS_EVENTEMULATION_H
#define KELVO_SPECTRO_UNITS_EVENTEMULATION_H

#include <pthread.h>
#include <semaphore.h>

struct KelvoEvent {
  unsigned char manualReset;
  sem_t semaphore;
  pthread_mutex_t mutex;
};

// Attributes and name are not used. Null when the semaphore or the mutex
// cannot be made.
KelvoEvent* CreateEvent(void* attributes, bool manualReset, bool initialState, const char* name);
// 1, or 0 for a null event.
int SetEvent(KelvoEvent* event);
int ResetEvent(KelvoEvent* event);
// Waits until the event is signalled, with no time limit whatever the
// time-out says; a manual-reset event stays signalled. 100 when it returns,
// 0 for a null event.
unsigned int WaitForSingleObject(KelvoEvent* event, unsigned int timeout);
int CloseHandle(KelvoEvent* event);

#endif
