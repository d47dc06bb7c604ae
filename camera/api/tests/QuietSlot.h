// A slot that Initialize brought up runs its temperature thread and, on a USB
// camera, its transport's threads; both put requests of their own to the
// camera. Cases that count the camera's requests stop them first, as the
// slot's ShutDown would (it stops them again, which does nothing).
#ifndef KELVO_API_TESTS_QUIETSLOT_H
#define KELVO_API_TESTS_QUIETSLOT_H

#include "SlotTransportThreads.h"
#include "TemperatureThread.h"

inline void StopSlotThreads(int slot) {
  StopTemperatureThread(slot);
  StopSlotTransportThreads(slot);
}

#endif
