// A device source over a library's older GetDevice/DestroyDevice pair.
#ifndef KTCORE_DEVICESOURCES_TGETDESTROYAPIDEVICESOURCE_H
#define KTCORE_DEVICESOURCES_TGETDESTROYAPIDEVICESOURCE_H

#include "DeviceSources/IDeviceFactory.h"
#include "DeviceSources/TEmptyDevice.h"

#include <vector>

class TGetDestroyAPIDeviceSource : public DeviceSource {
 public:
  // The loader is not owned; maximum bounds how many devices are taken.
  TGetDestroyAPIDeviceSource(IDeviceFactory* loader, int maximum);

  // Takes devices until the library has no more or the maximum is reached;
  // the get function is never called once more than needed.
  void Register(DeviceListener* listener) override;
  // Reports each device removed and then destroys it, in the order taken.
  void Disconnect(DeviceListener* listener) override;
  TKTDevice* GetSystemDevice() override { return &mEmptyDevice; }

 private:
  std::vector<TKTDevice*> mDevices;
  IDeviceFactory* mpLoader;
  int mMaximum;
  TEmptyDevice mEmptyDevice;
};

#endif
