// Exported calls of the camera library that the library's own units call
// back into. Each acts on the current camera slot, unless it names one.
#ifndef KELVO_API_EXPORTEDCALLS_H
#define KELVO_API_EXPORTEDCALLS_H

#include "kelvo.h"

extern "C" {
// Validates a trigger mode under the current settings (the frame-transfer
// switch among them) and stores it.
KELVO_API unsigned int SetTriggerMode(int mode);
// Whether the head has an internal mechanical shutter (0 or 1): writes 0
// first; STATUS_UNAVAILABLE for a head not configured from its EEPROM.
KELVO_API unsigned int IsInternalMechanicalShutter(int* internalShutter);
// The delay generator's times of the current gated camera: t0, then the gate
// delay and width. The light-pulse search moves its gate with it.
KELVO_API unsigned int SetDDGTimes(double t0, double t1, double t2);
}

// SetEMGainMode for a named slot, with its refusals: a routine that acts on
// a call's slot must not reach whichever slot is current by then.
unsigned int SetEMGainModeOnSlot(int slot, int mode);

#endif
