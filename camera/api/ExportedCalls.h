// Exported calls of the camera library that the library's own units call
// back into. Each acts on the current camera slot.
#ifndef KELVO_API_EXPORTEDCALLS_H
#define KELVO_API_EXPORTEDCALLS_H

#include "kelvo.h"

extern "C" {
// Asks the controller of an acquiring slot for its scan state and returns the
// slot to idle when the acquisition is over.
KELVO_API unsigned int GetStatus(int* status);
KELVO_API unsigned int SetEMGainMode(int mode);
// The camera's start-up time in seconds; STATUS_SUCCESS when it is known.
KELVO_API unsigned int GetStartUpTime(float* time);
}

#endif
