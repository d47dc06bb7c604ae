/*
 * Turns a library name into a DeviceSourceRecord. Create lower-cases the name, has GetLoader load
 * the library and asks it for a device source; when that is null, it wraps the same loader in a
 * TGetDestroyAPIDeviceSource. The record then holds loader and source together.
 */
#include "DeviceSources/TDeviceFactory.h"

#include "DeviceSources/TDeviceLoader.h"
#include "DeviceSources/TGetDestroyAPIDeviceSource.h"

#include <cctype>
#include <climits>
#include <cwctype>
#include <memory>

const DeviceLibraryEntry DEVICE_LIBRARIES[10] = {
    {"halvik", INT_MAX}, {"morbel", INT_MAX}, {"quenza", 1},       {"duvrel", 1},
    {"pirant", 1},       {"lusket", INT_MAX}, {"fennor", INT_MAX}, {"vontel", INT_MAX},
    {"gravik", INT_MAX}, {"noctra", 2},
};

std::string LowerCase(std::string text) {
  for (char& c : text) {
    // tolower is undefined for a negative value other than EOF, so the char goes through unsigned
    // char first.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

std::wstring LowerCase(std::wstring text) {
  // Like tolower on each character: the 8-bit range is mapped, the rest kept.
  for (wchar_t& c : text) {
    if (c >= 0 && c <= 0xFF) {
      c = static_cast<wchar_t>(std::tolower(static_cast<int>(c)));
    }
  }
  return text;
}

IDeviceFactory* TDeviceFactory::GetLoader(const std::string& name) {
  return new TDeviceLoader(name.c_str());
}

DeviceSourceRecord* TDeviceFactory::Create(std::string name, int maximum) {
  name = LowerCase(name);
  // Nothing is left behind, the library loaded included, when a step throws.
  std::unique_ptr<IDeviceFactory> loader(GetLoader(name));
  DeviceSource* source = loader->GetDeviceSource();
  // Declared after the loader, so that a throw destroys the adapter before the loader it points
  // to.
  std::unique_ptr<DeviceSource> adapter;
  if (source == nullptr) {
    adapter.reset(new TGetDestroyAPIDeviceSource(loader.get(), maximum));
    source = adapter.get();
  }
  auto* record = new DeviceSourceRecord{source, loader.get(),
                                        std::wstring(name.begin(), name.end()), adapter != nullptr};
  loader.release();
  adapter.release();
  return record;
}
