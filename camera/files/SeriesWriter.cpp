#include "SeriesWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace SeriesWriter {

std::string TFileNames::Further(unsigned long long number) const {
  return mStem + "_X" + std::to_string(number) + mExtension;
}

std::string TFileNames::Numbered(unsigned long long number, int digits) const {
  char text[32];
  std::snprintf(text, sizeof text, "_%0*llu", digits, number);
  return mStem + text + mExtension;
}

std::string TFileNames::StemOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return extension ? path.substr(0, dot) : path;
}

std::string TFileNames::StemOf(const std::string& path, std::initializer_list<const char*> extensions) {
  for (const char* extension : extensions) {
    const std::size_t n = std::strlen(extension);
    if (path.size() < n) continue;
    bool same = true;
    for (std::size_t i = 0; i < n && same; ++i)
      same = std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) == extension[i];
    if (same) return path.substr(0, path.size() - n);
  }
  return path;
}

bool IsSpecialFile(const std::string& name) {
  struct stat status {};
  return ::lstat(name.c_str(), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) ||
                                                 S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode));
}

bool TOutputFile::Open(const std::string& name, std::size_t bufferBytes, TExisting existing) {
  Close();
  mFailed = false;
  mStream.clear();
  mWriteOver = existing == TExisting::WriteOver;
  mPosition = mWritten = 0;
  // Non-blocking, so that a FIFO with no reader at the name answers at once
  // instead of waiting for one; a FIFO or socket is not written at all, and
  // a regular file is emptied only once it is known to be one.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) ||
      ::fcntl(fd, F_SETFL, 0) != 0 || (!mWriteOver && S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return false;
  }
  // Written over, the descriptor decides what becomes of the old bytes.
  mFile = ::fdopen(fd, "w");
  if (mFile == nullptr) ::close(fd);
  if (mFile == nullptr) return false;
  if (bufferBytes != 0) {
    mFileBuffer.resize(bufferBytes);
    std::setvbuf(mFile, mFileBuffer.data(), _IOFBF, mFileBuffer.size());
  }
  return true;
}

bool TOutputFile::Write(const void* data, std::size_t bytes) {
  if (mFile == nullptr || mFailed) return false;
  if (bytes != 0 && std::fwrite(data, 1, bytes, mFile) != bytes) mFailed = true;
  mPosition += bytes;
  mWritten = std::max(mWritten, mPosition);
  return !mFailed;
}

bool TOutputFile::Seek(std::uint64_t offset) {
  if (mFile == nullptr || mFailed) return false;
  if (mWriteOver && offset > mWritten) {
    // A gap reads as zeros, as in a file emptied first, not as the old
    // bytes it passes over.
    static const char zeros[4096] = {};
    if (!Seek(mWritten)) return false;
    while (mPosition < offset && Write(zeros, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zeros, offset - mPosition)))) {
    }
    return !mFailed;
  }
  if (fseeko(mFile, static_cast<off_t>(offset), SEEK_SET) != 0) mFailed = true;
  mPosition = offset;
  return !mFailed;
}

bool TOutputFile::Flush() {
  if (mFile == nullptr) return false;
  if (std::fflush(mFile) != 0 || std::ferror(mFile) != 0) mFailed = true;
  return !mFailed;
}

bool TOutputFile::Close() {
  if (mFile == nullptr) return true;
  if (std::ferror(mFile) != 0) mFailed = true;
  if (mWriteOver) {
    // Old bytes past the new end would read as part of the file; after a
    // failure none of the old file is left to pass for the new one. Only a
    // regular file has an end to cut.
    if (std::fflush(mFile) != 0) mFailed = true;
    struct stat status {};
    const int fd = ::fileno(mFile);
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        ::ftruncate(fd, static_cast<off_t>(mFailed ? 0 : mWritten)) != 0)
      mFailed = true;
  }
  if (std::fclose(mFile) != 0) mFailed = true;
  mFile = nullptr;
  return !mFailed;
}

TOutputFile::TStreamBuffer::int_type TOutputFile::TStreamBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return mOwner.Write(&byte, 1) ? c : traits_type::eof();
}

std::streamsize TOutputFile::TStreamBuffer::xsputn(const char* data, std::streamsize count) {
  if (count <= 0) return 0;
  return mOwner.Write(data, static_cast<std::size_t>(count)) ? count : 0;
}

TOutputFile::TStreamBuffer::pos_type TOutputFile::TStreamBuffer::seekoff(off_type offset,
                                                                          std::ios_base::seekdir direction,
                                                                          std::ios_base::openmode) {
  std::FILE* file = mOwner.mFile;
  if (file == nullptr || mOwner.mFailed) return pos_type(off_type(-1));
  const int whence = direction == std::ios_base::beg ? SEEK_SET : direction == std::ios_base::end ? SEEK_END : SEEK_CUR;
  if (!(direction == std::ios_base::cur && offset == 0) && fseeko(file, static_cast<off_t>(offset), whence) != 0) {
    mOwner.mFailed = true;
    return pos_type(off_type(-1));
  }
  const off_t at = ftello(file);
  if (at < 0) {
    mOwner.mFailed = true;
    return pos_type(off_type(-1));
  }
  mOwner.mPosition = static_cast<std::uint64_t>(at);
  return pos_type(static_cast<off_type>(at));
}

TOutputFile::TStreamBuffer::pos_type TOutputFile::TStreamBuffer::seekpos(pos_type position,
                                                                          std::ios_base::openmode mode) {
  return seekoff(off_type(position), std::ios_base::beg, mode);
}

}  // namespace SeriesWriter
