/*
 * Tells the time and waits for it, on the host's clock calls when they are set and on the steady
 * clock otherwise.
 */
#include "SimClock.h"

#include <chrono>

namespace usbsim {

namespace {

uint64_t MonotonicUs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

uint64_t SimClock::NowUs() const { return mHosted ? mHost.now_us() : MonotonicUs(); }

bool SimClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, uint64_t dueUs) const {
  const uint64_t now = NowUs();
  if (now >= dueUs) return true;
  // The early return above keeps this unsigned difference from wrapping.
  const uint64_t realUs = mHosted ? mHost.real_us(dueUs - now) : dueUs - now;
  if (realUs == USBSIM_TIME_STANDS_STILL) {
    changed.wait(lock);
  } else {
    // Far waits are cut to a day: a wait that long ends in a fresh look.
    constexpr uint64_t kDayUs = 86400ull * 1000000ull;
    changed.wait_for(lock, std::chrono::microseconds(realUs < kDayUs ? realUs : kDayUs));
  }
  // A notice, a spurious wake-up or the one-day cut can end the wait early, so the clock decides
  // and a false result means wait again.
  return NowUs() >= dueUs;
}

void SimClock::Use(const usbsim_clock* host) {
  mHosted = host != nullptr;
  mHost = host != nullptr ? *host : usbsim_clock{};
}

bool SimClock::Host(usbsim_clock* out) const {
  if (mHosted && out != nullptr) *out = mHost;
  return mHosted;
}

}  // namespace usbsim
