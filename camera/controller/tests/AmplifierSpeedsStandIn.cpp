#include "AmplifierSpeedsStandIn.h"

#include <algorithm>

#include "AmplifierSpeeds.h"

namespace {
AmplifierSpeedsStandIn* gCurrent = nullptr;
}

AmplifierSpeedsStandIn::AmplifierSpeedsStandIn(std::vector<float> list) : speeds(std::move(list)) { gCurrent = this; }
AmplifierSpeedsStandIn::~AmplifierSpeedsStandIn() { gCurrent = nullptr; }

// With no stand-in the slot counts as not initialised.
unsigned int ktsys_GetAllAmplifierHSSpeeds(int amplifier, float* speeds, int* bitDepths, int* count) {
  if (gCurrent == nullptr) return 20075;
  gCurrent->amplifiers.push_back(amplifier);
  // The amplifier is already noted by now, and a failing status leaves the outputs untouched.
  if (gCurrent->status != 20002) return gCurrent->status;
  // Caps what is written to the caller's arrays: ten speeds give a count of 8.
  const int n = static_cast<int>(std::min<size_t>(gCurrent->speeds.size(), 8));
  for (int i = 0; i < n; ++i) {
    speeds[i] = gCurrent->speeds[i];
    bitDepths[i] = 16;
  }
  *count = n;
  return 20002;
}
