// Process-wide time service of the libraries.
//
// Every pause, every timed wait and every time-out measured by polling goes
// through here, so that tests can compress the hardware's pauses (EEPROM
// writes, firmware boots, 5 s temperature polls) or step time by hand without
// touching the code that makes them. Production runs at scale 1 on the
// monotonic clock.
//
// Library time is the time all of that is measured in. It runs at 1/scale of
// real time: at scale 0.001 a 5000 ms pause takes 5 ms, and a time-out loop
// that polls LibraryMilliseconds() sees 5000 ms pass in the same 5 ms.
#ifndef KELVO_CORE_KELVOCLOCK_H
#define KELVO_CORE_KELVOCLOCK_H

#include <cstdint>

namespace KelvoUtility {

constexpr uint32_t KELVO_INFINITE = 0xFFFFFFFFu;

// Monotonic time, unaffected by the time scale and by manual time.
uint64_t MonotonicMicroseconds();
uint64_t MonotonicMilliseconds();

// Library time: the monotonic clock's elapsed time divided by the time scale.
// It equals MonotonicMicroseconds() while the scale is 1, and it never runs
// backwards, also when the scale changes or manual time starts or ends. Busy
// waits and tick-based time-outs read this clock (GetTickCount does).
uint64_t LibraryMicroseconds();
uint64_t LibraryMilliseconds();

// Pauses the calling thread for ms milliseconds of library time. In manual
// time it does not wait: it moves library time on by ms and returns, so a
// loop that polls until a time-out has passed ends after the same number of
// rounds as in real time. Library time is one clock for the process, so a
// thread that keeps sleeping moves it for every other thread too: a test in
// manual time keeps such threads stopped, or leaves them out.
void SleepMilliseconds(uint32_t ms);

// The real duration of a timed wait of ms milliseconds of library time.
// KELVO_INFINITE stays infinite; a non-zero wait never shrinks to zero. The
// timed waits of events and semaphores block in the kernel for this long; they
// keep doing so in manual time (another thread may be the one to end them),
// and they do not move library time.
uint32_t ScaledTimeout(uint32_t ms);

// Library time runs at 1/scale of real time (scale 1.0 by default; the
// environment variable KELVO_TIME_SCALE sets it when the library loads, and
// the library log reports it, see TimeScaleEnvironmentWarning).
double GetTimeScale();
void SetTimeScale(double scale);

// The warning line that the library log writes when it opens while
// KELVO_TIME_SCALE is set in the environment (whatever its value, since a
// stray value is what the line is there to report); empty when it is not set.
const char* TimeScaleEnvironmentWarning();

// Manual time, for tests: library time stands still from the moment it is
// switched on, moves only by AdvanceManualTime and by sleeps (see
// SleepMilliseconds), and goes on from where it stood when it is switched
// off. A time-out test advances time instead of sleeping.
void SetManualTime(bool on);
bool IsManualTime();
// Moves library time on by ms milliseconds; ignored outside manual time.
void AdvanceManualTime(uint64_t ms);

// A sleep in manual time yields the processor once it has moved the time on,
// so that another thread (a simulated device) can act on the new time before
// the sleeper polls again. A test that runs no such thread may switch the
// yield off (on again by default): a poll of hundreds of thousands of rounds
// then costs no yield each, which a busy machine makes slow.
void SetManualTimeYields(bool on);

// Manual time for the life of the object.
class TManualTimeScope {
 public:
  TManualTimeScope() { SetManualTime(true); }
  ~TManualTimeScope() { SetManualTime(false); }
  TManualTimeScope(const TManualTimeScope&) = delete;
  TManualTimeScope& operator=(const TManualTimeScope&) = delete;
};

// Manual time without the yields, for the life of the object, in a test whose
// only thread is the one that sleeps.
class TLoneManualTimeScope {
 public:
  TLoneManualTimeScope() {
    SetManualTime(true);
    SetManualTimeYields(false);
  }
  ~TLoneManualTimeScope() {
    SetManualTimeYields(true);
    SetManualTime(false);
  }
  TLoneManualTimeScope(const TLoneManualTimeScope&) = delete;
  TLoneManualTimeScope& operator=(const TLoneManualTimeScope&) = delete;
};

// Tests may watch every pause that goes through SleepMilliseconds.
using SleepObserver = void (*)(uint32_t requestedMs);
void SetSleepObserver(SleepObserver observer);

// Whoever waits for a moment of library time on a clock of its own (a
// simulated device waiting on its condition variable) learns here when library
// time moves other than by running: manual time advanced (also by a sleep),
// manual time switched on or off, or the scale changed. A listener is called
// after the change, outside the clock's lock, on the thread that made it; it
// may read the clock but not add or remove listeners. Adding a listener that
// is already there changes nothing; false when no room is left. Removing
// waits for calls in flight, so the listener's code may go once it returns.
using TimeChangeListener = void (*)(void* context);
bool AddTimeChangeListener(TimeChangeListener listener, void* context);
void RemoveTimeChangeListener(TimeChangeListener listener, void* context);

}  // namespace KelvoUtility

#endif
