// What the camera-slot tests observe of the exported status call, which is
// not built yet.
#ifndef KELVO_CORE_TESTS_SLOTFAKES_H
#define KELVO_CORE_TESTS_SLOTFAKES_H

#include <string>
#include <vector>

#include "KelvoGeometry.h"

namespace slotfakes {

extern int getStatusCalls;
extern bool getStatusEndsAcquisition;

void Reset();

}  // namespace slotfakes

#endif
