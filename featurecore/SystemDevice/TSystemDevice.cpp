#include "SystemDevice/TSystemDevice.h"

#include "core/KTCoreLog.h"

#include <cwchar>

namespace {

const char* const SPACED_NAME_WARNING =
    "Warning :Deprecated feature name, new feature naming conventions does not contain spaces\n";
const char* const VERSION_NAME_WARNING =
    "Warning :Deprecated feature name Library Version. New name: SoftwareVersion\n";

// The feature when the name is its own, or its old name (with a warning).
template <typename Feature>
Feature* Match(const wchar_t* name, const wchar_t* current, const wchar_t* old, Feature* feature,
               const char* warning) {
  if (name == nullptr) {
    return nullptr;
  }
  if (std::wcscmp(name, current) == 0) {
    return feature;
  }
  if (std::wcscmp(name, old) == 0) {
    KT_LIB_LOG(DFL_Device, DL_Error, "%s", warning);
    return feature;
  }
  return nullptr;
}

}  // namespace

TSystemDevice::TSystemDevice(std::function<int()> deviceCount)
    : mpVersion(nullptr),
      mpDeviceCount(nullptr),
      mpFunctionLevelSelector(nullptr),
      mpFunctionLevelEnable(nullptr),
      mpDebugLevelSelector(nullptr),
      mpDebugLevelEnable(nullptr) {
  mpVersion = new TSDLibraryVersion();
  mpDeviceCount = new TSDDeviceCount(deviceCount);
  mpFunctionLevelSelector = new TSDDebugFunctionLevelSelector();
  mpFunctionLevelEnable = new TSDDebugFunctionLevelEnable(mpFunctionLevelSelector);
  mpDebugLevelSelector = new TSDDebugLevelSelector();
  mpDebugLevelEnable = new TSDDebugLevelEnable(mpDebugLevelSelector);
}

TSystemDevice::~TSystemDevice() {
  delete mpVersion;
  delete mpDeviceCount;
  delete mpFunctionLevelEnable;
  delete mpFunctionLevelSelector;
  delete mpDebugLevelEnable;
  delete mpDebugLevelSelector;
}

TIntegerFeature* TSystemDevice::GetIntegerFeature(const wchar_t* name) {
  return Match<TIntegerFeature>(name, L"DeviceCount", L"Device Count", mpDeviceCount,
                                SPACED_NAME_WARNING);
}

TEnumeratedFeature* TSystemDevice::GetEnumeratedFeature(const wchar_t* name) {
  if (TEnumeratedFeature* feature =
          Match<TEnumeratedFeature>(name, L"DebugModule", L"Debug Module",
                                    mpFunctionLevelSelector, SPACED_NAME_WARNING)) {
    return feature;
  }
  return Match<TEnumeratedFeature>(name, L"DebugLevel", L"Debug Level", mpDebugLevelSelector,
                                   SPACED_NAME_WARNING);
}

TBooleanFeature* TSystemDevice::GetBooleanFeature(const wchar_t* name) {
  if (TBooleanFeature* feature =
          Match<TBooleanFeature>(name, L"DebugModuleEnable", L"Debug Module Enable",
                                 mpFunctionLevelEnable, SPACED_NAME_WARNING)) {
    return feature;
  }
  return Match<TBooleanFeature>(name, L"DebugLevelEnable", L"Debug Level Enable",
                                mpDebugLevelEnable, SPACED_NAME_WARNING);
}

TStringFeature* TSystemDevice::GetStringFeature(const wchar_t* name) {
  return Match<TStringFeature>(name, L"SoftwareVersion", L"Library Version", mpVersion,
                               VERSION_NAME_WARNING);
}

TKTFeature* TSystemDevice::GetFeature(const wchar_t* name) {
  if (TKTFeature* feature = GetBooleanFeature(name)) return feature;
  if (TKTFeature* feature = GetIntegerFeature(name)) return feature;
  if (TKTFeature* feature = GetFloatFeature(name)) return feature;
  if (TKTFeature* feature = GetEnumeratedFeature(name)) return feature;
  if (TKTFeature* feature = GetCommandFeature(name)) return feature;
  return GetStringFeature(name);
}
