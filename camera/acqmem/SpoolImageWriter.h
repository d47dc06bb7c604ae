// Writes a spooled image into its file at an offset, a piece at a time
// through a small staging piece of the writer's own, converted on the way to
// the width the file stores (16-bit pixels widened to 32 bits, or 32-bit
// pixels cut to their low 16 bits without clamping).
//
// The pieces go through the staging piece also when the widths agree, so the
// kernel reads the same few warm pages for every image rather than the
// image's own memory, a transfer-ring slot. On a virtual machine the
// kernel's first read of each page of a fresh ring costs a trip to the
// hypervisor: written straight from the slots, the first pass over the ring
// took up to 50 ms an image (1 ms afterwards), longer than a fast camera's
// frame period, and the ring overran at the start of the acquisition. Once
// the pages are warm, a piece of this size costs no more than one write
// straight from the image.
#ifndef KELVO_ACQMEM_SPOOLIMAGEWRITER_H
#define KELVO_ACQMEM_SPOOLIMAGEWRITER_H

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

// One block copy when the widths agree; otherwise each value widened or cut
// to its low bits, as the plain conversion between unsigned types does.
template <typename From, typename To>
void ConvertSpoolElements(const From* from, To* to, unsigned int count) {
  if constexpr (std::is_same<From, To>::value) {
    std::memcpy(to, from, sizeof(To) * count);
  } else {
    for (unsigned int i = 0; i < count; ++i) to[i] = static_cast<To>(from[i]);
  }
}

// U is the element type the file stores. One writer at a time.
template <typename U>
class TSpoolImageWriter {
 public:
  TSpoolImageWriter() : mStaging(kStagingBytes / sizeof(U)) {}

  // All count elements, each converted to U, at offsetBytes of the open
  // file. False on any failure (a full file system, a file-size limit, an
  // I/O error); the image may then be partly written.
  template <typename T>
  bool Write(int file, const T* data, unsigned int count, unsigned long long offsetBytes) {
    for (unsigned int done = 0; done < count;) {
      const unsigned int n = std::min<unsigned int>(count - done, static_cast<unsigned int>(mStaging.size()));
      ConvertSpoolElements(data + done, mStaging.data(), n);
      if (!writeAt(file, mStaging.data(), static_cast<std::size_t>(n) * sizeof(U),
                   offsetBytes + static_cast<unsigned long long>(done) * sizeof(U)))
        return false;
      done += n;
    }
    return true;
  }

 private:
  // A whole number of pages, small enough to stay in the cache between copy
  // and write.
  static constexpr std::size_t kStagingBytes = 256 * 1024;

  static bool writeAt(int file, const U* data, std::size_t bytes, unsigned long long offset) {
    const char* from = reinterpret_cast<const char*>(data);
    while (bytes > 0) {
      const ssize_t written = ::pwrite(file, from, bytes, static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      from += written;
      bytes -= static_cast<std::size_t>(written);
      offset += static_cast<unsigned long long>(written);
    }
    return true;
  }

  std::vector<U> mStaging;
};

#endif
