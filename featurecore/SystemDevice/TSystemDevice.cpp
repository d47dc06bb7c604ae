/*
 * Builds the six system features once, owns them until destruction, and finds them by name. Each
 * typed getter passes a small table of current name, old name and feature to one shared matcher,
 * and GetFeature tries the typed getters in turn. The pointers handed out stay the device's
 * property and die with it.
 */
#include "SystemDevice/TSystemDevice.h"

#include "core/KTCoreLog.h"

#include <cwchar>
#include <initializer_list>

namespace {

const char* const SPACED_NAME_WARNING =
    "Warning :Deprecated feature name, new feature naming conventions does not contain spaces\n";
const char* const VERSION_NAME_WARNING =
    "Warning :Deprecated feature name Library Version. New name: SoftwareVersion\n";

// One row of a lookup table. Feature is the base type, so rows of one table can hold different
// derived features.
template <typename Feature>
struct TNamed {
  const wchar_t* current;
  const wchar_t* old;  // the spaced name of earlier releases
  Feature* feature;
};

// The feature whose name, or old name (with a warning), this is.
template <typename Feature>
Feature* Match(const wchar_t* name, std::initializer_list<TNamed<Feature>> features,
               const char* warning = SPACED_NAME_WARNING) {
  if (name == nullptr) {
    return nullptr;
  }
  // Within a row the current name is tried first, so it never warns. L"DebugLevel" returns the
  // selector silently, while L"Debug Level" returns the same selector after logging the warning.
  for (const TNamed<Feature>& named : features) {
    if (std::wcscmp(name, named.current) == 0) {
      return named.feature;
    }
    if (std::wcscmp(name, named.old) == 0) {
      // The warning goes in as an argument, so it is never read as a format.
      KT_LIB_LOG(DFL_Device, DL_Error, "%s", warning);
      return named.feature;
    }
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
  // Each selector must exist before its enable feature, which copies the pointer in its
  // constructor.
  mpFunctionLevelSelector = new TSDDebugFunctionLevelSelector();
  mpFunctionLevelEnable = new TSDDebugFunctionLevelEnable(mpFunctionLevelSelector);
  mpDebugLevelSelector = new TSDDebugLevelSelector();
  mpDebugLevelEnable = new TSDDebugLevelEnable(mpDebugLevelSelector);
}

TSystemDevice::~TSystemDevice() {
  delete mpVersion;
  delete mpDeviceCount;
  // The enable features go before the selectors they point to, so neither ever holds a pointer to
  // a deleted selector.
  delete mpFunctionLevelEnable;
  delete mpFunctionLevelSelector;
  delete mpDebugLevelEnable;
  delete mpDebugLevelSelector;
}

TIntegerFeature* TSystemDevice::GetIntegerFeature(const wchar_t* name) {
  // The type is spelled out because the table holds a derived pointer, which has to convert to the
  // base pointer the getter returns.
  return Match<TIntegerFeature>(name, {{L"DeviceCount", L"Device Count", mpDeviceCount}});
}

TEnumeratedFeature* TSystemDevice::GetEnumeratedFeature(const wchar_t* name) {
  return Match<TEnumeratedFeature>(
      name, {{L"DebugModule", L"Debug Module", mpFunctionLevelSelector},
             {L"DebugLevel", L"Debug Level", mpDebugLevelSelector}});
}

TBooleanFeature* TSystemDevice::GetBooleanFeature(const wchar_t* name) {
  return Match<TBooleanFeature>(
      name, {{L"DebugModuleEnable", L"Debug Module Enable", mpFunctionLevelEnable},
             {L"DebugLevelEnable", L"Debug Level Enable", mpDebugLevelEnable}});
}

TStringFeature* TSystemDevice::GetStringFeature(const wchar_t* name) {
  return Match<TStringFeature>(name, {{L"SoftwareVersion", L"Library Version", mpVersion}},
                               VERSION_NAME_WARNING);
}

// No name appears in two tables, so the order does not change the result. An old name matches in
// one getter and so warns once; an unknown or null name falls through to null.
TKTFeature* TSystemDevice::GetFeature(const wchar_t* name) {
  if (TKTFeature* feature = GetBooleanFeature(name)) return feature;
  if (TKTFeature* feature = GetIntegerFeature(name)) return feature;
  if (TKTFeature* feature = GetFloatFeature(name)) return feature;
  if (TKTFeature* feature = GetEnumeratedFeature(name)) return feature;
  if (TKTFeature* feature = GetCommandFeature(name)) return feature;
  return GetStringFeature(name);
}
