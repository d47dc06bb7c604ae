/*
 * Stores images one after another in equally sized data files and finds them again through a
 * separate index. Spool moves on to the next data file when an image does not fit, writes the
 * image and then enters it in the index, or has the index skip its place if the write failed.
 * Retrieve turns the index's global offset back into a file number and a place in that file, so
 * both sides depend on the same file size and files per directory. Reads open the data file by
 * path, apart from the descriptor kept for writing.
 */
#include "MultiSpooler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/interprocess/file_mapping.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <climits>
#include <cstdint>
#include <cstring>

namespace bip = boost::interprocess;

namespace {

bool fileLength(const char* path, unsigned long long& length) {
  struct stat status {};
  if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  length = static_cast<unsigned long long>(status.st_size);
  return true;
}

// Creates (or truncates) the data file and sizes it with one zero byte at its
// end, so the parts not yet written read as zeros.
bool createSingleEmptyFile(const std::string& path, unsigned long long sizeBytes) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const char zero = 0;
  // One byte at the last place gives the file its full length. sizeBytes must be above zero, which
  // Spool has checked by then.
  const bool sized = ::pwrite(fd, &zero, 1, static_cast<off_t>(sizeBytes - 1)) == 1;
  // close stands first in the condition so that the descriptor is released even when the sizing
  // failed.
  return ::close(fd) == 0 && sized;
}

}  // namespace

template <typename T>
TFileMappingSpool<T>::TFileMappingSpool() : mPageSize(bip::mapped_region::get_page_size()) {}

template <typename T>
TFileMappingSpool<T>::~TFileMappingSpool() {
  CloseFile();
}

template <typename T>
bool TFileMappingSpool<T>::OpenFile(const char* path, unsigned long long) {
  CloseFile();
  unsigned long long length = 0;
  if (path == nullptr || !fileLength(path, length)) return false;
  // Without O_CREAT, a data file that was never created makes this fail instead of starting an
  // empty one.
  mWriteFile = ::open(path, O_WRONLY | O_CLOEXEC);
  if (mWriteFile < 0) return false;
  // The file's real length, not the size passed in, is the bound WriteFile keeps to.
  mWriteFileSize = length;
  return true;
}

template <typename T>
bool TFileMappingSpool<T>::WriteFile(unsigned long long offsetBytes, const T* data, unsigned int count) {
  const unsigned long long bytes = static_cast<unsigned long long>(count) * sizeof(T);
  if (bytes == 0) return true;
  // Only the places the data file was created with.
  if (mWriteFile < 0 || offsetBytes + bytes > mWriteFileSize) return false;
  // A full file system, a file-size limit or an I/O error: the image is
  // refused, nothing waits and nothing faults.
  return mWriter.Write(mWriteFile, data, count, offsetBytes);
}

template <typename T>
bool TFileMappingSpool<T>::CloseFile() {
  const bool closed = mWriteFile < 0 || ::close(mWriteFile) == 0;
  mWriteFile = -1;
  mWriteFileSize = 0;
  return closed;
}

template <typename T>
bool TFileMappingSpool<T>::ReadImage(const char* path, unsigned int sizeBytes, unsigned long long offsetBytes,
                                     T* buffer, unsigned long long) {
  unsigned long long length = 0;
  if (path == nullptr || !fileLength(path, length) || offsetBytes + sizeBytes > length) return false;
  if (sizeBytes == 0) return true;
  // A mapping must start on a page boundary. With 4096-byte pages, 500 bytes at offset 10000 are
  // mapped from 8192 with a span of 2308, and the image starts 1808 bytes into the window.
  const unsigned long long pageStart = offsetBytes - offsetBytes % mPageSize;
  const std::size_t span = static_cast<std::size_t>(offsetBytes - pageStart + sizeBytes);
  try {
    bip::file_mapping file(path, bip::read_only);
    bip::mapped_region window(file, bip::read_only, static_cast<bip::offset_t>(pageStart), span);
    std::memcpy(buffer, static_cast<const char*>(window.get_address()) + (offsetBytes - pageStart), sizeBytes);
  } catch (const bip::interprocess_exception&) {
    return false;
  }
  return true;
}

template <typename T>
TMultiSpooler<T>::TMultiSpooler(const char* stem, unsigned long long fileSize, unsigned int filesPerDirectory,
                                unsigned long long imageCount)
    : mFile(new TFileMappingSpool<T>()),
      mStem(stem != nullptr ? std::string(stem).substr(0, kSpoolPathLength) : std::string()),
      mFileSize(fileSize),
      mFilesPerDirectory(filesPerDirectory),
      mImageCount(imageCount) {
  // The index must exist before Reset, which resets it too, and Reset must run before
  // PopulateHeader so that it does not discard what was just read back.
  mIndex.reset(new TSpoolHeader(mStem.c_str(), mFileSize));
  Reset();
  mImagesAvailable = 0;
  unsigned int lastIndex = 0;
  if (mImageCount == 0 && mIndex->PopulateHeader(lastIndex) == 0 && !mIndex->IsEmpty())
    mImagesAvailable = lastIndex + 1;
}

template <typename T>
TMultiSpooler<T>::~TMultiSpooler() = default;

template <typename T>
void TMultiSpooler<T>::Reset() {
  mNextFileToPrepare = 0;
  mNextFileToOpen = 0;
  mWriteOffset = 0;
  mBaseDirectoryReady = false;
  mWritten = false;
  mFileOpen = false;
  mFailed = false;
  mFirstFailure = 0;
  mIndex->HeaderReset();
  mFile->CloseFile();
}

template <typename T>
bool TMultiSpooler<T>::dataFilePath(unsigned long long directory, unsigned long long file, std::string& path) const {
  path = mStem + "/SpoolDirectory" + std::to_string(directory);
  // ULLONG_MAX asks for the directory alone. With 10 files per directory, file 25 is
  // SpoolDirectory2/SpoolData25.dat under the stem.
  if (file != ULLONG_MAX) path += "/SpoolData" + std::to_string(file) + ".dat";
  // A path cut short could name another data file; such a file is not used.
  return path.size() <= kSpoolPathLength;
}

template <typename T>
bool TMultiSpooler<T>::createBaseDir() {
  if (!mBaseDirectoryReady) {
    struct stat status {};
    if (::stat(mStem.c_str(), &status) == 0) {
      mBaseDirectoryReady = ::access(mStem.c_str(), W_OK) == 0;
    } else {
      ::mkdir(mStem.c_str(), 0775);
      mBaseDirectoryReady = true;
    }
  }
  return mBaseDirectoryReady;
}

// Spool calls this when no file is prepared beyond the one being written: the first image creates
// file 0 and then opens it, the second finds both counters at 1 and creates file 1.
template <typename T>
bool TMultiSpooler<T>::createNextEmptyFile() {
  if (!createBaseDir()) return false;
  const unsigned long long directory = mNextFileToPrepare / mFilesPerDirectory;
  std::string path;
  if (mNextFileToPrepare % mFilesPerDirectory == 0 && dataFilePath(directory, ULLONG_MAX, path)) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) ::mkdir(path.c_str(), 0775);
  }
  const bool created =
      dataFilePath(directory, mNextFileToPrepare, path) && createSingleEmptyFile(path, mFileSize);
  // Moves on even after a failure, so a file that could not be created is not tried again before
  // the next Reset.
  ++mNextFileToPrepare;
  return created;
}

template <typename T>
void TMultiSpooler<T>::noteFailure(unsigned int index) {
  if (mFailed) return;
  mFailed = true;
  mFirstFailure = index;
}

template <typename T>
bool TMultiSpooler<T>::GetFirstFailure(unsigned int& index) const {
  if (mFailed) index = mFirstFailure;
  return mFailed;
}

template <typename T>
bool TMultiSpooler<T>::Spool(unsigned int index, T* data, unsigned int count) {
  const unsigned long long bytes = static_cast<unsigned long long>(count) * sizeof(T);
  // The layout cannot split an image over two data files.
  if (mFileSize == 0 || mFilesPerDirectory == 0 || bytes > mFileSize || bytes > UINT_MAX || data == nullptr) {
    noteFailure(index);
    return false;
  }
  const unsigned int sizeBytes = static_cast<unsigned int>(bytes);
  // The first image of an acquisition starts the index afresh, also over
  // images read back from an earlier spool, whose files it now overwrites.
  if (!mWritten) mIndex->HeaderReset();
  // Keep one data file created ahead of the one being written.
  if (mNextFileToPrepare == mNextFileToOpen) createNextEmptyFile();

  bool written = true;
  // With files of 1000 bytes and images of 400, the third image would end at 1200, so it starts
  // the next file at offset 0 and the last 200 bytes of the old one stay unused.
  if (!mWritten || mWriteOffset + bytes > mFileSize) {
    if (mFileOpen) mFile->CloseFile();
    std::string path;
    const unsigned long long file = mNextFileToOpen++;
    mFileOpen = dataFilePath(file / mFilesPerDirectory, file, path) && mFile->OpenFile(path.c_str(), mFileSize);
    mWriteOffset = 0;
    // After a failed open, later images that belong in this file are refused by WriteFile, as no
    // descriptor is open; the next file gets its own attempt.
    written = mFileOpen;
  }
  if (written) written = mFile->WriteFile(mWriteOffset, data, count);
  // The index places every image as the data files do, written or not, so
  // the offsets of later images stay true.
  bool recorded = false;
  if (written)
    recorded = mIndex->HeaderWrite(index, sizeBytes);
  else
    mIndex->SkipImage(sizeBytes);
  mWriteOffset += bytes;
  // Set after a failed write too; otherwise the next image would reset the index and start another
  // file.
  mWritten = true;
  if (!recorded) noteFailure(index);
  return recorded;
}

template <typename T>
bool TMultiSpooler<T>::locate(unsigned int index, unsigned int& sizeBytes, unsigned long long& offset) {
  // The zero test guards the remainder below. With 1000-byte files, 800 bytes at offset 2300 would
  // end at 1100 in file 2, so that entry is rejected.
  if (mFileSize == 0 || !mIndex->Availability_Size_Offset(index, sizeBytes, offset)) return false;
  // An index read back from disk may name a place no image can have: one
  // that runs past the end of its data file.
  return offset % mFileSize + sizeBytes <= mFileSize && sizeBytes % sizeof(T) == 0;
}

template <typename T>
bool TMultiSpooler<T>::GetImageSize(unsigned int index, unsigned int& count) {
  unsigned int sizeBytes = 0;
  unsigned long long offset = 0;
  if (!locate(index, sizeBytes, offset)) return false;
  count = static_cast<unsigned int>(sizeBytes / sizeof(T));
  return true;
}

template <typename T>
bool TMultiSpooler<T>::IsImageAvailable(unsigned int index) {
  unsigned int sizeBytes = 0;
  unsigned long long offset = 0;
  // Judges by the index alone and does not look whether the data file is there.
  return locate(index, sizeBytes, offset);
}

template <typename T>
bool TMultiSpooler<T>::Retrieve(unsigned int index, T* buffer, unsigned int count) {
  unsigned int sizeBytes = 0;
  unsigned long long offset = 0;
  if (buffer == nullptr || mFilesPerDirectory == 0 || !locate(index, sizeBytes, offset)) return false;
  if (sizeBytes / sizeof(T) > count) return false;
  // With 1000-byte files, offset 2400 is byte 400 of file 2. This holds because the unused ends of
  // earlier files count in the global offset.
  const unsigned long long file = offset / mFileSize;
  const unsigned long long inFile = offset % mFileSize;
  std::string path;
  if (!dataFilePath(file / mFilesPerDirectory, file, path)) return false;
  return mFile->ReadImage(path.c_str(), sizeBytes, inFile, buffer, mFileSize);
}

template <typename T>
void TMultiSpooler<T>::GetStem(char* buffer) {
  if (buffer == nullptr) return;
  // The buffer must have room for up to kSpoolPathLength characters and the terminating zero.
  std::memcpy(buffer, mStem.c_str(), mStem.size() + 1);
}

template <typename T>
unsigned int TMultiSpooler<T>::GetNumberAvailable() {
  if (!mWritten) return mImagesAvailable;
  return mIndex->IsEmpty() ? 0 : mIndex->GetLastIndexWritten() + 1;
}

template class TFileMappingSpool<unsigned short>;
template class TFileMappingSpool<unsigned int>;
template class TFileMappingSpool<unsigned char>;
template class TMultiSpooler<unsigned short>;
template class TMultiSpooler<unsigned int>;
template class TMultiSpooler<unsigned char>;
