// Exported calls of the camera library that the library's own units call
// back into. Each acts on the current camera slot.
#ifndef KELVO_API_EXPORTEDCALLS_H
#define KELVO_API_EXPORTEDCALLS_H

#include "kelvo.h"

extern "C" {
KELVO_API unsigned int SetEMGainMode(int mode);
// The camera's start-up time in seconds; STATUS_SUCCESS when it is known.
KELVO_API unsigned int GetStartUpTime(float* time);
// The largest binning of a read mode in a direction (0 horizontal, 1
// vertical) for the current slot.
KELVO_API unsigned int GetMaximumBinning(int readMode, int direction, int* value);
// What preparation asks of the set-up calls: STATUS_SUCCESS when the
// amplifier or the count-convert mode is available for the current slot
// (the latter STATUS_UNSUPPORTED without count conversion); the trigger mode
// preparation sets for acquisition mode 9.
KELVO_API unsigned int IsAmplifierAvailable(int amplifier);
KELVO_API unsigned int IsCountConvertModeAvailable(int mode);
KELVO_API unsigned int SetTriggerMode(int mode);
}

#endif
