#include "KelvoFileMapView.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

namespace KelvoUtility {

template <typename T>
TKelvoCriticalSection& TKelvoFileMapView<T>::mSerialiseFlushCriticalSection() {
  static TKelvoCriticalSection section;
  return section;
}

template <typename T>
TKelvoFileMapView<T>::TKelvoFileMapView(TKelvoFileMap* map, long long offset, long long count,
                                        eKelvoFileMapViewAccess access, bool noFlushLock)
    : mFileMap(map),
      mOffset(offset),
      mCount(count),
      mAccess(access),
      mAddress(nullptr),
      mNoFlushLock(noFlushLock),
      mLastError(eNoError),
      mMapping(nullptr),
      mMappingLength(0) {}

template <typename T>
TKelvoFileMapView<T>::~TKelvoFileMapView() {
  Close();
}

template <typename T>
bool TKelvoFileMapView<T>::Open() {
  if (mAddress != nullptr) return SetError(eNoError);
  if (mFileMap == nullptr || mFileMap->GetFileDescriptor() == -1) return SetError(eNoFileMap);

  // Offsets and lengths come from callers: refuse anything that would not fit
  // the file or the address space instead of mapping past the file's end.
  constexpr long long kMax = std::numeric_limits<long long>::max() / static_cast<long long>(sizeof(T));
  if (mOffset < 0 || mCount <= 0 || mOffset > kMax || mCount > kMax) return SetError(eMapFailed);
  long long byteOffset = mOffset * static_cast<long long>(sizeof(T));
  long long byteLength = mCount * static_cast<long long>(sizeof(T));
  if (byteLength > std::numeric_limits<long long>::max() - byteOffset) return SetError(eMapFailed);
  if (byteOffset + byteLength > mFileMap->GetFileSize()) return SetError(eMapFailed);

  long long page = sysconf(_SC_PAGESIZE);
  long long start = byteOffset - byteOffset % page;
  long long length = byteOffset - start + byteLength;
  if (static_cast<unsigned long long>(length) > std::numeric_limits<size_t>::max()) return SetError(eMapFailed);

  int protection = PROT_READ | (mAccess == eReadWrite ? PROT_WRITE : 0);
  void* mapping = mmap(nullptr, static_cast<size_t>(length), protection, MAP_SHARED, mFileMap->GetFileDescriptor(),
                       static_cast<off_t>(start));
  if (mapping == MAP_FAILED) return SetError(eMapFailed);
  // A view is mapped to be read or written whole. Touched a page at a time, a
  // fresh mapping takes one fault per page on the first access and one more
  // per page for the write-protection that tracks dirty pages, which costs
  // more than the data's way to the disk. So the mapping asks for large pages
  // and is filled in one call; both are advice, and a kernel that does not
  // take them leaves the faults where they were. Filling for reading marks
  // nothing dirty: a flush writes back only what the caller wrote.
#if defined(MADV_HUGEPAGE)
  madvise(mapping, static_cast<size_t>(length), MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_READ)
  madvise(mapping, static_cast<size_t>(length), MADV_POPULATE_READ);
#endif
  mMapping = mapping;
  mMappingLength = static_cast<size_t>(length);
  mAddress = reinterpret_cast<T*>(static_cast<unsigned char*>(mapping) + (byteOffset - start));
  return SetError(eNoError);
}

template <typename T>
T* TKelvoFileMapView<T>::GetWritePointer() {
  if (mAddress == nullptr) {
    SetError(eNotMapped);
    return nullptr;
  }
  if (mAccess != eReadWrite) {
    SetError(eReadOnlyView);
    return nullptr;
  }
  return mAddress;
}

template <typename T>
bool TKelvoFileMapView<T>::Flush() {
  if (mAddress == nullptr) return SetError(eNotMapped);
  if (mAccess != eReadWrite) return SetError(eNoError);
  if (!mNoFlushLock) mSerialiseFlushCriticalSection().Enter();
  bool flushed = msync(mMapping, mMappingLength, MS_SYNC) == 0;
  if (!mNoFlushLock) mSerialiseFlushCriticalSection().Exit();
  return SetError(flushed ? eNoError : eMapFailed);
}

template <typename T>
bool TKelvoFileMapView<T>::Close() {
  if (mAddress == nullptr) return SetError(eNoError);
  bool unmapped = munmap(mMapping, mMappingLength) == 0;
  mAddress = nullptr;
  mMapping = nullptr;
  mMappingLength = 0;
  return SetError(unmapped ? eNoError : eMapFailed);
}

template <typename T>
bool TKelvoFileMapView<T>::SetError(eKelvoFileMapViewError error) {
  mLastError = error;
  return error == eNoError;
}

template class TKelvoFileMapView<float>;
template class TKelvoFileMapView<short>;
template class TKelvoFileMapView<int>;
template class TKelvoFileMapView<unsigned char>;
template class TKelvoFileMapView<unsigned short>;
template class TKelvoFileMapView<unsigned int>;

}  // namespace KelvoUtility
