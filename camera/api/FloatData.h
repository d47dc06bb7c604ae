// The float retrieval calls' common body: the retrieval of counts, then
// their conversion for the frame's slot, which also stores the counts of a
// background or reference acquisition as the new background or reference.
#ifndef KELVO_API_FLOATDATA_H
#define KELVO_API_FLOATDATA_H

#include <cstdint>

#include "kelvo.h"

class TCallFrame;

// A retrieval of counts into a caller's array (GetAcquiredData, GetNewData).
using TCountRetrieval = unsigned int (*)(kelvo32* array, kelvou32 size);

// The array check, the retrieval into a buffer of size values (its code
// decides unless it is STATUS_SUCCESS; the array is then not written) and the
// conversion into array.
unsigned int FloatDataCall(TCallFrame& call, float* array, kelvou32 size, TCountRetrieval retrieve);

#endif
