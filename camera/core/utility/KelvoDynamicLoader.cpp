/*
 * Wraps dlopen and dlsym in two independent loaders that share the UsableDirectory check. Each
 * tries the given directory first and then, unless directoryOnly is set, the system's search by
 * name. Open stores the handle that GetFunction uses, and repeated Open or Close calls do nothing
 * more. Neither destructor unloads, so Close must be called before destruction if the library is
 * to go.
 */
#include "KelvoDynamicLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace KelvoUtility {

namespace {

// Only absolute directories are searched; the trailing '/' is added here.
std::string UsableDirectory(const char* directory) {
  // "/opt/lib" becomes "/opt/lib/", while null, "" and "lib" give an empty string, which the
  // constructors treat as no directory.
  if (directory == nullptr || directory[0] != '/') return std::string();
  std::string result = directory;
  if (result.back() != '/') result += '/';
  return result;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

const char* const TKelvoDynamicLoader::NO_ERROR_MSG = "No Error";

TKelvoDynamicLoader::TKelvoDynamicLoader(TKelvoFilePath library, TKelvoFilePath* directory, bool directoryOnly)
    : mLibrary(new TKelvoFilePath(library)), mHandle(nullptr), mDirectory(nullptr), mDirectoryOnly(directoryOnly) {
  std::string usable = UsableDirectory(directory != nullptr ? directory->GetForwardSlashPath() : nullptr);
  if (!usable.empty()) mDirectory = new TKelvoFilePath(usable.c_str());
  std::strcpy(mErrorMessage, NO_ERROR_MSG);
}

TKelvoDynamicLoader::~TKelvoDynamicLoader() {
  delete mLibrary;
  delete mDirectory;
}

int TKelvoDynamicLoader::Open() {
  if (mHandle != nullptr) return 0;
  // The system loader answers an empty name with the process itself: that is
  // no library, so it must not count as loaded.
  if (mLibrary->GetForwardSlashPath()[0] == '\0') {
    std::strcpy(mErrorMessage, "No library name");
    return 2;
  }
  std::string target;
  if (mDirectory != nullptr) {
    std::string fullPath = std::string(mDirectory->GetForwardSlashPath()) + mLibrary->GetForwardSlashPath();
    // A file that is present but fails to load ends in error 2; the system's search is tried only
    // when the file is absent.
    if (FileExists(fullPath)) target = fullPath;
  }
  if (target.empty()) {
    // The error message is left as it was in this case.
    if (mDirectoryOnly) return 1;
    target = mLibrary->GetForwardSlashPath();
  }
  // Lazy binding resolves functions at their first call, so a missing one may show up only after
  // Open has succeeded.
  mHandle = dlopen(target.c_str(), RTLD_LAZY);
  if (mHandle == nullptr) {
    const char* error = dlerror();
    std::strncpy(mErrorMessage, error != nullptr ? error : "load failed", 255);
    // strncpy writes no terminator when the text fills its 255 bytes.
    mErrorMessage[255] = '\0';
    return 2;
  }
  std::strcpy(mErrorMessage, NO_ERROR_MSG);
  return 0;
}

int TKelvoDynamicLoader::Close() {
  if (mHandle != nullptr) {
    dlclose(mHandle);
    // Clearing the handle lets Open load again. Pointers obtained from GetFunction must not be
    // used after Close.
    mHandle = nullptr;
  }
  return 0;
}

void* TKelvoDynamicLoader::GetFunction(const char* name) {
  if (name == nullptr) return nullptr;
  return dlsym(mHandle != nullptr ? mHandle : RTLD_DEFAULT, name);
}

void* TKelvoDynamicLoader::GetFunction(const wchar_t* name) {
  if (name == nullptr) return nullptr;
  std::string narrow;
  // Keeps the low byte of each character, which is enough for ASCII symbol names.
  for (const wchar_t* c = name; *c != L'\0'; ++c) narrow += static_cast<char>(*c & 0xFF);
  return GetFunction(narrow.c_str());
}

}  // namespace KelvoUtility

TLinuxDllLoader::TLinuxDllLoader(const char* name, const char* directory, bool directoryOnly)
    : mName(), mHandle(nullptr), mDirectory(), mDirectoryOnly(directoryOnly) {
  // A name that does not fit is left empty (Open then fails) rather than cut
  // into the name of some other library.
  if (name != nullptr && std::strlen(name) < sizeof mName) std::snprintf(mName, sizeof mName, "%s", name);
  std::string usable = KelvoUtility::UsableDirectory(directory);
  // A directory that needs more than 255 characters, slash included, is left empty and counts as
  // none.
  if (usable.size() < sizeof mDirectory) std::snprintf(mDirectory, sizeof mDirectory, "%s", usable.c_str());
}

TLinuxDllLoader::~TLinuxDllLoader() = default;

int TLinuxDllLoader::Open() {
  if (mHandle != nullptr) return 0;
  if (mName[0] == '\0') return 2;
  if (mDirectory[0] != '\0') {
    std::string fullPath = std::string(mDirectory) + mName;
    mHandle = dlopen(fullPath.c_str(), RTLD_LAZY);
    // Unlike TKelvoDynamicLoader, this falls back to the search whenever the first load fails,
    // even if the file exists.
    if (mHandle == nullptr && !mDirectoryOnly) mHandle = dlopen(mName, RTLD_LAZY);
  } else if (!mDirectoryOnly) {
    mHandle = dlopen(mName, RTLD_LAZY);
  }
  return mHandle != nullptr ? 0 : 2;
}

int TLinuxDllLoader::Close() {
  if (mHandle != nullptr) {
    dlclose(mHandle);
    mHandle = nullptr;
  }
  return 0;
}

void* TLinuxDllLoader::GetFunction(const char* name) {
  // Without a library the answer is null; the process's global symbols are not searched here.
  if (mHandle == nullptr || name == nullptr) return nullptr;
  return dlsym(mHandle, name);
}

TDllLoader* TOSDllHandler::CreateDllLoader(char* name, char* directory, bool directoryOnly) {
  return new TLinuxDllLoader(name, directory, directoryOnly);
}
