// Lifetime of the core, the device sources, opening and closing devices, and
// the resolution of handles to devices.
#include "ktcore.h"

#include "DeviceSources/TDeviceFactory.h"
#include "Library/AllDevices.h"
#include "Library/CallbackRegistry.h"
#include "Library/KTCallFrame.h"
#include "SystemDevice/TSystemDevice.h"
#include "core/KTCoreLog.h"

#include <algorithm>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

// Handles are never reused, not even across a finalise and a new initialise.
int gblHandleIndex = 101;
// Initialise calls not yet matched by a finalise. The step from 0 to 1 loads the device libraries,
// and the step back from 1 unloads them.
int gblInitialiseCount = 0;
// Exists from the end of Initialise until Finalise and is null outside that time, which
// GetSystemDevice passes on to its callers.
TSystemDevice* gblSystemDevice = nullptr;

std::mutex& HandleLock() {
  static std::mutex lock;
  return lock;
}

// A library reports only the device; the listener adds the record of the library it belongs to, so
// that the device list can later count or remove devices by source.
class LibrarySpecificDeviceListener : public DeviceListener {
 public:
  explicit LibrarySpecificDeviceListener(DeviceSourceRecord* record) : mpRecord(record) {}
  void NewDevice(TKTDevice* device) override { Devices.NewDevice(device, mpRecord); }
  void DeviceRemoved(TKTDevice* device) override { Devices.DeviceRemoved(device); }

 private:
  // Not owned: the NamedDeviceSource around this listener holds the record.
  DeviceSourceRecord* mpRecord;
};

// The listener's address is handed to the library: entries never move.
struct NamedDeviceSource {
  explicit NamedDeviceSource(DeviceSourceRecord* source) : record(source), listener(source) {}
  std::unique_ptr<DeviceSourceRecord> record;
  LibrarySpecificDeviceListener listener;
};

// A list does not relocate its elements, which the registered listener addresses depend on.
std::list<NamedDeviceSource> DeviceSources;

// Both parameters are plain character pointers, so swapped arguments would compile: the message
// comes first, the library second.
void LogException(const char* what, const char* library) {
  KT_LIB_LOG(DFL_SDK, DL_Error, "Device library %s: %s\n", library, what);
}

// Disconnects the source (its devices are reported removed while the library
// is still loaded), then frees the source, unloads the library and frees the
// record.
void TearDown(NamedDeviceSource& named) {
  DeviceSourceRecord* record = named.record.get();
  // Copied because the log lines need narrow text. Each character is narrowed on its own, which
  // suits plain ASCII names.
  const std::string name(record->name.begin(), record->name.end());
  try {
    // A failure is only logged, so the remaining steps still run and the other libraries are torn
    // down as well.
    record->source->Disconnect(&named.listener);
  } catch (const std::exception& error) {
    LogException(error.what(), name.c_str());
  } catch (...) {
    LogException("unknown exception", name.c_str());
  }
  // Nothing may keep pointing into a library that is being unloaded.
  if (int left = Devices.RemoveSource(record)) {
    KT_LIB_LOG(DFL_SDK, DL_Error, "Device library %s left %d devices behind\n", name.c_str(), left);
  }
  // The source goes before the loader, because its destructor may be code inside the library that
  // the loader unloads. A source that is not owned is left to its owner.
  if (record->owned) {
    delete record->source;
  }
  delete record->loader;
  // Last, since the source and loader pointers were read from this record.
  named.record.reset();
}

void Initialise() {
  TDeviceFactory factory;
  for (const DeviceLibraryEntry& library : DEVICE_LIBRARIES) {
    // A library that cannot be created is logged and skipped, and the others still load.
    try {
      DeviceSources.emplace_back(factory.Create(library.name, library.maximumDevices));
    } catch (const std::exception& error) {
      LogException(error.what(), library.name);
    }
  }
  for (NamedDeviceSource& named : DeviceSources) {
    const std::string name(named.record->name.begin(), named.record->name.end());
    try {
      // Registering comes after the loop that creates the sources, because a library may report
      // devices through the listener at once. A source whose registration fails stays in the list,
      // so Finalise disconnects it too.
      named.record->source->Register(&named.listener);
    } catch (const std::exception& error) {
      LogException(error.what(), name.c_str());
    } catch (...) {
      LogException("unknown exception", name.c_str());
    }
  }
  // The system device gets a function, not a number, so it sees the count at the time it asks.
  gblSystemDevice = new TSystemDevice([]() { return Devices.Count(); });
  KT_LIB_LOG(DFL_SDK, DL_Error, "Number of Devices Found: %i\n", Devices.Count());
  PrintDeviceCount(Devices.CountOf(L"halvik"), "halviks");
  PrintDeviceCount(Devices.CountOf(L"noctra"), "noctras");
  TKelvoLibDebugOutput::Open();
}

void Finalise() {
  for (NamedDeviceSource& named : DeviceSources) {
    TearDown(named);
  }
  // The records are already freed; this drops the listeners, which outlive the disconnecting of
  // all libraries.
  DeviceSources.clear();
  delete gblSystemDevice;
  gblSystemDevice = nullptr;
}

// Opens the entry, or opens it once more; called with the list lock held so
// the device cannot be removed under the call.
int OpenEntry(TDeviceListItem& entry, int* handle) {
  if (Devices.IsNotFound(entry)) {
    return KT_ERR_DEVICENOTFOUND;
  }
  // An open device has one handle shared by all who open it, and each further open needs its own
  // KT_Close.
  if (entry.handle != -1) {
    // At 65535 one more open would wrap the count to 0, which KT_Close takes for a device that is
    // not open.
    if (entry.openCount == std::numeric_limits<uint16_t>::max()) {
      return KT_ERR_CONNECTION;
    }
    *handle = entry.handle;
    ++entry.openCount;
    return KT_SUCCESS;
  }
  int opened = entry.device->Open();
  if (opened != 0) {
    *handle = -1;
    return opened == 4 ? KT_ERR_DEVICEINUSE : KT_ERR_CONNECTION;
  }
  // Drawn only after the device has opened, so a failed open uses up no handle.
  getUniqueHandle(*handle);
  Devices.SetHandle(entry, *handle);
  ++entry.openCount;
  return KT_SUCCESS;
}

// The value of the first "key:" in the normalised description, up to the
// next ",".
std::wstring ValueOf(const std::wstring& description, const std::wstring& key) {
  // With "library:halvik,index:2" and key "library", at is 0, start is 8 and end is 14, giving
  // "halvik". For "index" no comma follows, so the rest, "2", is taken. A missing key gives an
  // empty string.
  size_t at = description.find(key + L":");
  if (at == std::wstring::npos) {
    return std::wstring();
  }
  size_t start = at + key.size() + 1;
  size_t end = description.find(L',', start);
  return description.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

}  // namespace

void getUniqueHandle(int& handle) {
  std::lock_guard<std::mutex> hold(HandleLock());
  // Incremented before use, so the first handle given out is 102. The lock keeps two threads from
  // drawing the same number.
  handle = ++gblHandleIndex;
}

void PrintDeviceCount(unsigned long count, const char* name) {
  if (count != 0) {
    KT_LIB_LOG(DFL_SDK, DL_Error, "Number of %s found %i\n", KelvoUtility::EmptyIfNull(name),
               static_cast<int>(count));
  }
}

TKTDevice* GetSystemDevice(const std::wstring& feature) {
  // A feature written as "Halvik/Name" goes to the system device of the library "halvik". The
  // prefix is lowered, so record names must be lower case to match. Without a slash, or with an
  // unknown prefix, the core's own system device answers.
  size_t slash = feature.find(L'/');
  if (slash != std::wstring::npos) {
    const std::wstring library = LowerCase(feature.substr(0, slash));
    for (NamedDeviceSource& named : DeviceSources) {
      if (named.record->name == library) {
        return named.record->source->GetSystemDevice();
      }
    }
  }
  return gblSystemDevice;
}

TKTDevice* HandleToDevice(int handle, const std::wstring& feature) {
  if (handle == KT_SYSTEM_HANDLE) {
    return GetSystemDevice(feature);
  }
  if (handle == KT_NO_HANDLE) {
    return nullptr;
  }
  // The lock covers the lookup only. The returned pointer does not hold the device, which is why
  // the feature calls use TPinnedDevice.
  KelvoUtility::TAutoKelvoCriticalSection hold(Devices.Lock());
  TDeviceListItem* entry = Devices.FindHandle(handle);
  return entry != nullptr ? entry->device : nullptr;
}

extern "C" {

KTCORE_API int KT_InitialiseLibrary() {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: NONE\n");
  int result = KTCore::GuardedCall("KT_InitialiseLibrary", KT_ERR_NOMEMORY, []() {
    if (++gblInitialiseCount == 1) {
      Initialise();
    }
    return KT_SUCCESS;
  });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}

KTCORE_API int KT_FinaliseLibrary() {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: NONE\n");
  int result = KTCore::GuardedCall("KT_FinaliseLibrary", KT_ERR_NOMEMORY, []() {
    // After two initialise calls the first finalise only lowers the count; the second one unloads.
    if (gblInitialiseCount == 1) {
      // An open device keeps everything as it is; the caller closes it and
      // finalises again.
      try {
        Devices.ValidateNoOpenConnections();
      } catch (const TKTCoreException&) {
        return KT_ERR_DEVICES_STILL_OPEN;
      }
      Finalise();
    }
    if (gblInitialiseCount > 0) {
      --gblInitialiseCount;
    } else {
      KT_LIB_LOG(DFL_SDK, DL_Params, "Unbalanced finalise call\n");
    }
    return KT_SUCCESS;
  });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  // Closed after the RetCode line so that this line is still written.
  if (gblInitialiseCount == 0) {
    TKelvoLibDebugOutput::Close();
  }
  return result;
}

KTCORE_API int KT_Open(int deviceIndex, int* handle) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Device Index[ %d ], Handle[ %d ]\n", deviceIndex,
             handle != nullptr ? *handle : 0);
  int result = KTCore::GuardedCall("KT_Open", KT_ERR_CONNECTION, [&]() {
    if (handle == nullptr) return KT_ERR_NULL_HANDLE;
    *handle = KT_NO_HANDLE;
    // The system device has no open count, and KT_Close accepts its handle without doing anything.
    if (deviceIndex == -1) {
      *handle = KT_SYSTEM_HANDLE;
      return KT_SUCCESS;
    }
    // Held from the count check through OpenEntry, so the index still means the same device when
    // it is opened.
    KelvoUtility::TAutoKelvoCriticalSection hold(Devices.Lock());
    if (deviceIndex >= Devices.Count()) return KT_ERR_OUT_OF_RANGE;
    return OpenEntry(Devices.Find(std::wstring(), deviceIndex), handle);
  });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Handle[ %d ]\n", result,
             handle != nullptr ? *handle : 0);
  return result;
}

KTCORE_API int KT_OpenDevice(const wchar_t* device, int* handle) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Device [ %ls ], Handle[ %d ]\n",
             device != nullptr ? device : L"", handle != nullptr ? *handle : 0);
  int result = KTCore::GuardedCall("KT_OpenDevice", KT_ERR_CONNECTION, [&]() {
    if (handle == nullptr) return KT_ERR_NULL_HANDLE;
    *handle = KT_NO_HANDLE;
    KelvoUtility::TAutoKelvoCriticalSection hold(Devices.Lock());
    if (Devices.Count() == 0) return KT_ERR_DEVICENOTFOUND;
    // Case and spaces do not matter: "Library: Halvik, Index: 2" becomes "library:halvik,index:2",
    // the form ValueOf expects. A null description is treated as an empty one.
    std::wstring description = LowerCase(std::wstring(device != nullptr ? device : L""));
    description.erase(std::remove(description.begin(), description.end(), L' '),
                      description.end());
    int index = 0;
    try {
      // Without an index key ValueOf returns an empty string, std::stoi throws invalid_argument,
      // and position 0 is used.
      index = std::stoi(ValueOf(description, L"index"));
    } catch (const std::invalid_argument&) {
      index = 0;
    } catch (const std::out_of_range&) {
      // No list can hold a device at such a position.
      return KT_ERR_DEVICENOTFOUND;
    }
    return OpenEntry(Devices.Find(ValueOf(description, L"library"), index), handle);
  });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Handle[ %d ]\n", result,
             handle != nullptr ? *handle : 0);
  return result;
}

KTCORE_API int KT_Close(int handle) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ]\n", handle);
  int result = KTCore::GuardedCall("KT_Close", KT_ERR_CONNECTION, [&]() {
    if (handle == KT_SYSTEM_HANDLE) return KT_SUCCESS;
    {
      KelvoUtility::TAutoKelvoCriticalSection hold(Devices.Lock());
      TDeviceListItem* entry = Devices.FindHandle(handle);
      if (entry == nullptr || entry->openCount == 0) return KT_ERR_NOT_OPEN;
      // Only the last close goes on: a count of 3 becomes 2 here and the device stays open, with
      // its callbacks registered.
      if (entry->openCount > 1) {
        --entry->openCount;
        return KT_SUCCESS;
      }
    }
    // Not under the list lock: detaching waits for a running notification,
    // whose user callback may itself call in.
    KTCore::RemoveCallbacksOfHandle(handle, false);
    KelvoUtility::TAutoKelvoCriticalSection hold(Devices.Lock());
    // Looked up again because the lock was released in between and the earlier entry pointer may
    // no longer be valid.
    TDeviceListItem* entry = Devices.FindHandle(handle);
    if (entry == nullptr) return KT_ERR_NOT_OPEN;  // removed meanwhile
    entry->openCount = 0;
    // Calls already running on the device finish on it; no later one finds it.
    Devices.SetHandle(*entry, KT_NO_HANDLE);
    // Count and handle are already reset, so the handle is gone even if the device reports a
    // failure, and a second KT_Close returns KT_ERR_NOT_OPEN.
    return entry->device->Close() != 0 ? KT_ERR_CONNECTION : KT_SUCCESS;
  });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}

}  // extern "C"

// The order matters: the address is set, the read command runs, and only then is the value
// fetched. The first failing step ends the call with its code, and value is 0 if the address or
// the command failed.
int readRegister(int handle, int64_t address, int64_t& value) {
  value = 0;
  int result = KT_SetInt(handle, L"RegisterAddress", address);
  if (result != KT_SUCCESS) return result;
  result = KT_Command(handle, L"RegisterRead");
  if (result != KT_SUCCESS) return result;
  return KT_GetInt(handle, L"RegisterValue", &value);
}
