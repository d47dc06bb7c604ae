/*
 * Emulates events for the threads of one process. SetEvent and ResetEvent look at the count and
 * change it under the mutex, so two of them cannot interleave, while a wait takes the count
 * without holding it. CloseHandle must come last, when no thread uses the event any more.
 */
#include "EventEmulation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned int kWaitAnswer = 100;

int Count(KelvoEvent* event) {
  int value = 0;
  sem_getvalue(&event->semaphore, &value);
  return value;
}

}  // namespace

KelvoEvent* CreateEvent(void*, bool manualReset, bool initialState, const char*) {
  auto* event = static_cast<KelvoEvent*>(std::calloc(1, sizeof(KelvoEvent)));
  if (event == nullptr) return nullptr;
  event->manualReset = manualReset ? 1 : 0;
  if (sem_init(&event->semaphore, 0, initialState ? 1 : 0) != 0) {
    std::free(event);
    return nullptr;
  }
  if (pthread_mutex_init(&event->mutex, nullptr) != 0) {
    sem_destroy(&event->semaphore);
    std::free(event);
    return nullptr;
  }
  return event;
}

int SetEvent(KelvoEvent* event) {
  if (event == nullptr) return 0;
  pthread_mutex_lock(&event->mutex);
  // Setting an event twice before a wait still leaves the count at 1, so only one wait is
  // released.
  if (Count(event) == 0) sem_post(&event->semaphore);
  pthread_mutex_unlock(&event->mutex);
  return 1;
}

int ResetEvent(KelvoEvent* event) {
  if (event == nullptr) return 0;
  pthread_mutex_lock(&event->mutex);
  // A waiter may take the count just after the look; sem_trywait then returns at once, where
  // sem_wait would block with the mutex held.
  if (Count(event) == 1) sem_trywait(&event->semaphore);
  pthread_mutex_unlock(&event->mutex);
  return 1;
}

unsigned int WaitForSingleObject(KelvoEvent* event, unsigned int) {
  if (event == nullptr) return 0;
  // A set or reset in progress completes before the wait looks.
  pthread_mutex_lock(&event->mutex);
  // Released before blocking, or SetEvent could never get in to post.
  pthread_mutex_unlock(&event->mutex);
  while (sem_wait(&event->semaphore) != 0 && errno == EINTR) {
  }
  // The wait has taken the count from 1 to 0; posting again lets the next waiter through.
  if (event->manualReset) SetEvent(event);
  return kWaitAnswer;
}

int CloseHandle(KelvoEvent* event) {
  if (event != nullptr) {
    sem_destroy(&event->semaphore);
    pthread_mutex_destroy(&event->mutex);
    std::free(event);
  }
  return 1;
}
