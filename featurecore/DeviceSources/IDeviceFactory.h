// Access to one loaded device library.
#ifndef KTCORE_DEVICESOURCES_IDEVICEFACTORY_H
#define KTCORE_DEVICESOURCES_IDEVICEFACTORY_H

#include "ktcore.h"

class IDeviceFactory {
 public:
  virtual ~IDeviceFactory() {}
  // The next device of the library's get function, or null.
  virtual TKTDevice* GetDevice() = 0;
  virtual void DestroyDevice(TKTDevice* device) = 0;
  // The library's device source, or null.
  virtual DeviceSource* GetDeviceSource() = 0;
};

#endif
