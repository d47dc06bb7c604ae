/*
 * Opens a shared library in the constructor, keeps the outcome in mbLoaded and closes it in the
 * destructor. The three device calls each resolve their entry point through LookUp and cast it to
 * the matching function type; a missing one yields null, or makes DestroyDevice do nothing. A
 * failed open is logged, not thrown.
 */
#include "DeviceSources/TDeviceLoader.h"

#include "core/KTCoreDebugOutput.h"
#include "core/LibraryFileName.h"
#include "KelvoDynamicLoader.h"

namespace {

using GetDeviceFunction = TKTDevice* (*)();
using DestroyDeviceFunction = void (*)(TKTDevice*);
using GetDeviceSourceFunction = DeviceSource* (*)();

}  // namespace

void TDeviceLoader::createLibName(const char* name, char* buffer) {
  KTCore::BuildLibraryFileName("libktdev", name, buffer);
}

TDeviceLoader::TDeviceLoader(const char* name) : mpLoader(nullptr), mbLoaded(false) {
  char fileName[KTCore::LIBRARY_FILE_NAME_SIZE];
  createLibName(name, fileName);
  // No directory of our own: device libraries come from the system's search.
  mpLoader = new KelvoUtility::TKelvoDynamicLoader(KelvoUtility::TKelvoFilePath(fileName), nullptr,
                                                   false);
  mbLoaded = mpLoader->Open() == 0;
  if (!mbLoaded) {
    KTCore::DebugOutputLine(__FILE__, __LINE__, __func__, 0, 2, mpLoader->GetErrorMessage());
  }
}

TDeviceLoader::~TDeviceLoader() {
  // mpLoader exists even when Open failed, so it is deleted either way, while Close pairs only
  // with a successful Open.
  if (mbLoaded) {
    mpLoader->Close();
  }
  delete mpLoader;
}

void* TDeviceLoader::LookUp(const char* entryPoint) {
  // An unloaded loader would search the whole process instead.
  return mbLoaded ? mpLoader->GetFunction(entryPoint) : nullptr;
}

TKTDevice* TDeviceLoader::GetDevice() {
  auto function = reinterpret_cast<GetDeviceFunction>(LookUp("GetDevice"));
  return function != nullptr ? function() : nullptr;
}

void TDeviceLoader::DestroyDevice(TKTDevice* device) {
  auto function = reinterpret_cast<DestroyDeviceFunction>(LookUp("DestroyDevice"));
  if (function != nullptr) {
    function(device);
  }
}

DeviceSource* TDeviceLoader::GetDeviceSource() {
  auto function = reinterpret_cast<GetDeviceSourceFunction>(LookUp("GetDeviceSource"));
  // Null here, from a missing entry point or from the library itself, makes TDeviceFactory::Create
  // fall back on the GetDevice/DestroyDevice pair.
  return function != nullptr ? function() : nullptr;
}
