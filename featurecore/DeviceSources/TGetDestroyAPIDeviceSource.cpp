/*
 * Feeds a listener from a loader's GetDevice and remembers the devices in mDevices, so that
 * Disconnect can give the same ones back.
 */
#include "DeviceSources/TGetDestroyAPIDeviceSource.h"

TGetDestroyAPIDeviceSource::TGetDestroyAPIDeviceSource(IDeviceFactory* loader, int maximum)
    : mpLoader(loader), mMaximum(maximum) {}

void TGetDestroyAPIDeviceSource::Register(DeviceListener* listener) {
  int countdown = mMaximum;
  if (countdown <= 0) {
    return;
  }
  TKTDevice* device = mpLoader->GetDevice();
  while (device != nullptr) {
    mDevices.push_back(device);
    listener->NewDevice(device);
    // With a maximum of 2, the second device brings countdown to 0 and ends the loop before a
    // third GetDevice.
    if (--countdown <= 0) {
      break;
    }
    device = mpLoader->GetDevice();
  }
}

void TGetDestroyAPIDeviceSource::Disconnect(DeviceListener* listener) {
  for (TKTDevice* device : mDevices) {
    listener->DeviceRemoved(device);
    mpLoader->DestroyDevice(device);
  }
}
