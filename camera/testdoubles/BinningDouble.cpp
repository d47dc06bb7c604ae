// Stand-in for the exported binning limits, which the head settings ask
// (EEFalcorDataReadout.cpp) and which land with the acquisition set-up
// calls: tests that link the head image's archives get this answer, and
// the settings keep their binning limits.
#include "ExportedCalls.h"
#include "kelvostatus.h"

extern "C" unsigned int GetMaximumBinning(int, int, int*) { return STATUS_UNAVAILABLE; }
