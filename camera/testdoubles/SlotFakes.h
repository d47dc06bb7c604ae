// What the camera-slot tests observe of the exported status and EM gain
// calls, which are not built yet.
#ifndef KELVO_CORE_TESTS_SLOTFAKES_H
#define KELVO_CORE_TESTS_SLOTFAKES_H

#include <string>
#include <vector>

#include "KelvoGeometry.h"

namespace slotfakes {

extern int getStatusCalls;
extern bool getStatusEndsAcquisition;
extern std::vector<int> emGainModes;

void Reset();

}  // namespace slotfakes

#endif
