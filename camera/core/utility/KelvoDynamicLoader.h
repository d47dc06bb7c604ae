// Loads a shared library and looks up its symbols.
//
// A library is loaded from an explicit absolute directory or by name through
// the system's search. A relative directory (such as the working directory)
// is never searched: a library planted there must not become code in the
// process.
#ifndef KELVO_CORE_KELVODYNAMICLOADER_H
#define KELVO_CORE_KELVODYNAMICLOADER_H

#include <cwchar>

#include "KelvoFilePath.h"

namespace KelvoUtility {

class TKelvoDynamicLoader {
 public:
  static const char* const NO_ERROR_MSG;

  // The directory (absolute, or null for none) gets a trailing '/'. With
  // directoryOnly the library is never loaded by the system's search.
  TKelvoDynamicLoader(TKelvoFilePath library, TKelvoFilePath* directory, bool directoryOnly);
  // Does not unload: owners call Close first.
  ~TKelvoDynamicLoader();
  TKelvoDynamicLoader(const TKelvoDynamicLoader&) = delete;
  TKelvoDynamicLoader& operator=(const TKelvoDynamicLoader&) = delete;

  // 0 loaded (or already loaded), 1 not in the directory (directory-only
  // loaders), 2 load error (the message says why).
  int Open();
  int Close();
  // With no library loaded the process's global symbols are searched.
  void* GetFunction(const char* name);
  void* GetFunction(const wchar_t* name);
  const char* GetErrorMessage() const { return mErrorMessage; }

 private:
  TKelvoFilePath* mLibrary;
  void* mHandle;
  TKelvoFilePath* mDirectory;  // null when no usable directory was given
  bool mDirectoryOnly;
  char mErrorMessage[257];
};

}  // namespace KelvoUtility

// Loader family with fixed-size name buffers.
class TDllLoader {
 public:
  virtual ~TDllLoader() = default;
  virtual int Open() = 0;
  virtual int Close() = 0;
  virtual void* GetFunction(const char* name) = 0;
};

class TLinuxDllLoader : public TDllLoader {
 public:
  TLinuxDllLoader(const char* name, const char* directory, bool directoryOnly);
  ~TLinuxDllLoader() override;
  int Open() override;
  int Close() override;
  void* GetFunction(const char* name) override;

 private:
  char mName[256];
  void* mHandle;
  char mDirectory[256];  // empty unless an absolute directory was given
  bool mDirectoryOnly;
};

class TOSDllHandler {
 public:
  // A new loader owned by the caller.
  static TDllLoader* CreateDllLoader(char* name, char* directory, bool directoryOnly);
};

#endif
