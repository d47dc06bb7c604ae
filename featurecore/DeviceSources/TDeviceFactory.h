// The device libraries the core looks for, and the record it keeps of each.
#ifndef KTCORE_DEVICESOURCES_TDEVICEFACTORY_H
#define KTCORE_DEVICESOURCES_TDEVICEFACTORY_H

#include "DeviceSources/IDeviceFactory.h"

#include <string>

struct DeviceLibraryEntry {
  const char* name;
  // Bounds only the devices taken through the GetDevice/DestroyDevice pair.
  int maximumDevices;
};

// Always all of them, in this order: the order of the device list at start.
extern const DeviceLibraryEntry DEVICE_LIBRARIES[10];

struct DeviceSourceRecord {
  DeviceSource* source;
  IDeviceFactory* loader;  // owned
  std::wstring name;       // lower case
  bool owned;              // the core made the source and deletes it
};

class TDeviceFactory {
 public:
  virtual ~TDeviceFactory() {}
  // A new loader of the library with this name.
  virtual IDeviceFactory* GetLoader(const std::string& name);
  // The record of one library: its own device source, or an adapter over its
  // get and destroy pair when it offers none. A library that fails to load
  // gets an adapter with no devices.
  DeviceSourceRecord* Create(std::string name, int maximum);
};

// Lower case by the runtime's single-character conversion.
std::string LowerCase(std::string text);
std::wstring LowerCase(std::wstring text);

#endif
