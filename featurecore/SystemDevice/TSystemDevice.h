// The device behind the system handle: the library-wide features.
#ifndef KTCORE_SYSTEMDEVICE_TSYSTEMDEVICE_H
#define KTCORE_SYSTEMDEVICE_TSYSTEMDEVICE_H

#include "SystemDevice/SystemFeatures.h"

#include <functional>

class KTCORE_API TSystemDevice : public TKTDevice {
 public:
  // deviceCount answers the number of devices in the list when asked.
  explicit TSystemDevice(std::function<int()> deviceCount);
  ~TSystemDevice() override;
  TSystemDevice(const TSystemDevice&) = delete;
  TSystemDevice& operator=(const TSystemDevice&) = delete;

  int Open() override { return 0; }
  int Close() override { return 0; }
  // Names match exactly; the old spaced names still match, with a warning
  // at every lookup.
  TIntegerFeature* GetIntegerFeature(const wchar_t* name) override;
  TFloatFeature* GetFloatFeature(const wchar_t*) override { return nullptr; }
  TEnumeratedFeature* GetEnumeratedFeature(const wchar_t* name) override;
  TBooleanFeature* GetBooleanFeature(const wchar_t* name) override;
  TCommandFeature* GetCommandFeature(const wchar_t*) override { return nullptr; }
  TStringFeature* GetStringFeature(const wchar_t* name) override;
  TKTFeature* GetFeature(const wchar_t* name) override;
  TDataSource* GetDataSource() override { return nullptr; }

 private:
  TSDLibraryVersion* mpVersion;
  TSDDeviceCount* mpDeviceCount;
  TSDDebugFunctionLevelSelector* mpFunctionLevelSelector;
  TSDDebugFunctionLevelEnable* mpFunctionLevelEnable;
  TSDDebugLevelSelector* mpDebugLevelSelector;
  TSDDebugLevelEnable* mpDebugLevelEnable;
};

#endif
