// The KMF reader library loaded at run time, for test programs that link the
// camera library's archives: the reader's load and unload functions share
// their names with the camera library's, so the two cannot be linked into
// one program. KTKMFIO_LIBRARY names the built library.
#ifndef KELVO_API_TESTS_KMFREADERLIBRARY_H
#define KELVO_API_TESTS_KMFREADERLIBRARY_H

#include <dlfcn.h>

#include "ktkmfio.h"

#define KELVO_KMF_READER_CALLS(X) \
  X(ReadFromFile) X(GetNumberFrames) X(GetFrameSize) X(IsDataSourcePresent) X(GetAllFrames) X(CloseFile)

class TKmfReaderLibrary {
 public:
  TKmfReaderLibrary() : handle(dlopen(KTKMFIO_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
#define KELVO_KMF_READER_FIND(name) \
  name = handle == nullptr ? nullptr : reinterpret_cast<decltype(&KTKMF_##name)>(dlsym(handle, "KTKMF_" #name));
    KELVO_KMF_READER_CALLS(KELVO_KMF_READER_FIND)
#undef KELVO_KMF_READER_FIND
  }
  ~TKmfReaderLibrary() {
    if (handle != nullptr) dlclose(handle);
  }
  TKmfReaderLibrary(const TKmfReaderLibrary&) = delete;
  TKmfReaderLibrary& operator=(const TKmfReaderLibrary&) = delete;

  // Whether the library and every call were found.
  bool Loaded() const {
    bool all = handle != nullptr;
#define KELVO_KMF_READER_FOUND(name) all = all && name != nullptr;
    KELVO_KMF_READER_CALLS(KELVO_KMF_READER_FOUND)
#undef KELVO_KMF_READER_FOUND
    return all;
  }

  void* handle;
#define KELVO_KMF_READER_MEMBER(name) decltype(&KTKMF_##name) name = nullptr;
  KELVO_KMF_READER_CALLS(KELVO_KMF_READER_MEMBER)
#undef KELVO_KMF_READER_MEMBER
};

#endif
