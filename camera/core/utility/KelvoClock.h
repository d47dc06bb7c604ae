// Process-wide time service of the libraries.
//
// Every pause and every timed wait goes through here, so that tests can
// compress the hardware's pauses (EEPROM writes, firmware boots, 5 s
// temperature polls) without touching the code that makes them. Production
// runs at scale 1 on the monotonic clock.
#ifndef KELVO_CORE_KELVOCLOCK_H
#define KELVO_CORE_KELVOCLOCK_H

#include <cstdint>

namespace KelvoUtility {

constexpr uint32_t KELVO_INFINITE = 0xFFFFFFFFu;

// Monotonic time, unaffected by the time scale.
uint64_t MonotonicMicroseconds();
uint64_t MonotonicMilliseconds();

// Pauses the calling thread for ms milliseconds of library time.
void SleepMilliseconds(uint32_t ms);

// The real duration of a timed wait of ms milliseconds of library time.
// KELVO_INFINITE stays infinite; a non-zero wait never shrinks to zero.
uint32_t ScaledTimeout(uint32_t ms);

// Library time runs at this factor of real time (1.0 by default; the
// environment variable KELVO_TIME_SCALE sets it when the library loads).
double GetTimeScale();
void SetTimeScale(double scale);

// Tests may watch every pause that goes through SleepMilliseconds.
using SleepObserver = void (*)(uint32_t requestedMs);
void SetSleepObserver(SleepObserver observer);

}  // namespace KelvoUtility

#endif
