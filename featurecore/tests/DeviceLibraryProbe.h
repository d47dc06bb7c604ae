// Reaches the control calls of a simulated device library the core loaded.
#ifndef KTCORE_TESTS_DEVICELIBRARYPROBE_H
#define KTCORE_TESTS_DEVICELIBRARYPROBE_H

#include "simulator/KtDevSimControl.h"

#include <dlfcn.h>

#include <string>

class DeviceLibraryProbe {
 public:
  // Holds the library loaded while the probe lives, also past the core's
  // unloading of it; null handle when the core has not loaded it.
  explicit DeviceLibraryProbe(const std::string& name)
      : mHandle(dlopen(("libktdev" + name + ".so").c_str(), RTLD_LAZY | RTLD_NOLOAD)) {}
  ~DeviceLibraryProbe() {
    if (mHandle != nullptr) dlclose(mHandle);
  }
  DeviceLibraryProbe(const DeviceLibraryProbe&) = delete;
  DeviceLibraryProbe& operator=(const DeviceLibraryProbe&) = delete;

  bool Loaded() const { return mHandle != nullptr; }

  template <typename Function>
  Function Get(const char* name) const {
    return reinterpret_cast<Function>(mHandle != nullptr ? dlsym(mHandle, name) : nullptr);
  }
  int Count(const char* name) const { return Get<KtDevSimCountFunction>(name)(); }
  int DestroyedSerial(int n) const {
    return Get<KtDevSimDestroyedSerialFunction>("KtDevSimDestroyedSerial")(n);
  }
  int SetOpenResult(int device, int result) const {
    return Get<KtDevSimSetResultFunction>("KtDevSimSetOpenResult")(device, result);
  }
  int SetCloseResult(int device, int result) const {
    return Get<KtDevSimSetResultFunction>("KtDevSimSetCloseResult")(device, result);
  }
  int SetHandlesWait(int device, bool on) const {
    return Get<KtDevSimSetResultFunction>("KtDevSimSetHandlesWait")(device, on ? 1 : 0);
  }
  int FramesDropped(int device) const {
    return Get<KtDevSimFramesDroppedFunction>("KtDevSimFramesDropped")(device);
  }
  int Plug() const { return Get<KtDevSimPlugFunction>("KtDevSimPlug")(); }
  int Unplug(int device) const { return Get<KtDevSimUnplugFunction>("KtDevSimUnplug")(device); }

 private:
  void* mHandle;
};

#endif
