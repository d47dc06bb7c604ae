/*
 * Writes and reads FITS images through cfitsio on behalf of callers that hold a handle from a
 * fixed pool. A caller claims a handle, fills its key record through the setters, and then either
 * writes a whole file in one call or goes through start, image writes and end. The start call
 * derives axis lengths and pixels per image from the key record; the later calls use those stored
 * numbers to turn an image index into a file position. The read calls fill the same fields from an
 * existing header, so one handle serves one open file at a time. Failures come back as cfitsio
 * status codes, with 0 for success.
 */
#include "FitsStagedHandle.h"

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "KelvoLog.h"

namespace {

// The pool has static storage: callers get pointers into this array and must not delete them. An
// entry's active flag alone says whether it is taken.
FitsStagedHandle gblStagedWrite[kFitsHandleCount];
// Handles are taken by the save call and by the spooler's set-up; the scan is
// cheap enough to serialise so that two takers never get the same handle.
std::mutex gblPoolLock;

// Default FITS keys that a staged file reserves room for.
constexpr int64_t kDefaultKeyCount = 133;
constexpr int64_t kCardLength = 81;

// Gives the pixel type stored on disk, while PixelTypeFor gives the type of the caller's memory.
// The two must describe the same width and sign for a code, or cfitsio converts between them. An
// unknown code falls back to 32-bit signed pixels.
int ImageTypeFor(int code) {
  switch (code) {
    case kFitsCodeUShort: return USHORT_IMG;
    case kFitsCodeShort: return SHORT_IMG;
    case kFitsCodeULong: return ULONG_IMG;
    case kFitsCodeLong: return LONG_IMG;
    case kFitsCodeFloat: return FLOAT_IMG;
    default: return LONG_IMG;
  }
}

// The callers' 32-bit pixels are four bytes; cfitsio's TLONG / TULONG are the
// C long, eight bytes on this platform, so they go to cfitsio as int.
int PixelTypeFor(int code) {
  // Codes other than the two 32-bit integer ones go to cfitsio unchanged, so their values have to
  // be cfitsio's own datatype codes.
  switch (code) {
    case kFitsCodeULong: return TUINT;
    case kFitsCodeLong: return TINT;
    default: return code;
  }
}

// Bytes per pixel in the caller's buffer, used to step through it image by image. 0 marks an
// unknown code, which the caller must refuse before using the size.
int64_t ElementSizeFor(int code) {
  switch (code) {
    case kFitsCodeUShort:
    case kFitsCodeShort: return 2;
    case kFitsCodeULong:
    case kFitsCodeLong:
    case kFitsCodeFloat: return 4;
    default: return 0;
  }
}

// Rectangle edges are inclusive, hence the + 1: left 1 and right 1024 give 1024 pixels. Widening
// to 64 bits before the subtraction keeps extreme edges from overflowing int. Heights count from
// bottom to top, so top is the larger edge.
int64_t RectWidth(const TKelvoRect& r) { return int64_t{r.right} - r.left + 1; }
int64_t RectHeight(const TKelvoRect& r) { return int64_t{r.top} - r.bottom + 1; }

// Modes whose series length is taken from nkin. Mode 4 is left out because its length comes from
// nfk, and callers test for it separately.
bool IsImageSeriesMode(int acqmode) { return acqmode == 3 || acqmode == 5 || acqmode == 6 || acqmode == 7; }

// Row length of the data the caller holds: the sub-image, binned. The full
// image width would make cfitsio read past a cropped caller buffer.
int64_t HeldRowLength(const TFitsKeyRecord& k) { return RectWidth(k.subrect) / k.horizontalbin; }

// Unlinks once without looking, then again only while the name can still be found, so attempts is
// the upper limit of unlink calls. Nothing is reported when the file survives; the creation that
// follows then fails, because cfitsio refuses to create over an existing file.
void RemoveExisting(const char* name, int attempts) {
  struct stat info;
  unlink(name);
  for (int i = 1; i < attempts && stat(name, &info) == 0; ++i) unlink(name);
}

void LogFailure(const char* what, int status) {
  char text[FLEN_STATUS] = {};
  ffgerr(status, text);
  KELVO_LOG(KelvoLog::error, "FITS %s failed: status[ %d ] %s", what, status, text);
}

// Creates name as a plain disk file (no extended file name syntax: the path
// is used as given) holding a primary image of the given shape and writes the
// key table. Returns the open file, or null with status set and nothing left
// on disk.
fitsfile* CreateStagedFile(FitsStagedHandle* handle, const char* name, int imageType, int axisCount,
                           const int64_t* axes, int* status) {
  // Lengths are checked before anything is created, so a reversed rectangle or a zero track count
  // fails here without leaving a file behind.
  for (int i = 0; i < axisCount; ++i) {
    if (axes[i] < 1) {
      *status = BAD_NAXES;
      LogFailure("axis lengths", *status);
      return nullptr;
    }
  }
  fitsfile* file = nullptr;
  if (ffdkinit(&file, name, status) != 0) {
    LogFailure("file creation", *status);
    return nullptr;
  }
  // Room for four axes, so axisCount must not exceed 4; the callers here pass at most three.
  LONGLONG lengths[4];
  for (int i = 0; i < axisCount; ++i) lengths[i] = axes[i];
  ffcrimll(file, imageType, axisCount, lengths, status);
  // The key table needs the image header to exist first. Its result replaces status only when
  // creation succeeded, so the first error is the one kept.
  if (*status == 0) *status = handle->writekeys(file);
  if (*status != 0) {
    LogFailure("image creation", *status);
    // The deletion gets its own status so that it starts from 0 and the original error still
    // reaches the caller. ffdelt both closes and removes the file.
    int closeStatus = 0;
    ffdelt(file, &closeStatus);
    return nullptr;
  }
  return file;
}

// first counts from 1, as cfitsio does, and runs across the whole cube, not within one image. The
// const_cast is there because cfitsio takes a non-const pointer even for writing.
int WriteElements(fitsfile* file, int code, int64_t first, int64_t count, const void* pixels) {
  int status = 0;
  ffppr(file, PixelTypeFor(code), first, count, const_cast<void*>(pixels), &status);
  if (status != 0) LogFailure("pixel write", status);
  return status;
}

// One-call writer of writeimage and writespectrum.
int WriteWholeFile(FitsStagedHandle* handle, const char* name, const void* pixels, int code, int axisCount) {
  if (handle == nullptr || name == nullptr || pixels == nullptr) return NULL_INPUT_PTR;
  KelvoUtility::TAutoKelvoCriticalSection guard(handle->lock);
  const TFitsKeyRecord& k = handle->keys;
  // Both bins are divisors below, so zero has to be refused first.
  if (k.horizontalbin < 1 || k.verticalbin < 1) return BAD_NAXES;
  int64_t axes[2] = {HeldRowLength(k), 1};
  if (axisCount == 2) {
    if (k.readmode == 4) {
      axes[1] = RectHeight(k.subrect) / k.verticalbin;
    } else if (IsImageSeriesMode(k.acqmode)) {
      axes[1] = k.nkin;
    } else if (k.acqmode == 4) {
      axes[1] = k.nfk;
    } else {
      axes[1] = k.ntracks;
    }
  }
  RemoveExisting(name, 1);
  int status = 0;
  fitsfile* file = CreateStagedFile(handle, name, ImageTypeFor(code), axisCount, axes, &status);
  if (file == nullptr) return status;
  status = WriteElements(file, code, 1, axes[0] * (axisCount == 2 ? axes[1] : 1), pixels);
  if (status != 0) {
    int closeStatus = 0;
    ffdelt(file, &closeStatus);
    return status;
  }
  // Closing flushes cfitsio's buffers, so an error such as a full disk may show up only here and
  // has to be returned as well.
  ffclos(file, &status);
  if (status != 0) LogFailure("close", status);
  // The next write on this handle sends its own tracks; rectangles left in
  // the map would win over them (an index keeps its first rectangle).
  handle->keys.subrects.clear();
  return status;
}

// Cuts text to size - 1 characters and always terminates it; a null text empties the field. size
// must be at least 1, as size - 1 would wrap otherwise.
void CopyText(char* field, size_t size, const char* text) {
  if (text == nullptr) text = "";
  const size_t length = strnlen(text, size - 1);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

}  // namespace

extern "C" {

// Searching and marking happen under one lock, so a handle is already claimed when it is returned.
// Null means that every handle is in use. Only the flag changes here; the key record keeps its
// contents.
FitsStagedHandle* stagedgetnextavailablehandle() {
  std::lock_guard<std::mutex> guard(gblPoolLock);
  for (FitsStagedHandle& handle : gblStagedWrite) {
    if (!handle.active) {
      handle.active = true;
      return &handle;
    }
  }
  return nullptr;
}

// Drops the claim and nothing else: an open file stays open and the keys stay set, so the file has
// to be ended before the handle is given back.
int stagedwritefree(FitsStagedHandle* handle) {
  if (handle == nullptr) return 0;
  std::lock_guard<std::mutex> guard(gblPoolLock);
  handle->active = false;
  return 0;
}

// Subtracts the bytes set aside for header keys from the largest 64-bit value. With no additional
// keys that reserve is 81 * 133 = 10773 bytes.
int64_t getmaxsizeimagedata() {
  return INT64_MAX - kCardLength * (kDefaultKeyCount + GetNumAdditionalKeys());
}

// Lays out the file as the axes of one image plus a final series axis, then creates it. For a row
// of 1024 pixels binned by 2, readmode 0, acqmode 3 and nkin 10, the axes are 512 and 10 with 512
// pixels per image. If creation fails, handle->file stays null and later write calls return 0
// without writing, so the caller must check the status returned here.
int stagedwritestart(FitsStagedHandle* handle, const char* name, int code) {
  if (handle == nullptr || name == nullptr) return NULL_INPUT_PTR;
  KelvoUtility::TAutoKelvoCriticalSection guard(handle->lock);
  if (handle->file != nullptr) {
    // A file that was never ended keeps what it has; it must not stay open.
    KELVO_LOG(KelvoLog::warning, "FITS staged file started again before its end; the previous file is closed");
    int status = 0;
    ffclos(handle->file, &status);
    handle->file = nullptr;
  }
  TFitsKeyRecord& k = handle->keys;
  if (k.horizontalbin < 1 || k.verticalbin < 1) return BAD_NAXES;
  handle->dataType = code;
  int64_t* axes = k.axes;
  switch (k.readmode) {
    case 4:
      axes[0] = HeldRowLength(k);
      axes[1] = RectHeight(k.subrect) / k.verticalbin;
      handle->axisCount = 2;
      break;
    case 0:
    case 3:
      axes[0] = HeldRowLength(k);
      handle->axisCount = 1;
      break;
    default:
      axes[0] = HeldRowLength(k);
      axes[1] = k.ntracks;
      handle->axisCount = 2;
      break;
  }
  // Has to be computed before the series axis is counted in axisCount; otherwise the series length
  // would be multiplied into the size of one image.
  handle->pixelsPerImage = axes[0] * (handle->axisCount == 2 ? axes[1] : 1);
  // Starting at 1 keeps the last axis valid if the file is ended before any image arrives.
  handle->imageCount = 1;
  if (IsImageSeriesMode(k.acqmode)) {
    axes[handle->axisCount] = k.nkin;
  } else if (k.acqmode == 4) {
    axes[handle->axisCount] = k.nfk;
  } else {
    axes[handle->axisCount] = 1;
  }
  // The series axis is added even when its length is 1, so stagedwriteend can rely on the last
  // axis being the image count.
  ++handle->axisCount;

  RemoveExisting(name, 5);
  int status = 0;
  handle->file = CreateStagedFile(handle, name, ImageTypeFor(code), static_cast<int>(handle->axisCount), axes,
                                  &status);
  return status;
}

// index counts from 0 and selects the place in the cube: with 262144 pixels per image, index 2
// starts at element 524289. pixels must hold one full image of the type given to stagedwritestart.
int stagedwritenewimage(FitsStagedHandle* handle, const void* pixels, int64_t index) {
  if (handle == nullptr) return NULL_INPUT_PTR;
  KelvoUtility::TAutoKelvoCriticalSection guard(handle->lock);
  if (handle->file == nullptr) return 0;
  if (pixels == nullptr) return NULL_INPUT_PTR;
  // Keeps the last element of the image, (index + 1) * pixelsPerImage, within 64 bits. The max
  // with 1 guards the division against an image size of zero.
  if (index < 0 || index > (INT64_MAX - 1) / std::max<int64_t>(handle->pixelsPerImage, 1) - 1)
    return BAD_ELEM_NUM;
  const int status =
      WriteElements(handle->file, handle->dataType, index * handle->pixelsPerImage + 1, handle->pixelsPerImage, pixels);
  // Counted only after a successful write; stagedwriteend puts this number into the header.
  if (status == 0) handle->imageCount = index + 1;
  return status;
}

// Writes nfk images that lie back to back in one buffer. For float data and 512 pixels per image,
// the third image starts at byte 4096 of the buffer and at element 1025 of the file. The first
// failing write ends the loop and leaves imageCount as it was.
int stagedwriteFKimages(FitsStagedHandle* handle, const void* pixels) {
  if (handle == nullptr) return NULL_INPUT_PTR;
  KelvoUtility::TAutoKelvoCriticalSection guard(handle->lock);
  if (handle->file == nullptr) return 0;
  if (pixels == nullptr) return NULL_INPUT_PTR;
  const int64_t elementSize = ElementSizeFor(handle->dataType);
  if (elementSize == 0) return BAD_DATATYPE;
  const auto* bytes = static_cast<const unsigned char*>(pixels);
  for (int64_t i = 0; i < handle->keys.nfk; ++i) {
    const int status = WriteElements(handle->file, handle->dataType, i * handle->pixelsPerImage + 1,
                                     handle->pixelsPerImage, bytes + i * elementSize * handle->pixelsPerImage);
    if (status != 0) return status;
  }
  handle->imageCount = handle->keys.nfk;
  return 0;
}

// Corrects the planned series length to the number of images recorded. A file planned as 512 x 512
// x 10 with imageCount 7 gets NAXIS3 = 7. The handle remains claimed afterwards, so it can start
// another file or be given back with stagedwritefree.
int stagedwriteend(FitsStagedHandle* handle) {
  if (handle == nullptr) return NULL_INPUT_PTR;
  KelvoUtility::TAutoKelvoCriticalSection guard(handle->lock);
  if (handle->file == nullptr) return 0;
  // The key table is written a second time, now with whatever the setters have stored since the
  // start.
  int status = handle->writekeys(handle->file);
  char key[FLEN_KEYWORD];
  std::snprintf(key, sizeof key, "NAXIS%ld", static_cast<long>(handle->axisCount));
  LONGLONG count = handle->imageCount;
  // The comment "&" tells cfitsio to keep the comment the key already has. Both updates do nothing
  // once status holds an error, so a failed key table leaves the axis unchanged.
  ffuky(handle->file, TLONGLONG, key, &count, "&", &status);
  ffuky(handle->file, TLONGLONG, "NUMKIN", &count, "Series length", &status);
  if (status == 0) {
    // The data unit follows the new last axis, so that nothing is left
    // behind the images actually written.
    ffrdef(handle->file, &status);
  }
  if (status != 0) LogFailure("end of staged file", status);
  // The file is closed whatever happened before, with a separate status. An earlier error takes
  // precedence over a close error in the result.
  int closeStatus = 0;
  ffclos(handle->file, &closeStatus);
  if (closeStatus != 0) LogFailure("close", closeStatus);
  handle->file = nullptr;
  handle->keys.subrects.clear();
  return status != 0 ? status : closeStatus;
}

int writeimage(FitsStagedHandle* handle, const char* name, const void* pixels, int code) {
  return WriteWholeFile(handle, name, pixels, code, 2);
}

int writespectrum(FitsStagedHandle* handle, const char* name, const void* pixels, int code) {
  return WriteWholeFile(handle, name, pixels, code, 1);
}

// Setters and getters.

void sendrect(FitsStagedHandle* handle, const TKelvoRect* image, const TKelvoRect* subimage) {
  if (handle == nullptr) return;
  if (image != nullptr) handle->keys.rect = *image;
  if (subimage != nullptr) handle->keys.subrect = *subimage;
}

FitsStagedHandle* sendrectp(FitsStagedHandle* handle, const TKelvoRect* image, const TKelvoRect* subimage) {
  sendrect(handle, image, subimage);
  return handle;
}

void getrect(FitsStagedHandle* handle, TKelvoRect* image, TKelvoRect* subimage) {
  if (handle == nullptr) return;
  if (image != nullptr) *image = handle->keys.rect;
  if (subimage != nullptr) *subimage = handle->keys.subrect;
}

// A repeated index is ignored until the map is cleared, which happens at the end of a successful
// one-call write and in stagedwriteend and stagedreadend.
void sendsubrect(FitsStagedHandle* handle, int index, const TKelvoRect* rect) {
  if (handle == nullptr || rect == nullptr) return;
  handle->keys.subrects.emplace(index, *rect);
}

bool getsubrect(FitsStagedHandle* handle, int index, TKelvoRect* rect) {
  if (handle == nullptr || rect == nullptr) return false;
  const auto found = handle->keys.subrects.find(index);
  if (found == handle->keys.subrects.end()) return false;
  *rect = found->second;
  return true;
}

// There are four thresholds, 0 to 3. An index outside that range changes nothing, and the getter
// then leaves the caller's value as it was.
void sendPhotonCountingThreshold(FitsStagedHandle* handle, int index, float value) {
  if (handle == nullptr || index < 0 || index > 3) return;
  handle->keys.PhotonCountingThreshold[index] = value;
}

void getPhotonCountingThreshold(FitsStagedHandle* handle, int index, float* value) {
  if (handle == nullptr || value == nullptr || index < 0 || index > 3) return;
  *value = handle->keys.PhotonCountingThreshold[index];
}

// Exactly four coefficients are copied, so the array must hold four. They come in as float but
// getcalibration hands them out as double.
void sendcalibration(FitsStagedHandle* handle, const float* coefficients) {
  if (handle == nullptr || coefficients == nullptr) return;
  std::copy(coefficients, coefficients + 4, handle->keys.calibration);
}

void getcalibration(FitsStagedHandle* handle, double* coefficients) {
  if (handle == nullptr || coefficients == nullptr) return;
  std::copy(handle->keys.calibration, handle->keys.calibration + 4, coefficients);
}

void senddllver(FitsStagedHandle* handle, const int* version) {
  if (handle == nullptr || version == nullptr) return;
  std::copy(version, version + 4, handle->keys.dllver);
}

void getdllver(FitsStagedHandle* handle, int* version) {
  if (handle == nullptr || version == nullptr) return;
  std::copy(handle->keys.dllver, handle->keys.dllver + 4, version);
}

// Copies all four entries, so the caller's array must hold four. After stagedreadstart the entries
// beyond the file's own axes are 0.
void getaxes(FitsStagedHandle* handle, int64_t* axes) {
  if (handle == nullptr || axes == nullptr) return;
  std::copy(handle->keys.axes, handle->keys.axes + 4, axes);
}

void sendusertext(FitsStagedHandle* handle, const char* text) {
  if (handle == nullptr) return;
  CopyText(handle->keys.usertext, sizeof handle->keys.usertext, text);
}

void sendheadmodel(FitsStagedHandle* handle, const char* text) {
  if (handle != nullptr) CopyText(handle->keys.headmodel, sizeof handle->keys.headmodel, text);
}

void sendPreAmpGainText(FitsStagedHandle* handle, const char* text) {
  if (handle != nullptr) CopyText(handle->keys.PreAmpGainText, sizeof handle->keys.PreAmpGainText, text);
}

void sendSpectrographName(FitsStagedHandle* handle, const char* text) {
  if (handle != nullptr) CopyText(handle->keys.SpectrographName, sizeof handle->keys.SpectrographName, text);
}

void sendSpectrographSerial(FitsStagedHandle* handle, const char* text) {
  if (handle != nullptr) CopyText(handle->keys.SpectrographSerial, sizeof handle->keys.SpectrographSerial, text);
}

// The length is limited by the caller's buffer and by the field itself, so a field without a
// terminator is not read past its end. A size of 5 returns at most four characters plus the
// terminator.
#define KELVO_FITS_DEFINE_TEXT_GETTER(suffix, field)                          \
  void get##suffix(FitsStagedHandle* handle, char* text, size_t size) {       \
    if (handle == nullptr || text == nullptr || size == 0) return;            \
    const size_t length = strnlen(handle->keys.field, std::min(size - 1, sizeof handle->keys.field)); \
    std::memcpy(text, handle->keys.field, length);                            \
    text[length] = '\0';                                                      \
  }
// Expands to one getter per pair in the field list. The matching text setters are written out by
// hand above, so a new text field needs its setter added there.
KELVO_FITS_TEXT_FIELDS(KELVO_FITS_DEFINE_TEXT_GETTER)
#undef KELVO_FITS_DEFINE_TEXT_GETTER

void sendIRIGData(FitsStagedHandle* handle, const char* data) {
  if (handle == nullptr || data == nullptr) return;
  std::memcpy(handle->keys.IRIGData, data, kFitsIRIGDataSize);
}

void getIRIGData(FitsStagedHandle* handle, char* data) {
  if (handle == nullptr || data == nullptr) return;
  std::memcpy(data, handle->keys.IRIGData, kFitsIRIGDataSize);
}

void sendIRIGDataAvailable(FitsStagedHandle* handle, int value) {
  if (handle != nullptr) handle->keys.IRIGDataAvailable = value;
}

void getIRIGDataAvailable(FitsStagedHandle* handle, unsigned char* value) {
  if (handle != nullptr && value != nullptr) *value = static_cast<unsigned char>(handle->keys.IRIGDataAvailable);
}

void sendframetime(FitsStagedHandle* handle, uint32_t milliseconds) {
  if (handle != nullptr) handle->keys.frametime = milliseconds;
}

void sendICCDInfo(FitsStagedHandle* handle, const TICCDSave* info) {
  if (handle != nullptr && info != nullptr) handle->keys.ICCDInfo = *info;
}

void getICCDInfo(FitsStagedHandle* handle, TICCDSave* info) {
  if (handle != nullptr && info != nullptr) *info = handle->keys.ICCDInfo;
}

// Each list entry produces a setter and a getter, so the type in the list becomes part of the
// exported signature. With a null handle the getter leaves the caller's value untouched.
#define KELVO_FITS_DEFINE_SCALAR(type, suffix, field)         \
  void send##suffix(FitsStagedHandle* handle, type value) {   \
    if (handle != nullptr) handle->keys.field = value;        \
  }                                                           \
  void get##suffix(FitsStagedHandle* handle, type* value) {   \
    if (handle != nullptr && value != nullptr) *value = handle->keys.field; \
  }
KELVO_FITS_SCALAR_FIELDS(KELVO_FITS_DEFINE_SCALAR)
#undef KELVO_FITS_DEFINE_SCALAR

}  // extern "C"

// Read side.

namespace {

// The number of pixels the first count axes span; false when a header's axes
// are negative or their product does not fit.
bool AxesProduct(const LONGLONG* axes, int count, int64_t* product) {
  bool empty = false;
  for (int i = 0; i < count; ++i) {
    if (axes[i] < 0) return false;
    empty = empty || axes[i] == 0;
  }
  int64_t p = empty ? 0 : 1;
  for (int i = 0; i < count && !empty; ++i) {
    if (__builtin_mul_overflow(p, static_cast<int64_t>(axes[i]), &p)) return false;
  }
  *product = p;
  return true;
}

}  // namespace

extern "C" {

// Opens an existing file and derives the image layout from its header. Axes of 512, 512 and 10
// give 262144 pixels per image and 10 images; a single axis counts as one image. The handle is
// filled in only after all checks pass, so a failed open leaves it as it was.
int stagedreadstart(FitsStagedHandle* handle, const char* name) {
  if (handle == nullptr || name == nullptr) return NULL_INPUT_PTR;
  KelvoUtility::TAutoKelvoCriticalSection guard(handle->lock);
  if (handle->file != nullptr) return FILE_NOT_OPENED;  // one file per handle
  int status = 0;
  fitsfile* file = nullptr;
  if (ffdkopn(&file, name, READONLY, &status) != 0) return status;
  int axisCount = 0;
  LONGLONG axes[4] = {0, 0, 0, 0};
  ffgidm(file, &axisCount, &status);
  // The axes array has four entries, so files with more axes are refused before axisCount is used
  // as an index.
  if (status == 0 && (axisCount < 1 || axisCount > 4)) status = BAD_NAXIS;
  ffgiszll(file, 4, axes, &status);
  // Every axis but the last spans one image; the whole cube must be countable
  // too, as image offsets are taken inside it.
  int64_t pixelsPerImage = 0;
  int64_t allPixels = 0;
  if (status == 0 && (!AxesProduct(axes, axisCount == 1 ? 1 : axisCount - 1, &pixelsPerImage) ||
                      !AxesProduct(axes, axisCount, &allPixels)))
    status = BAD_NAXIS;
  if (status != 0) {
    int closeStatus = 0;
    ffclos(file, &closeStatus);
    return status;
  }
  handle->file = file;
  handle->axisCount = axisCount;
  for (int i = 0; i < 4; ++i) handle->keys.axes[i] = i < axisCount ? axes[i] : 0;
  handle->pixelsPerImage = pixelsPerImage;
  handle->imageCount = axisCount == 1 ? 1 : axes[axisCount - 1];
  return 0;
}

// Loads the header keys into the handle's record, where the getters find them. It is a separate
// step after stagedreadstart, and with no open file it returns 0 and changes nothing.
int stagedreadkeys(FitsStagedHandle* handle) {
  if (handle == nullptr) return NULL_INPUT_PTR;
  KelvoUtility::TAutoKelvoCriticalSection guard(handle->lock);
  if (handle->file == nullptr) return 0;
  return handle->readkeys(handle->file);
}

// buffer must hold pixelsPerImage floats; cfitsio converts the stored type to float. The offset
// cannot overflow because index is below the last axis and stagedreadstart has checked the whole
// product.
int stagedreadgetimage(FitsStagedHandle* handle, float* buffer, int64_t index) {
  if (handle == nullptr || buffer == nullptr) return NULL_INPUT_PTR;
  KelvoUtility::TAutoKelvoCriticalSection guard(handle->lock);
  if (handle->file == nullptr) return 0;
  if (index < 0 || index >= handle->imageCount) return BAD_ELEM_NUM;
  int status = 0;
  int anyNull = 0;
  // The null pointer before buffer turns off cfitsio's replacement of undefined pixels, so anyNull
  // is only there to satisfy the call.
  ffgpv(handle->file, TFLOAT, index * handle->pixelsPerImage + 1, handle->pixelsPerImage, nullptr, buffer, &anyNull,
        &status);
  return status;
}

// Unlike stagedwriteend, this also gives the handle back to the pool, so the caller must not use
// or free it afterwards. The pool lock is taken while the handle's lock is held; code that needs
// both must keep that order to avoid a deadlock.
int stagedreadend(FitsStagedHandle* handle) {
  if (handle == nullptr) return NULL_INPUT_PTR;
  KelvoUtility::TAutoKelvoCriticalSection guard(handle->lock);
  int status = 0;
  if (handle->file != nullptr) ffclos(handle->file, &status);
  handle->file = nullptr;
  handle->keys.subrects.clear();
  stagedwritefree(handle);
  return status;
}

// Opens the file on its own, without a handle. A primary image with no axes gives 0 points, and
// *count is written only on success.
int getnumberpoints(const char* name, int64_t* count) {
  if (name == nullptr || count == nullptr) return NULL_INPUT_PTR;
  int status = 0;
  fitsfile* file = nullptr;
  if (ffdkopn(&file, name, READONLY, &status) != 0) return status;
  int axisCount = 0;
  LONGLONG axes[9] = {};
  int bitpix = 0;
  ffgiprll(file, 9, &bitpix, &axisCount, axes, &status);
  int64_t points = 0;
  if (status == 0 && axisCount > 0 && !AxesProduct(axes, std::min(axisCount, 9), &points)) status = BAD_NAXIS;
  int closeStatus = 0;
  ffclos(file, &closeStatus);
  if (status == 0) *count = points;
  return status;
}

int getnumberkeys(const char* name, int* count) {
  if (name == nullptr || count == nullptr) return NULL_INPUT_PTR;
  int status = 0;
  fitsfile* file = nullptr;
  if (ffdkopn(&file, name, READONLY, &status) != 0) return status;
  // cfitsio leaves the END card out of this count; the null pointer skips the number of free key
  // slots.
  ffghsp(file, count, nullptr, &status);
  int closeStatus = 0;
  ffclos(file, &closeStatus);
  return status;
}

// Fills one line per header card and marks the end with an empty line, so lineCount must exceed
// the number of cards: 40 cards need 41 lines. If a card fails to read, the lines before it are
// already filled but the end mark is missing.
int readheader(const char* name, char (*lines)[FITS_HEADER_LINE_LENGTH], int lineCount) {
  if (name == nullptr || lines == nullptr) return NULL_INPUT_PTR;
  int status = 0;
  fitsfile* file = nullptr;
  if (ffdkopn(&file, name, READONLY, &status) != 0) return status;
  int cards = 0;
  ffghsp(file, &cards, nullptr, &status);
  if (status == 0 && (cards < 0 || cards >= lineCount)) status = ARRAY_TOO_BIG;
  for (int card = 1; status == 0 && card <= cards; ++card) {
    char keyword[FLEN_KEYWORD] = "";
    char value[FLEN_VALUE] = "";
    // Card numbers start at 1 and the lines at 0, hence card - 1 below.
    ffgkyn(file, card, keyword, value, nullptr, &status);
    if (status == 0) std::snprintf(lines[card - 1], FITS_HEADER_LINE_LENGTH, "%s = %s", keyword, value);
  }
  if (status == 0) lines[cards][0] = '\0';
  int closeStatus = 0;
  ffclos(file, &closeStatus);
  return status;
}

// bufferLength counts floats, not bytes. The size is checked first in a separate open, so nothing
// is written to a buffer that is too small for the whole image.
int readimage(const char* name, float* buffer, int64_t bufferLength) {
  if (name == nullptr || buffer == nullptr) return NULL_INPUT_PTR;
  int64_t points = 0;
  int status = getnumberpoints(name, &points);
  if (status != 0) return status;
  if (points > bufferLength) return ARRAY_TOO_BIG;
  fitsfile* file = nullptr;
  if (ffdkopn(&file, name, READONLY, &status) != 0) return status;
  int anyNull = 0;
  ffgpv(file, TFLOAT, 1, points, nullptr, buffer, &anyNull, &status);
  int closeStatus = 0;
  ffclos(file, &closeStatus);
  return status;
}

}  // extern "C"
