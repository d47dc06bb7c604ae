// The stream buffers under a loaded file: the file itself, or the caller's
// byte array read in place. Both count the seeks that move the read position,
// so the cost of on-demand frame reads can be checked.
#ifndef KELVO_KMFREADER_KMFSTREAMBUFFERS_H
#define KELVO_KMFREADER_KMFSTREAMBUFFERS_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <streambuf>

// Seeks that moved (or tried to move) the position; a position query is none.
class TKmfSeekCounter {
public:
  std::uint64_t GetSeekCount() const { return mSeeks; }

protected:
  void Count(std::streamoff offset, std::ios_base::seekdir way) {
    if (offset != 0 || way != std::ios_base::cur) ++mSeeks;
  }

private:
  std::uint64_t mSeeks = 0;
};

class TKmfFileBuffer : public std::filebuf, public TKmfSeekCounter {
protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
};

// Reads length bytes at bytes without copying them; the caller keeps them
// valid while the buffer is in use.
class TKmfMemoryBuffer : public std::streambuf, public TKmfSeekCounter {
public:
  TKmfMemoryBuffer(const unsigned char* bytes, std::size_t length);

protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
  std::streamsize xsgetn(char_type* destination, std::streamsize count) override;

private:
  char* mBegin;
  char* mEnd;
};

#endif
