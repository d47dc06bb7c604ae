#include "FitsSpooler.h"

#include <algorithm>
#include <cstring>
#include <new>


namespace {

std::size_t ElementBytes(unsigned int fitsDataType) { return fitsDataType == 0 || fitsDataType == 2 ? 2 : 4; }

}  // namespace

template <typename T>
std::string TFitsSpooler<T>::StemOf(const char* fileName) {
  return SeriesWriter::TFileNames::StemOf(fileName != nullptr ? fileName : "");
}

template <typename T>
TFitsSpooler<T>::TFitsSpooler(FitsStagedHandle* handle, unsigned int imageLength, const char* fileName,
                              unsigned int fitsDataType, unsigned int imagesPerFile, int typeCode)
    : TFormatSpooler<T>(StemOf(fileName).c_str()),
      mHandle(handle),
      mImageLength(imageLength),
      mFitsDataType(fitsDataType),
      mImagesPerFile(imagesPerFile),
      mFiles(this->mStem, ".fits"),
      mSplit(imagesPerFile),
      mTypeCode(typeCode),
      mElementBytes(ElementBytes(fitsDataType)) {
  Reset();
}

template <typename T>
TFitsSpooler<T>::~TFitsSpooler() {
  if (mHandle != nullptr) {
    stagedwriteend(mHandle);
    stagedwritefree(mHandle);
  }
}

template <typename T>
bool TFitsSpooler<T>::StartFile(unsigned long long fileIndex) {
  const std::string name = mFiles.OfFile(fileIndex);
  mCurrentFile = fileIndex;
  // The writer's image calls answer 0 without a file, so whether there is
  // one is kept here.
  mFileOpen = stagedwritestart(mHandle, name.c_str(), mTypeCode) == 0;
  return mFileOpen;
}

template <typename T>
bool TFitsSpooler<T>::EndFile() {
  // An acquisition whose first image never came keeps the start time the
  // control put in the key record.
  if (mStartTime != 0) sendacqtime(mHandle, mStartTime);
  const bool ended = stagedwriteend(mHandle) == 0;
  const bool wasOpen = mFileOpen;
  mFileOpen = false;
  return ended && wasOpen;
}

template <typename T>
bool TFitsSpooler<T>::Initialize() {
  if (mHandle == nullptr || mImagesPerFile == 0 || mImageLength == 0) return false;
  this->mLock.Enter();
  bool ok = StartFile(0);
  if (ok) {
    mFastKinetics = mHandle->keys.acqmode == 4;
    const unsigned long long planes = mFastKinetics ? static_cast<unsigned long long>(std::max<int64_t>(mHandle->keys.nfk, 0)) : 1;
    const unsigned long long perWrite = static_cast<unsigned long long>(std::max<int64_t>(mHandle->pixelsPerImage, 0)) * planes;
    mElements = static_cast<std::size_t>(std::max<unsigned long long>(perWrite, mImageLength));
    try {
      mConversionBuffer.assign(mElements * mElementBytes, 0);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  this->mFinished = false;
  this->mLock.Exit();
  return ok;
}

template <typename T>
void TFitsSpooler<T>::Reset() {
  this->mLock.Enter();
  this->mNumberSpooled = 0;
  mStartTime = 0;
  this->mFinished = false;
  this->ClearFailure();
  this->mLock.Exit();
}

template <typename T>
const void* TFitsSpooler<T>::Convert(const T* data, unsigned int length) {
  const std::size_t given = std::min<std::size_t>(data != nullptr ? length : 0, mElements);
  // 16-bit pixels kept as they are go to the writer directly when the
  // caller's buffer holds everything it reads.
  if constexpr (sizeof(T) == 2) {
    if (mFitsDataType == 0 && given == mElements) return data;
  }
  unsigned char* out = mConversionBuffer.data();
  switch (mFitsDataType) {
    case 0: {
      auto* p = reinterpret_cast<std::uint16_t*>(out);
      for (std::size_t i = 0; i < given; ++i) p[i] = static_cast<std::uint16_t>(data[i]);
      break;
    }
    case 1: {
      auto* p = reinterpret_cast<std::uint32_t*>(out);
      for (std::size_t i = 0; i < given; ++i) p[i] = static_cast<std::uint32_t>(data[i]);
      break;
    }
    case 2: {
      auto* p = reinterpret_cast<std::int16_t*>(out);
      for (std::size_t i = 0; i < given; ++i) p[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[i]));
      break;
    }
    case 3: {
      auto* p = reinterpret_cast<std::int32_t*>(out);
      for (std::size_t i = 0; i < given; ++i) p[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(data[i]));
      break;
    }
    default: {
      auto* p = reinterpret_cast<float*>(out);
      for (std::size_t i = 0; i < given; ++i) p[i] = static_cast<float>(data[i]);
      break;
    }
  }
  // Pixels a short image lacks are zeros, never a previous image's.
  std::memset(out + given * mElementBytes, 0, (mElements - given) * mElementBytes);
  return out;
}

template <typename T>
bool TFitsSpooler<T>::Spool(unsigned int index, T* data, unsigned int length) {
  this->mLock.Enter();
  if (this->mFinished) {
    this->mLock.Exit();
    return true;
  }
  if (mHandle == nullptr || mConversionBuffer.empty()) {
    this->mLock.Exit();
    return false;
  }
  if (index == 0) mStartTime = std::time(nullptr);
  bool ok = true;
  // The file follows the image's own number, so an image that comes after a
  // missed file boundary still lands in its own file, never in a plane of
  // the file before.
  const unsigned long long fileIndex = mSplit.FileOf(index);
  if (fileIndex != mCurrentFile) {
    // Ending a file empties the handle's track list; every file of a
    // random-track series lists its tracks.
    const auto tracks = mHandle->keys.subrects;
    if (!EndFile()) this->NoteFailure(index);
    mHandle->keys.subrects = tracks;
    ok = StartFile(fileIndex);
  }
  if (ok && !mFileOpen) ok = false;
  if (ok) {
    const void* pixels = Convert(data, length);
    const int status = mFastKinetics ? stagedwriteFKimages(mHandle, pixels)
                                     : stagedwritenewimage(mHandle, pixels, static_cast<int64_t>(mSplit.PlaceOf(index)));
    ok = status == 0;
  }
  this->ImageDone(index, ok);
  this->mLock.Exit();
  return ok;
}

template <typename T>
void TFitsSpooler<T>::Finalise() {
  this->mLock.Enter();
  this->mFinished = true;
  if (mHandle != nullptr) {
    if (!EndFile()) this->NoteFailure(this->mNumberSpooled.load());
    stagedwritefree(mHandle);
    // The handle is the pool's again and may serve another spool.
    mHandle = nullptr;
  }
  this->mLock.Exit();
}

template <typename T>
bool TFitsSpooler<T>::GetImageSize(unsigned int index, unsigned int& size) {
  size = 0;
  if (index >= this->mNumberSpooled.load()) return false;
  size = mImageLength;
  return true;
}

template class TFitsSpooler<unsigned short>;
template class TFitsSpooler<unsigned int>;
