// Absolute monotonic deadline of a timed wait, shared by the events and the
// semaphore.
#ifndef KELVO_CORE_KELVODEADLINE_H
#define KELVO_CORE_KELVODEADLINE_H

#include <cstdint>
#include <ctime>

#include "KelvoClock.h"

namespace KelvoUtility {

// Now on the monotonic clock plus ms milliseconds of library time.
inline timespec MonotonicDeadline(uint32_t ms) {
  uint32_t realMs = ScaledTimeout(ms);
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(realMs / 1000u);
  deadline.tv_nsec += static_cast<long>(realMs % 1000u) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    deadline.tv_sec += 1;
  }
  return deadline;
}

}  // namespace KelvoUtility

#endif
