#include "SingleSpooler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "KelvoFileMap.h"
#include "KelvoFileMapView.h"

using KelvoUtility::TKelvoFileMap;
using KelvoUtility::TKelvoFileMapView;

namespace {

// The length of a regular file, without creating it.
bool regularFileLength(const std::string& path, unsigned long long& length) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  length = static_cast<unsigned long long>(status.st_size);
  return true;
}

}  // namespace

template <typename T, typename U>
TSingleSpooler<T, U>::TSingleSpooler(const char* stem) : mStem(stem != nullptr ? stem : "") {}

template <typename T, typename U>
std::string TSingleSpooler<T, U>::FileName(unsigned int index) const {
  char number[16];
  std::snprintf(number, sizeof number, "%010u.dat", index);
  return mStem + number;
}

template <typename T, typename U>
void TSingleSpooler<T, U>::noteFailure(unsigned int index) {
  unsigned int none = kNone;
  mFirstFailure.compare_exchange_strong(none, index);
}

template <typename T, typename U>
void TSingleSpooler<T, U>::noteWritten(unsigned int index) {
  std::lock_guard<std::mutex> hold(mWrittenLock);
  if (index >= mWritten.size()) mWritten.resize(static_cast<std::size_t>(index) + 1, false);
  mWritten[index] = true;
}

template <typename T, typename U>
bool TSingleSpooler<T, U>::written(unsigned int index) const {
  std::lock_guard<std::mutex> hold(mWrittenLock);
  return index < mWritten.size() && mWritten[index];
}

template <typename T, typename U>
bool TSingleSpooler<T, U>::GetFirstFailure(unsigned int& index) const {
  const unsigned int failure = mFirstFailure;
  if (failure == kNone) return false;
  index = failure;
  return true;
}

template <typename T, typename U>
bool TSingleSpooler<T, U>::Spool(unsigned int index, T* data, unsigned int count) {
  if (data == nullptr || count == 0) {
    noteFailure(index);
    return false;
  }
  const std::string path = FileName(index);
  // An existing file keeps its length: the image replaces its first bytes,
  // as it always has. No execute bit on a data file.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  bool written = file >= 0;
  if (written) {
    written = mWriter.Write(file, data, count, 0);
    // Only an image that reached the disk counts as spooled: each image is
    // flushed synchronously before the next, so a crash loses none that
    // the store reported spooled. A writer held to the disk's pace falls
    // behind a faster camera; the images the ring then misses are reported
    // as a failed spool, not lost silently.
    written = written && ::fdatasync(file) == 0;
    written = ::close(file) == 0 && written;
  }
  if (written) {
    try {
      noteWritten(index);
    } catch (const std::bad_alloc&) {
      written = false;
    }
  }
  if (!written) {
    noteFailure(index);
    return false;
  }
  mImagesAvailable = index + 1;
  return true;
}

template <typename T, typename U>
bool TSingleSpooler<T, U>::GetImageSize(unsigned int index, unsigned int& count) {
  unsigned long long length = 0;
  if (index >= mImagesAvailable || !written(index) || !regularFileLength(FileName(index), length)) return false;
  count = static_cast<unsigned int>(
      std::min<unsigned long long>(length / sizeof(U), std::numeric_limits<unsigned int>::max()));
  return true;
}

template <typename T, typename U>
bool TSingleSpooler<T, U>::IsImageAvailable(unsigned int index) {
  unsigned long long length = 0;
  return regularFileLength(FileName(index), length);
}

template <typename T, typename U>
bool TSingleSpooler<T, U>::Retrieve(unsigned int index, T* buffer, unsigned int count) {
  if (buffer == nullptr || count == 0 || index >= mImagesAvailable || !written(index)) return false;
  const std::string path = FileName(index);
  // The read-only file map would create a missing file, and a view past the
  // file's end is refused anyway: look first.
  unsigned long long length = 0;
  if (!regularFileLength(path, length) || length < static_cast<unsigned long long>(count) * sizeof(U)) return false;
  TKelvoFileMap map(path.c_str(), TKelvoFileMap::eReadOnly, 0);
  if (!map.Open()) return false;
  TKelvoFileMapView<U> view(&map, 0, count, TKelvoFileMapView<U>::eReadOnly, false);
  if (!view.Open()) return false;
  const U* in = view.GetReadPointer();
  if (in == nullptr) return false;
  ConvertSpoolElements(in, buffer, count);
  return true;
}

template <typename T, typename U>
void TSingleSpooler<T, U>::GetStem(char* buffer) {
  if (buffer == nullptr) return;
  const std::size_t n = std::min<std::size_t>(mStem.size(), kAMStemLength - 1);
  std::memcpy(buffer, mStem.data(), n);
  buffer[n] = '\0';
}

template <typename T, typename U>
void TSingleSpooler<T, U>::Reset() {
  mImagesAvailable = 0;
  mFirstFailure = kNone;
  std::lock_guard<std::mutex> hold(mWrittenLock);
  mWritten.clear();
}

template class TSingleSpooler<unsigned short, unsigned short>;
template class TSingleSpooler<unsigned short, unsigned int>;
template class TSingleSpooler<unsigned int, unsigned int>;
template class TSingleSpooler<unsigned int, unsigned short>;
template class TSingleSpooler<unsigned char, unsigned char>;
