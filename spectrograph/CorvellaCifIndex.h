// The library's translations of the numbers applications use into the
// positions of the accessory interfaces, and its device-index test. They are
// exported under their C++ names; the exported calls check the ranges first,
// so through them the translations never throw.
#ifndef KELVO_SPECTRO_CORVELLACIFINDEX_H
#define KELVO_SPECTRO_CORVELLACIFINDEX_H

#include "SpectrographInterfaces.h"
#include "corvellacif.h"

// 1 the entrance-side flipper, 2 the exit-side one; anything else throws
// TCorvellaException(1).
CORVELLACIF_API ISpectrographFlipper::TFlipperPosition SDKFlipperIndexToFlipperPosition(int flipper);
// Ports 0 and 1; anything else throws TCorvellaException(1).
CORVELLACIF_API ISpectrographFlipper::TPortPosition SDKPortIndexToPortPosition(int port);
// 1 input, 2 second input, 3 output, 4 second output; anything else throws
// TCorvellaException(1).
CORVELLACIF_API ISpectrographSlit::TSlitPosition SDKSlitIndexToSlitPosition(int slit);
// True for an index of the current list of units.
CORVELLACIF_API bool validDeviceNumber(int device);

#endif
