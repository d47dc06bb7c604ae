// The library's own access to the reference image, which the float
// retrieval keeps; callers set the background through the exported calls.
#ifndef KELVO_API_DATATYPES_H
#define KELVO_API_DATATYPES_H

#include "kelvo.h"

// Replaces the reference with a copy of size values, as SetBackground does
// for the background.
unsigned int SetReference(kelvo32* array, kelvou32 size);
// Copies the reference of exactly size values out (zeros when none is held)
// and makes M the mean of the values copied.
unsigned int GetReference(kelvo32* array, kelvou32 size);

#endif
