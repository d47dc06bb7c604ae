// The integrate-on-chip (IOC) limits of a gated camera: its frequency range
// (ktsys_GetDDGIOCFrequencyRange, ServiceRoutines.h) and the minimum period
// and pulse train that follow from it.
#ifndef KELVO_API_IOCTIMINGS_H
#define KELVO_API_IOCTIMINGS_H

#include "ServiceRoutines.h"

// The IOC minimum period of the current slot, laid out against its gate and
// exposure while the gater is in its delay-generator mode (5); with another
// gate mode nothing changes. STATUS_NOT_INITIALISED; STATUS_ACQUIRING when
// the timing program is stale during an acquisition (the check still runs);
// else STATUS_SUCCESS, also when the camera has no IOC range (nothing more
// changes then).
unsigned int ktsys_CheckIOCTimings();

#endif
