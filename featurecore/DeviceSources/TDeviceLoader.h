// Loads one device library by name and calls its entry points, looked up
// afresh at every call. A library that failed to load has no entry points.
#ifndef KTCORE_DEVICESOURCES_TDEVICELOADER_H
#define KTCORE_DEVICESOURCES_TDEVICELOADER_H

#include "DeviceSources/IDeviceFactory.h"

namespace KelvoUtility {
class TKelvoDynamicLoader;
}

class TDeviceLoader : public IDeviceFactory {
 public:
  explicit TDeviceLoader(const char* name);
  // Unloads the library.
  ~TDeviceLoader() override;
  TDeviceLoader(const TDeviceLoader&) = delete;
  TDeviceLoader& operator=(const TDeviceLoader&) = delete;

  TKTDevice* GetDevice() override;
  void DestroyDevice(TKTDevice* device) override;
  DeviceSource* GetDeviceSource() override;
  bool IsLoaded() const { return mbLoaded; }

  // "libktdev" + name + ".so" in a buffer of 128 bytes.
  static void createLibName(const char* name, char* buffer);

 private:
  void* LookUp(const char* entryPoint);

  KelvoUtility::TKelvoDynamicLoader* mpLoader;
  bool mbLoaded;
};

#endif
