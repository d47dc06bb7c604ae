// Exported calls of the camera library that the library's own units call
// back into. Each acts on the current camera slot.
#ifndef KELVO_API_EXPORTEDCALLS_H
#define KELVO_API_EXPORTEDCALLS_H

#include "kelvo.h"

extern "C" {
// Asks the controller of an acquiring slot for its scan state and returns the
// slot to idle when the acquisition is over.
KELVO_API unsigned int GetStatus(int* status);
// The largest binning of a read mode in a direction (0 horizontal, 1
// vertical) for the current slot.
KELVO_API unsigned int GetMaximumBinning(int readMode, int direction, int* value);
// Validates the current slot's settings, uploads them when the slot is marked
// for upload and has the controller prepare the acquisition.
KELVO_API unsigned int PrepareAcquisition(void);
// Validates a trigger mode under the current settings (the frame-transfer
// switch among them) and stores it.
KELVO_API unsigned int SetTriggerMode(int mode);
// Selects the vertical shift speed of the given index.
KELVO_API unsigned int SetVSSpeed(int index);
// Whether the head has an internal mechanical shutter (0 or 1): writes 0
// first; STATUS_UNAVAILABLE for a head not configured from its EEPROM.
KELVO_API unsigned int IsInternalMechanicalShutter(int* internalShutter);
}

#endif
