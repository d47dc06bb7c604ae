// The exported calls: each checks its arguments in its fixed order, reports
// the first failing one as 22100 plus its position, and otherwise hands over
// to the reader object. No exception leaves a call.
#include <new>

#include "TKMFIOManager.h"
#include "ktkmfio.h"

namespace {

// The one frame of every exported call: the reader's own result, or the
// given code when something unexpected (memory exhausted) was thrown.
template <typename Body>
unsigned int Guarded(unsigned int onException, Body&& body) {
  // The try block covers InitialiseLibrary as well as the body, because making the reader
  // allocates memory and can throw too.
  try {
    // The reader exists while the library is loaded; a call that arrives
    // outside that (from an unload hook of another library) gets a fresh one.
    if (!kmfManager) InitialiseLibrary();
    return body(*kmfManager);
  } catch (...) {
    return onException;
  }
}

// The frame size and frame count that the two frame calls check first.
unsigned int FrameGeometry(TKMFIOManager& m, int source, unsigned int& pixels, unsigned int& frames) {
  // When the size query fails its code is returned at once and frames keeps its starting value, so
  // the two outputs count only together with KTKMF_SUCCESS.
  const unsigned int result = m.GetFrameSize(source, &pixels);
  if (result != KTKMF_SUCCESS) return result;
  return m.GetNumberFrames(source, &frames);
}

// The attributes make the loader run these two when the library is loaded and unloaded. kmfManager
// starts as a constant null, so no later static initialiser overwrites the reader made here.
__attribute__((constructor)) void my_init() { InitialiseLibrary(); }
__attribute__((destructor)) void my_fini() { FinaliseLibrary(); }

}  // namespace

extern "C" {

// A null path is refused before the reader is reached, so a file loaded earlier stays open. With a
// non-null path the reader closes the earlier file first, even if the new load then fails. An
// empty path passes this check and comes back as KTKMF_STREAM_ERROR.
KTKMF_API unsigned int KTKMF_ReadFromFile(const char* path) {
  if (!path) return KTKMF_PARAM1_INVALID;
  return Guarded(KTKMF_LOAD_FAILED, [&](TKMFIOManager& m) { return m.ReadFromFile(path); });
}

// As with a null path, null bytes or a zero length leave an earlier load in place. The array is
// read where it lies, so it must stay valid and unchanged until KTKMF_CloseFile or the next load.
KTKMF_API unsigned int KTKMF_ReadFromByteArray(const unsigned char* bytes, unsigned int length) {
  if (!bytes) return KTKMF_PARAM1_INVALID;
  if (length == 0) return KTKMF_PARAM2_INVALID;
  return Guarded(KTKMF_LOAD_FAILED, [&](TKMFIOManager& m) { return m.ReadFromByteArray(bytes, length); });
}

// Nothing is reloaded by a mode change. The mode applies to the next load, and it also decides
// whether frames of a byte array already loaded with KTKMF_ReadAll come from memory or from the
// stream.
KTKMF_API unsigned int KTKMF_SetFileAccessMode(KTKMF_ReadMode mode) {
  if (!IsReadModeValid(mode)) return KTKMF_PARAM1_INVALID;
  return Guarded(KTKMF_STREAM_ERROR, [&](TKMFIOManager& m) {
    m.SetAccessMode(mode);
    return KTKMF_SUCCESS;
  });
}

KTKMF_API unsigned int KTKMF_GetStructureVersion(KTKMF_StructureElement element, unsigned int* high,
                                                 unsigned int* low) {
  if (!IsStructureElementValid(element)) return KTKMF_PARAM1_INVALID;
  if (!high) return KTKMF_PARAM2_INVALID;
  if (!low) return KTKMF_PARAM3_INVALID;
  return Guarded(KTKMF_STREAM_ERROR, [&](TKMFIOManager& m) { return m.GetStructureVersion(element, high, low); });
}

// An absent source is an answer here, 0 with KTKMF_SUCCESS, while the calls that need its data
// return KTKMF_SOURCE_ABSENT for it.
KTKMF_API unsigned int KTKMF_IsDataSourcePresent(KTKMF_DataSource source, int* present) {
  if (!IsDataSourceValid(source)) return KTKMF_PARAM1_INVALID;
  if (!present) return KTKMF_PARAM2_INVALID;
  return Guarded(KTKMF_STREAM_ERROR, [&](TKMFIOManager& m) { return m.IsDataSourcePresent(source, present); });
}

// Having nothing loaded gives 0 with KTKMF_SUCCESS, so a caller can ask this at any time without
// handling KTKMF_NOT_LOADED.
KTKMF_API unsigned int KTKMF_IsLoaded(int* loaded) {
  if (!loaded) return KTKMF_PARAM1_INVALID;
  return Guarded(KTKMF_STREAM_ERROR, [&](TKMFIOManager& m) {
    *loaded = m.IsKMFLoaded() ? 1 : 0;
    return KTKMF_SUCCESS;
  });
}

KTKMF_API unsigned int KTKMF_GetFrameSize(KTKMF_DataSource source, unsigned int* pixels) {
  if (!IsDataSourceValid(source)) return KTKMF_PARAM1_INVALID;
  if (!pixels) return KTKMF_PARAM2_INVALID;
  return Guarded(KTKMF_STREAM_ERROR, [&](TKMFIOManager& m) { return m.GetFrameSize(source, pixels); });
}

KTKMF_API unsigned int KTKMF_GetNumberFrames(KTKMF_DataSource source, unsigned int* frames) {
  if (!IsDataSourceValid(source)) return KTKMF_PARAM1_INVALID;
  if (!frames) return KTKMF_PARAM2_INVALID;
  return Guarded(KTKMF_STREAM_ERROR, [&](TKMFIOManager& m) { return m.GetNumberFrames(source, frames); });
}

KTKMF_API unsigned int KTKMF_GetNumberSubImages(KTKMF_DataSource source, unsigned int* count) {
  if (!IsDataSourceValid(source)) return KTKMF_PARAM1_INVALID;
  if (!count) return KTKMF_PARAM2_INVALID;
  return Guarded(KTKMF_STREAM_ERROR, [&](TKMFIOManager& m) { return m.GetNumberSubImages(source, count); });
}

// The index is not checked here because its limit is known only from the loaded entry. The reader
// tests it after the pointers, so a bad index together with a null left reports 22103, not 22102.
KTKMF_API unsigned int KTKMF_GetSubImageInfo(KTKMF_DataSource source, unsigned int index, unsigned int* left,
                                             unsigned int* bottom, unsigned int* right, unsigned int* top,
                                             unsigned int* hBin, unsigned int* vBin) {
  if (!IsDataSourceValid(source)) return KTKMF_PARAM1_INVALID;
  if (!left) return KTKMF_PARAM3_INVALID;
  if (!bottom) return KTKMF_PARAM4_INVALID;
  if (!right) return KTKMF_PARAM5_INVALID;
  if (!top) return KTKMF_PARAM6_INVALID;
  if (!hBin) return KTKMF_PARAM7_INVALID;
  if (!vBin) return KTKMF_PARAM8_INVALID;
  return Guarded(KTKMF_STREAM_ERROR, [&](TKMFIOManager& m) {
    return m.GetSubImageInfo(source, index, left, bottom, right, top, hBin, vBin);
  });
}

KTKMF_API unsigned int KTKMF_GetAllFrames(KTKMF_DataSource source, float* buffer, unsigned int size) {
  if (!IsDataSourceValid(source)) return KTKMF_PARAM1_INVALID;
  if (!buffer) return KTKMF_PARAM2_INVALID;
  return Guarded(KTKMF_STREAM_ERROR, [&](TKMFIOManager& m) {
    unsigned int pixels = 0, frames = 0;
    // The geometry comes from the loaded entry, so KTKMF_NOT_LOADED or KTKMF_SOURCE_ABSENT is
    // reported before a short buffer. The size counts floats, not bytes: 10 frames of 1,000 pixels
    // need 10,000. In 32 bits, 65,536 frames of 65,536 pixels would multiply to 0 and fit any
    // buffer.
    const unsigned int geometry = FrameGeometry(m, source, pixels, frames);
    if (geometry != KTKMF_SUCCESS) return geometry;
    // In 64 bits: a product that wraps must not pass a short buffer.
    if (static_cast<unsigned long long>(frames) * pixels > size) return KTKMF_PARAM3_INVALID;
    return m.GetAllFrames(source, buffer, size);
  });
}

KTKMF_API unsigned int KTKMF_GetFrame(KTKMF_DataSource source, unsigned int index, float* buffer,
                                      unsigned int size) {
  if (!IsDataSourceValid(source)) return KTKMF_PARAM1_INVALID;
  if (!buffer) return KTKMF_PARAM3_INVALID;
  return Guarded(KTKMF_STREAM_ERROR, [&](TKMFIOManager& m) {
    unsigned int pixels = 0;
    unsigned int result = m.GetFrameSize(source, &pixels);
    if (result != KTKMF_SUCCESS) return result;
    // The size is tested before the index, so a call with both wrong gets KTKMF_PARAM4_INVALID.
    // The reader's own GetFrame answers KTKMF_PARAM2_INVALID for either fault, so the two are told
    // apart here.
    if (size < pixels) return KTKMF_PARAM4_INVALID;
    unsigned int frames = 0;
    result = m.GetNumberFrames(source, &frames);
    if (result != KTKMF_SUCCESS) return result;
    if (index >= frames) return KTKMF_PARAM2_INVALID;
    return m.GetFrame(source, index, buffer, size);
  });
}

KTKMF_API unsigned int KTKMF_GetPropertyValue(KTKMF_DataSource source, const char* name, char* buffer,
                                              unsigned int size) {
  if (!IsDataSourceValid(source)) return KTKMF_PARAM1_INVALID;
  if (!name) return KTKMF_PARAM2_INVALID;
  if (!buffer) return KTKMF_PARAM3_INVALID;
  // The reader writes buffer[size - 1] before anything else, and a size of 0 would wrap that index
  // to 4,294,967,295.
  if (size == 0) return KTKMF_PARAM4_INVALID;
  return Guarded(KTKMF_STREAM_ERROR,
                 [&](TKMFIOManager& m) { return m.GetPropertyValue(source, name, buffer, size); });
}

KTKMF_API unsigned int KTKMF_GetPropertyType(KTKMF_DataSource source, const char* name, KTKMF_PropertyType* type) {
  if (!IsDataSourceValid(source)) return KTKMF_PARAM1_INVALID;
  if (!name) return KTKMF_PARAM2_INVALID;
  if (!type) return KTKMF_PARAM3_INVALID;
  return Guarded(KTKMF_STREAM_ERROR, [&](TKMFIOManager& m) { return m.GetPropertyType(source, name, type); });
}

// The inner result is dropped, so closing twice, or with nothing loaded, still succeeds.
KTKMF_API unsigned int KTKMF_CloseFile(void) {
  Guarded(KTKMF_SUCCESS, [](TKMFIOManager& m) { return m.CloseFile(); });
  return KTKMF_SUCCESS;
}

KTKMF_API unsigned int KTKMF_GetDataStartBytePosition(KTKMF_DataSource source, long long* position) {
  if (!IsDataSourceValid(source)) return KTKMF_PARAM1_INVALID;
  if (!position) return KTKMF_PARAM2_INVALID;
  return Guarded(KTKMF_STREAM_ERROR,
                 [&](TKMFIOManager& m) { return m.GetDataStartBytePosition(source, position); });
}

// Axis, pixel and value pass through unchecked, because the allowed pixels depend on the axis and
// on the entry's image area. The reader tests them in that order once it has found the source, so
// a null value with nothing loaded reports KTKMF_NOT_LOADED.
KTKMF_API unsigned int KTKMF_GetPixelCalibration(KTKMF_DataSource source, KTKMF_CalibrationAxis axis, int pixel,
                                                 double* value) {
  if (!IsDataSourceValid(source)) return KTKMF_PARAM1_INVALID;
  return Guarded(KTKMF_STREAM_ERROR,
                 [&](TKMFIOManager& m) { return m.GetPixelCalibration(source, axis, pixel, value); });
}

}  // extern "C"
