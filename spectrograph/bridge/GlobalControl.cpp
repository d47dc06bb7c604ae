/*
 * Lays the buses of its controllers end to end, in position order, and resolves a global index to
 * a controller and its local bus number. Counts are asked of the controllers on each call rather
 * than stored here, so the numbering follows what they report at that moment.
 */
#include "GlobalControl.h"

TGlobalControl::TGlobalControl(char* directory) {
  auto sdk = std::make_unique<TSDKControl>(directory, kCameraLibrary);
  // Borrowed pointer: the array takes ownership on the next line, so this one is good only while
  // slot 0 keeps the object.
  mSDKControl = sdk.get();
  mControllers[0] = std::move(sdk);
  mCount = 1;
}

TGlobalControl::~TGlobalControl() {
  for (auto& controller : mControllers) controller.reset();
}

int TGlobalControl::countAt(int position) {
  if (position < 0 || position >= mCount || !mControllers[static_cast<size_t>(position)]) return 0;
  return mControllers[static_cast<size_t>(position)]->GetNumberDevices();
}

int TGlobalControl::GetNumberDevices() {
  int total = 0;
  for (int p = 0; p < mCount; ++p) total += countAt(p);
  return total;
}

void TGlobalControl::GetDeviceAddress(int index, int& controller, int& local) {
  controller = -1;
  local = -1;
  int base = 0;
  // With counts of 2 and 3, index 3 passes position 0 (2 is not above 3), base becomes 2, and
  // position 1 takes it (5 is above 3) as local bus 1.
  for (int p = 0; p < mCount; ++p) {
    const int n = countAt(p);
    if (base + n > index) {
      controller = p;
      local = index - base;
      return;
    }
    base += n;
  }
}

TI2CInterface* TGlobalControl::GetI2CInterface(int index) {
  int controller, local;
  GetDeviceAddress(index, controller, local);
  // A negative index stops at position 0 with a negative local number, hence the test of both
  // values.
  if (controller < 0 || local < 0) return nullptr;
  return mControllers[static_cast<size_t>(controller)]->GetI2CInterface(local);
}

TDetectorInterface* TGlobalControl::GetDetectorInterface(int index) {
  int controller, local;
  GetDeviceAddress(index, controller, local);
  if (controller < 0 || local < 0) return nullptr;
  return mControllers[static_cast<size_t>(controller)]->GetDetectorInterface(local);
}

bool TGlobalControl::IsDeviceUSB(int index) {
  int controller, local;
  GetDeviceAddress(index, controller, local);
  return controller == 0 || controller == 1;
}

bool TGlobalControl::IsDeviceSDK(int index) {
  int controller, local;
  GetDeviceAddress(index, controller, local);
  return controller == 2;
}

TI2CInterface* TGlobalControl::GetSDKI2CInterface() { return mSDKControl->GetI2CInterface(0); }

bool TGlobalControl::IsUSBAvailable() { return countAt(0) + countAt(1) > 0; }

bool TGlobalControl::IsSDKAvailable() { return countAt(2) > 0; }
