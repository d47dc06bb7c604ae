// The time of the simulated cameras. A host that runs the camera library
// hands its library clock over (usbsim_set_clock), and from then on every
// timed thing of the cameras (paced data-ready bytes, time-outs of reads from
// empty endpoints, trigger board level changes) is measured and waited for in
// the library's time: a test that scales that time or steps it by hand
// (manual time) scales or steps the cameras with it. Before a hand-off, and
// after usbsim_set_clock(NULL), the cameras keep real time on the monotonic
// clock, as real cameras do.
//
// The simulator keeps no time of its own beside the host's: it reads the
// host's clock through the handed calls each time, so the two never diverge.
#ifndef KELVO_SIM_USBCAM_SIMCLOCK_H
#define KELVO_SIM_USBCAM_SIMCLOCK_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "UsbCamSim.h"

namespace usbsim {

class SimClock {
 public:
  // Microseconds of library time (monotonic microseconds without a host).
  uint64_t NowUs() const;

  // With `lock` held on the mutex of `changed`: waits until library time
  // reaches dueUs or `changed` is notified, whichever comes first; true when
  // the time has come. A waiter is woken when the host's time jumps (the
  // host calls the listener that usbsim_set_clock registered); while the
  // host's time stands still (manual time) no real time passes for it, and
  // the wait lasts until a jump or a notice.
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, uint64_t dueUs) const;

  // The host's calls, or null for the monotonic clock. The caller holds the
  // lock the waiters wait with and notifies them after the change.
  void Use(const usbsim_clock* host);
  // Copies the host's calls; false without a host.
  bool Host(usbsim_clock* out) const;

 private:
  usbsim_clock mHost{};
  bool mHosted = false;
};

}  // namespace usbsim

#endif
