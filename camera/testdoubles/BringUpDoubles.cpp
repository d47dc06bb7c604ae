// What the bring-up's real parts call of the exported calls and service
// routines that are not built yet, answered as the idle slot a bring-up
// leaves: for preparation, the camera has no gating.
#include "ExportedCalls.h"
#include "ServiceRoutines.h"
#include "kelvostatus.h"

unsigned int ktsys_PrepareGatrix(void*, void*, int) { return STATUS_UNSUPPORTED; }

unsigned int ktsys_GetDDGIOCFrequencyRange(double*, double*) { return STATUS_UNSUPPORTED; }
