/*
 * Loads one file into memory structures and answers queries about its data sources. A load first
 * drops the previous file, then builds a TKMF that owns the stream and the parsed contents, and
 * turns an exception from that step into KTKMF_LOAD_FAILED. Queries go through FindEntry, which
 * yields the entry or the reason there is none. Frames are copied from the entry's memory or read
 * from the stream by ReadStreamAt. Stream reads share mStreamPosition, which must match the real
 * position of the stream, since a seek is skipped on its word.
 */
#include "TKMFIOManager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

constexpr int kFirstSource = KTKMF_Signal;
constexpr unsigned int kSuccess = KTKMF_SUCCESS;

// Largest single read handed to the stream: its size type is 32-bit in the
// 32-bit build.
constexpr std::uint64_t kReadBlock = std::uint64_t{1} << 30;

// Turns a source value into an index of the loader's entries, KTKMF_Signal becoming 0. The value
// must already have passed IsDataSourceValid, as GetImage does no range check.
int PositionOf(int source) { return source - kFirstSource; }

}  // namespace

// These tests take an int because a C caller can pass any number through an enum parameter. They
// accept the whole range between the two named ends.
bool IsDataSourceValid(int source) { return source >= KTKMF_Signal && source <= KTKMF_Source; }
bool IsStructureElementValid(int element) { return element >= KTKMF_File && element <= KTKMF_KelvoImage; }
bool IsReadModeValid(int mode) { return mode >= KTKMF_ReadAll && mode <= KTKMF_ReadHeaderOnly; }

const char* const TKMFIOManager::KELVO_NAME = KmfFile::cmMagic;
const char* const TKMFIOManager::VERAL_NAME = KmfFile::cmOtherMagic;

TKMFIOManager* kmfManager = nullptr;

// Replacing the reader also discards its loaded file and its access mode, which returns to
// KTKMF_ReadAll.
int InitialiseLibrary() {
  delete kmfManager;
  kmfManager = new TKMFIOManager();
  return 0;
}

int FinaliseLibrary() {
  delete kmfManager;
  // Null tells a later exported call that it has to make a new reader.
  kmfManager = nullptr;
  return 0;
}

TKMFIOManager::TKMF::TKMF(KTKMF_ReadMode mode, const char* path) : mReadMode(mode) {
  // The object is still built, with no stream. IsStreamGood is then false, which ReadFromFile
  // reports as KTKMF_STREAM_ERROR while IsKMFLoaded is already true.
  if (!path || !*path) return;
  mFileBuffer = std::make_unique<TKmfFileBuffer>();
  if (!mFileBuffer->open(path, std::ios::in | std::ios::binary)) throw TKMFLoadException();
  // The istream borrows the buffer without owning it, so both are members and live equally long.
  // If ReadFile throws, the members built so far are destroyed and the file is closed.
  mStream = std::make_unique<std::istream>(mFileBuffer.get());
  ReadFile();
}

TKMFIOManager::TKMF::TKMF(KTKMF_ReadMode mode, const unsigned char* bytes, std::uint32_t length)
    : mReadMode(mode) {
  mMemoryBuffer = std::make_unique<TKmfMemoryBuffer>(bytes, length);
  mStream = std::make_unique<std::istream>(mMemoryBuffer.get());
  ReadFile();
}

void TKMFIOManager::TKMF::ReadFile() {
  if (!IsStreamGood()) throw TKMFLoadException();
  // The records check every count and length against what the stream holds
  // before it sizes anything, and refuse the file where they do not fit.
  if (!KmfFile::ReadFile(*mStream, mContents, mReadMode == KTKMF_ReadHeaderOnly)) throw TKMFLoadException();
  // A trailer whose footer cannot be where its length says leaves the file
  // loaded with what the sources gave, but its stream unusable.
  if (mContents.footerBroken) mStream->setstate(std::ios::failbit);
}

std::int64_t TKMFIOManager::TKMF::GetStreamPosition() {
  if (!mStream) return -1;
  // tellg gives -1 on a failed stream. On a working one it asks for offset 0 from the current
  // position, which the seek counter does not count.
  return static_cast<std::int64_t>(mStream->tellg());
}

std::int64_t TKMFIOManager::TKMF::SetStreamPosition(std::int64_t offset, std::ios_base::seekdir origin) {
  if (!mStream) return -1;
  // A failed stream ignores seekg and the position then reads as -1, so callers detect failure by
  // comparing the result with their target.
  mStream->seekg(static_cast<std::streamoff>(offset), origin);
  return GetStreamPosition();
}

bool TKMFIOManager::TKMF::ReadFromStream(char* buffer, std::uint64_t count) {
  if (!mStream) return false;
  while (count > 0) {
    // A read of 2.5 GiB becomes blocks of 1, 1 and 0.5 GiB. A block ending exactly on the last
    // byte does not set the end-of-file state, so reading the final frame leaves the stream
    // usable.
    const std::uint64_t block = std::min(count, kReadBlock);
    mStream->read(buffer, static_cast<std::streamsize>(block));
    if (static_cast<std::uint64_t>(mStream->gcount()) != block) return false;
    buffer += block;
    count -= block;
  }
  return static_cast<bool>(*mStream);
}

std::uint64_t TKMFIOManager::TKMF::GetSeekCount() const {
  if (mFileBuffer) return mFileBuffer->GetSeekCount();
  if (mMemoryBuffer) return mMemoryBuffer->GetSeekCount();
  return 0;
}

// The pointer belongs to the loader and dies with the next load or close.
TKMFIOManager::TImage* TKMFIOManager::GetDataSourceImage(int source) const {
  if (!mLoader || !IsDataSourceValid(source)) return nullptr;
  return mLoader->GetImage(PositionOf(source));
}

unsigned int TKMFIOManager::FindEntry(int source, TImage*& entry) const {
  entry = nullptr;
  if (!IsKMFLoaded()) return KTKMF_NOT_LOADED;
  entry = GetDataSourceImage(source);
  return entry ? kSuccess : KTKMF_SOURCE_ABSENT;
}

unsigned int TKMFIOManager::CloseFile() {
  mLoader.reset();
  return kSuccess;
}

unsigned int TKMFIOManager::ReadFromFile(const char* path) {
  // The old file goes before the path is even looked at, so after any failed load its entries are
  // gone.
  CloseFile();
  if (!path) return KTKMF_PARAM1_INVALID;
  mStreamPosition = 0;
  std::unique_ptr<TKMF> loader;
  try {
    loader = std::make_unique<TKMF>(mAccessMode, path);
  } catch (...) {
    // A structural error, or memory the file asked for that is not there:
    // either way nothing is loaded.
    return KTKMF_LOAD_FAILED;
  }
  // The loader is installed before the stream is tested. A file with a broken footer therefore
  // returns KTKMF_STREAM_ERROR but can still be asked for its header values.
  mLoader = std::move(loader);
  if (!mLoader->IsStreamGood()) return KTKMF_STREAM_ERROR;
  // With 0 here FramesFromMemory is false, so frames of a file loaded by path come from its stream
  // in every mode.
  mLoadedFromBytes = 0;
  mStreamPosition = mLoader->GetStreamPosition();
  return kSuccess;
}

unsigned int TKMFIOManager::ReadFromByteArray(const unsigned char* bytes, std::uint32_t length) {
  CloseFile();
  if (!bytes) return KTKMF_PARAM1_INVALID;
  if (length == 0) return KTKMF_PARAM2_INVALID;
  std::unique_ptr<TKMF> loader;
  try {
    loader = std::make_unique<TKMF>(mAccessMode, bytes, length);
  } catch (...) {
    return KTKMF_LOAD_FAILED;
  }
  mLoader = std::move(loader);
  // Seeking to the end shows that the stream still works and spans exactly the given length. A
  // stream that ReadFile marked as failed gives -1 here.
  if (mLoader->SetStreamPosition(0, std::ios::end) != static_cast<std::int64_t>(length)) return KTKMF_STREAM_ERROR;
  // The rewind puts the stream, and so mStreamPosition, at 0 before the first frame read.
  mLoader->SetStreamPosition(0, std::ios::beg);
  if (!mLoader->IsStreamGood()) return KTKMF_STREAM_ERROR;
  mLoadedFromBytes = 1;
  mStreamPosition = mLoader->GetStreamPosition();
  return kSuccess;
}

unsigned int TKMFIOManager::IsDataSourcePresent(int source, int* present) const {
  if (!IsKMFLoaded()) return KTKMF_NOT_LOADED;
  *present = GetDataSourceImage(source) ? 1 : 0;
  return kSuccess;
}

unsigned int TKMFIOManager::GetDataStartBytePosition(int source, long long* position) const {
  TImage* entry = nullptr;
  const unsigned int result = FindEntry(source, entry);
  if (result != kSuccess) return result;
  *position = static_cast<long long>(entry->GetDataStartOffset());
  return kSuccess;
}

unsigned int TKMFIOManager::GetStructureVersion(int element, unsigned int* high, unsigned int* low) const {
  if (!IsKMFLoaded()) return KTKMF_NOT_LOADED;
  TImage* entry = nullptr;
  // The first source present supplies the versions, even for KTKMF_File, so a file without any
  // source gives KTKMF_SOURCE_ABSENT. If the first value is absent and the second present, the
  // second one answers.
  for (int source = KTKMF_Signal; source <= KTKMF_Source && !entry; ++source) entry = GetDataSourceImage(source);
  if (!entry) return KTKMF_SOURCE_ABSENT;
  switch (element) {
    case KTKMF_File:
      *high = mLoader->GetVersionHigh();
      *low = mLoader->GetVersionLow();
      break;
    case KTKMF_NimboImage:
      *high = entry->GetNimboVersionHigh();
      *low = entry->GetNimboVersionLow();
      break;
    case KTKMF_CalibImage: {
      // The version a calibration record carries once written: the writer
      // stamps its own on the entry's record, and the record read back
      // reports it. The text buffer grows with the record, so a long axis
      // type text still gets an answer.
      try {
        std::stringstream text;
        text << static_cast<TCalibImageData&>(*entry);
        if (!text) return KTKMF_STREAM_ERROR;
        text.seekg(0);
        TCalibImageData back;
        text >> back;
        if (!text) return KTKMF_STREAM_ERROR;
        *high = back.GetCalibVersionHigh();
        *low = back.GetCalibVersionLow();
      } catch (...) {
        return KTKMF_STREAM_ERROR;
      }
      break;
    }
    case KTKMF_KelvoImage:
      *high = entry->GetKelvoImageVersionHigh();
      *low = entry->GetKelvoImageVersionLow();
      break;
    default:
      return KTKMF_PARAM1_INVALID;
  }
  return kSuccess;
}

unsigned int TKMFIOManager::GetFrameSize(int source, unsigned int* pixels) const {
  TImage* entry = nullptr;
  const unsigned int result = FindEntry(source, entry);
  // The size is in pixels; a caller needs four bytes for each.
  if (result == kSuccess) *pixels = static_cast<unsigned int>(entry->GetDataLength());
  return result;
}

unsigned int TKMFIOManager::GetNumberFrames(int source, unsigned int* frames) const {
  TImage* entry = nullptr;
  const unsigned int result = FindEntry(source, entry);
  if (result == kSuccess) *frames = entry->GetNumberImages();
  return result;
}

unsigned int TKMFIOManager::GetNumberSubImages(int source, unsigned int* count) const {
  TImage* entry = nullptr;
  const unsigned int result = FindEntry(source, entry);
  if (result == kSuccess) *count = static_cast<unsigned int>(entry->GetNumberSubimages());
  return result;
}

unsigned int TKMFIOManager::GetSubImageInfo(int source, unsigned int index, unsigned int* left,
                                            unsigned int* bottom, unsigned int* right, unsigned int* top,
                                            unsigned int* hBin, unsigned int* vBin) const {
  TImage* entry = nullptr;
  const unsigned int result = FindEntry(source, entry);
  if (result != kSuccess) return result;
  // The index here starts at 0 and the entry's numbering at 1. With 3 sub-images, index 0 fetches
  // number 1, index 2 fetches number 3, and index 3 is refused.
  if (index >= static_cast<unsigned int>(entry->GetNumberSubimages())) return KTKMF_PARAM2_INVALID;
  const TSubImage sub = entry->GetSubimageFormat(index + 1);
  *left = static_cast<unsigned int>(sub.left);
  *bottom = static_cast<unsigned int>(sub.bottom);
  *right = static_cast<unsigned int>(sub.right);
  *top = static_cast<unsigned int>(sub.top);
  *hBin = static_cast<unsigned int>(sub.horizontal_bin);
  *vBin = static_cast<unsigned int>(sub.vertical_bin);
  return kSuccess;
}

bool TKMFIOManager::FramesFromMemory() const {
  // A header-only load keeps no frames, whatever the mode is now: its frames
  // still come from the stream.
  return mAccessMode == KTKMF_ReadAll && mLoadedFromBytes == 1 && mLoader->GetReadMode() == KTKMF_ReadAll;
}

unsigned int TKMFIOManager::ReadStreamAt(std::int64_t offset, char* buffer, std::uint64_t count) {
  // Nothing here clears a failed stream, so after a short read later calls stop at this test until
  // another load.
  if (!mLoader->IsStreamGood()) return KTKMF_STREAM_ERROR;
  bool ok = true;
  // Consecutive frames skip this seek. With data starting at byte 1,000 and 256-pixel frames,
  // frame 0 ends at 1,000 + 1,024 = 2,024, which is exactly where frame 1 begins.
  if (offset != mStreamPosition) ok = mLoader->SetStreamPosition(offset, std::ios::beg) == offset;
  if (ok) ok = mLoader->ReadFromStream(buffer, count);
  if (!ok) {
    mStreamPosition = mLoader->GetStreamPosition();
    return KTKMF_STREAM_ERROR;
  }
  mStreamPosition = offset + static_cast<std::int64_t>(count);
  return kSuccess;
}

unsigned int TKMFIOManager::GetFrame(int source, unsigned int index, float* buffer, unsigned int size) {
  TImage* entry = nullptr;
  const unsigned int result = FindEntry(source, entry);
  if (result != kSuccess) return result;
  // Widening to 64 bits here makes the byte counts and offsets below 64-bit products. Frame 2,000
  // of 1,048,576 pixels starts 8,388,608,000 bytes into the data, beyond what 32 bits hold.
  const std::uint64_t frameSize = static_cast<std::uint32_t>(entry->GetDataLength());
  if (index >= entry->GetNumberImages() || size < frameSize) return KTKMF_PARAM2_INVALID;
  if (FramesFromMemory()) {
    // Images are numbered from 1. A pointer obtained here is paired with ReleaseImagePtr after the
    // copy; a null one is not released.
    const float* pixels = entry->ObtainReadImagePtr(index + 1);
    if (!pixels) return KTKMF_STREAM_ERROR;
    std::memcpy(buffer, pixels, frameSize * sizeof(float));
    entry->ReleaseImagePtr(index + 1);
    return kSuccess;
  }
  const std::int64_t offset =
      entry->GetDataStartOffset() + static_cast<std::int64_t>(std::uint64_t{index} * frameSize * 4);
  return ReadStreamAt(offset, reinterpret_cast<char*>(buffer), frameSize * 4);
}

unsigned int TKMFIOManager::GetAllFrames(int source, float* buffer, unsigned int size) {
  TImage* entry = nullptr;
  const unsigned int result = FindEntry(source, entry);
  if (result != kSuccess) return result;
  const std::uint64_t frameSize = static_cast<std::uint32_t>(entry->GetDataLength());
  const std::uint32_t frames = entry->GetNumberImages();
  if (std::uint64_t{frames} * frameSize > size) return KTKMF_PARAM3_INVALID;
  if (FramesFromMemory()) {
    for (std::uint32_t image = 1; image <= frames; ++image) {
      const float* pixels = entry->ObtainReadImagePtr(image);
      if (!pixels) return KTKMF_STREAM_ERROR;
      std::memcpy(buffer, pixels, frameSize * sizeof(float));
      entry->ReleaseImagePtr(image);
      buffer += frameSize;
    }
    return kSuccess;
  }
  // Frames lie back to back in the stream, so one read fetches them all, with at most one seek.
  return ReadStreamAt(entry->GetDataStartOffset(), reinterpret_cast<char*>(buffer), std::uint64_t{frames} * frameSize * 4);
}

unsigned int TKMFIOManager::GetPixelCalibration(int source, int axis, int pixel, double* value) const {
  TImage* entry = nullptr;
  const unsigned int result = FindEntry(source, entry);
  if (result != kSuccess) return result;
  // The checks follow the parameter order, axis, pixel, value, so the first bad one names the
  // error.
  if (axis < KTKMF_CalibX || axis > KTKMF_CalibZ) return KTKMF_PARAM2_INVALID;
  const TKelvoRect rect = entry->GetImageFormat();
  const bool alongZ = axis == KTKMF_CalibZ;
  // X and Y calibration run along the columns and Z along the rows. Both ends are included: with
  // left 1 and right 1,024, pixels 1 and 1,024 pass while 0 and 1,025 are refused.
  const int low = alongZ ? rect.bottom : rect.left;
  const int high = alongZ ? rect.top : rect.right;
  if (pixel < low || pixel > high) return KTKMF_PARAM3_INVALID;
  if (!value) return KTKMF_PARAM4_INVALID;
  const float p = static_cast<float>(pixel);
  switch (axis) {
    case KTKMF_CalibX:
      *value = entry->GetXCal(p);
      break;
    case KTKMF_CalibY:
      *value = static_cast<double>(entry->GetYCal(p));
      break;
    default:
      *value = static_cast<double>(entry->GetZCal(p));
      break;
  }
  return kSuccess;
}
