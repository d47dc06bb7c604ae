// The camera library's clock in the form the simulated cameras take it
// (usbsim_set_clock): for a process that links the library's archives, so
// that the cameras wait in that process's library time. Every call reads or
// waits on the library's one clock; nothing of it is copied.
#ifndef KELVO_SIM_USBCAM_USBCAMSIMLIBRARYCLOCK_H
#define KELVO_SIM_USBCAM_USBCAMSIMLIBRARYCLOCK_H

#include <cmath>

#include "KelvoClock.h"
#include "UsbCamSim.h"

inline const usbsim_clock& UsbCamSimLibraryClock() {
  static const usbsim_clock clock = {
      [](void) -> uint64_t { return KelvoUtility::LibraryMicroseconds(); },
      [](uint64_t libraryUs) -> uint64_t {
        if (KelvoUtility::IsManualTime()) return USBSIM_TIME_STANDS_STILL;
        const double real = std::ceil(static_cast<double>(libraryUs) * KelvoUtility::GetTimeScale());
        return real < 1.8e19 ? static_cast<uint64_t>(real) : USBSIM_TIME_STANDS_STILL - 1;
      },
      [](void (*moved)(void*), void* context) -> int {
        return KelvoUtility::AddTimeChangeListener(moved, context) ? 1 : 0;
      },
      [](void (*moved)(void*), void* context) { KelvoUtility::RemoveTimeChangeListener(moved, context); },
  };
  return clock;
}

#endif
