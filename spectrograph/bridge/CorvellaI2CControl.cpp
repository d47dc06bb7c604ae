/*
 * Scans the global buses once, in the constructor, and keeps the numbers of those that answer as a
 * spectrograph. Calls that take an index translate it through that list before asking the global
 * control, so a unit attached afterwards is not seen.
 */
#include "CorvellaI2CControl.h"

#include "CorvellaDetection.h"

TCorvellaI2CControl::TCorvellaI2CControl(char* directory) : mGlobal(std::make_unique<TGlobalControl>(directory)) {
  mFound.reserve(8);
  const int buses = mGlobal->GetNumberDevices();
  for (int b = 0; b < buses; ++b)
    if (TCorvellaDetection::Detect(mGlobal->GetI2CInterface(b))) mFound.push_back(b);
}

TCorvellaI2CControl::~TCorvellaI2CControl() { mGlobal.reset(); }

// If buses 0 and 2 had answered, mFound would be {0, 2}: index 1 would give bus 2, and index 2
// would give -1.
int TCorvellaI2CControl::globalIndex(int index) const {
  return index >= 0 && index < static_cast<int>(mFound.size()) ? mFound[static_cast<size_t>(index)] : -1;
}

TI2CInterface* TCorvellaI2CControl::GetI2CInterface(int index) {
  const int b = globalIndex(index);
  return b >= 0 ? mGlobal->GetI2CInterface(b) : nullptr;
}

TDetectorInterface* TCorvellaI2CControl::GetDetectorInterface(int index) {
  const int b = globalIndex(index);
  return b >= 0 ? mGlobal->GetDetectorInterface(b) : nullptr;
}

bool TCorvellaI2CControl::IsDeviceUSB(int index) {
  const int b = globalIndex(index);
  return b >= 0 && mGlobal->IsDeviceUSB(b);
}

bool TCorvellaI2CControl::IsDeviceSDK(int index) {
  const int b = globalIndex(index);
  return b >= 0 && mGlobal->IsDeviceSDK(b);
}
