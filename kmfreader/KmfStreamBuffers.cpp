/*
 * Lets an istream read a file or a caller's byte array through the same interface while counting
 * its seeks. The file buffer counts and then leaves the work to std::filebuf; the memory buffer
 * moves its get pointer inside fixed bounds. A failed seek returns -1, which the stream turns into
 * its fail state.
 */
#include "KmfStreamBuffers.h"

#include <cstring>

std::filebuf::pos_type TKmfFileBuffer::seekoff(off_type offset, std::ios_base::seekdir way,
                                               std::ios_base::openmode which) {
  Count(offset, way);
  return std::filebuf::seekoff(offset, way, which);
}

std::filebuf::pos_type TKmfFileBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
  Count(1, std::ios_base::beg);
  return std::filebuf::seekpos(position, which);
}

// mEnd is computed from mBegin, so mBegin must stay declared first. With no underflow override,
// reaching mEnd reads as end of file.
TKmfMemoryBuffer::TKmfMemoryBuffer(const unsigned char* bytes, std::size_t length)
    : mBegin(const_cast<char*>(reinterpret_cast<const char*>(bytes))), mEnd(mBegin + length) {
  // The get area is only ever read: the bytes stay the caller's and unchanged.
  setg(mBegin, mBegin, mEnd);
}

std::streambuf::pos_type TKmfMemoryBuffer::seekoff(off_type offset, std::ios_base::seekdir way,
                                                   std::ios_base::openmode which) {
  Count(offset, way);
  if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
  off_type base = 0;
  if (way == std::ios_base::cur) {
    base = gptr() - mBegin;
  } else if (way == std::ios_base::end) {
    base = mEnd - mBegin;
  }
  // Subtracting from size keeps a huge positive offset from overflowing the sum. With 100 bytes
  // and base 90, offset 10 lands on 100, the end, and is allowed; offset 11 fails.
  const off_type size = mEnd - mBegin;
  // A target outside the bytes fails without moving, as a file opened for
  // reading that cannot grow.
  if ((offset > 0 && base > size - offset) || (offset < 0 && base < -offset)) return pos_type(off_type(-1));
  const off_type target = base + offset;
  setg(mBegin, mBegin + target, mEnd);
  return pos_type(target);
}

std::streambuf::pos_type TKmfMemoryBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
  Count(1, std::ios_base::beg);
  const off_type target = off_type(position);
  if (!(which & std::ios_base::in) || target < 0 || target > mEnd - mBegin) return pos_type(off_type(-1));
  setg(mBegin, mBegin + target, mEnd);
  return position;
}

std::streamsize TKmfMemoryBuffer::xsgetn(char_type* destination, std::streamsize count) {
  const std::streamsize available = egptr() - gptr();
  const std::streamsize n = count < available ? count : available;
  if (n > 0) {
    std::memcpy(destination, gptr(), static_cast<std::size_t>(n));
    // gbump would take the advance as an int; setg has no such limit.
    setg(eback(), gptr() + n, egptr());
  }
  return n;
}
