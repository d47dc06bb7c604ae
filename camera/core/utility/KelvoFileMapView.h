// A run of elements of type T of a file map, mapped into memory for reading
// or writing and flushed back synchronously.
//
// The view is checked against the file's size when it is mapped: touching a
// mapping past the end of a file kills the process, so such a view is refused.
#ifndef KELVO_CORE_KELVOFILEMAPVIEW_H
#define KELVO_CORE_KELVOFILEMAPVIEW_H

#include <cstddef>
#include <type_traits>

#include "KelvoCriticalSection.h"
#include "KelvoFileMap.h"

namespace KelvoUtility {

template <typename T>
class TKelvoFileMapView {
 public:
  enum eKelvoFileMapViewAccess { eReadOnly = 0, eReadWrite = 1 };
  enum eKelvoFileMapViewError {
    eNoError = 0,
    eNotMapped = 1,
    eNoFileMap = 2,
    eMapFailed = 3,  // a mapping, flushing or unmapping call failed
    eReadOnlyView = 4,
  };

  // offset and count are in elements of T.
  TKelvoFileMapView(TKelvoFileMap* map, long long offset, long long count, eKelvoFileMapViewAccess access,
                    bool noFlushLock);
  ~TKelvoFileMapView();
  TKelvoFileMapView(const TKelvoFileMapView&) = delete;
  TKelvoFileMapView& operator=(const TKelvoFileMapView&) = delete;

  bool Open();
  T* GetWritePointer();
  template <typename U = T, typename = std::enable_if_t<std::is_unsigned<U>::value>>
  const T* GetReadPointer() {
    if (mAddress == nullptr) {
      SetError(eNotMapped);
      return nullptr;
    }
    return mAddress;
  }
  bool Flush();
  bool Close();

  eKelvoFileMapViewError GetLastError() const { return mLastError; }
  bool SetError(eKelvoFileMapViewError error);

 private:
  // Serialises the flushes of all views of this element type.
  static TKelvoCriticalSection& mSerialiseFlushCriticalSection();

  TKelvoFileMap* mFileMap;
  long long mOffset;
  long long mCount;
  eKelvoFileMapViewAccess mAccess;
  T* mAddress;
  bool mNoFlushLock;
  eKelvoFileMapViewError mLastError;
  void* mMapping;  // page-aligned start of the mapping
  size_t mMappingLength;
};

extern template class TKelvoFileMapView<float>;
extern template class TKelvoFileMapView<short>;
extern template class TKelvoFileMapView<int>;
extern template class TKelvoFileMapView<unsigned char>;
extern template class TKelvoFileMapView<unsigned short>;
extern template class TKelvoFileMapView<unsigned int>;

}  // namespace KelvoUtility

#endif
