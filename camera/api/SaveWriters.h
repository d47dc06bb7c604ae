// The file writers under the save calls: given the header image of the
// acquisition (its geometry, number of images and header), they read the
// pixels from the sources and write the KMF file, the raw file or the
// bitmaps. A file that cannot be opened or fully written answers
// STATUS_PARAM1_INVALID; a failed read answers its own code.
#ifndef KELVO_API_SAVEWRITERS_H
#define KELVO_API_SAVEWRITERS_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "KelvoGeometry.h"

class TNimboImage;
class TSaveSources;

struct TFreeSeriesBuffer {
  void operator()(void* buffer) const { std::free(buffer); }
};
template <class T>
using TSeriesBuffer = std::unique_ptr<T[], TFreeSeriesBuffer>;

// Uninitialised memory for the values of a series (bytes at least 1), or
// null when it cannot be had. Such a buffer is filled once, page by page: in
// small pages that costs a fault per 4 KiB, more than the copy itself, so a
// large one asks for large pages (advice: a kernel that does not take it
// leaves the small ones).
void* AllocateSeriesBuffer(std::size_t bytes);

// A buffer of count values of a pixel type, or null when memory runs out or
// the count exceeds what the retrieval calls can be asked for.
template <class T>
TSeriesBuffer<T> SeriesBuffer(std::uint64_t count) {
  static_assert(std::is_trivial<T>::value, "the buffer's values are not constructed");
  if (count > UINT32_MAX) return nullptr;
  return TSeriesBuffer<T>(static_cast<T*>(AllocateSeriesBuffer(static_cast<std::size_t>(count == 0 ? 1 : count) * sizeof(T))));
}

// The file with the image as the source of storeType and its pixels read
// image by image (GetImages); the first failed read of that source decides,
// an image that cannot be read is written as zeros.
unsigned int WriteKmfFile(const char* path, TSaveSources& sources, TNimboImage& image, int storeType);
// Every image's pixels (GetAcquiredData) as type 1 16-bit, 2 32-bit or 3
// float; another type sizes the file at 4 bytes a pixel and writes none.
// The file holds exactly the new data.
unsigned int WriteRawFile(const char* path, TSaveSources& sources, const TNimboImage& image, int type);
// One 8-bit bitmap per image of the binned size of first, palette from the
// palette file, counts mapped between ymin and ymax (both 0: the first
// image's extremes); a series numbers its files "%03d" after the path's
// stem.
unsigned int WriteBmpFiles(const char* path, TSaveSources& sources, const TNimboImage& image, const TSubImage& first,
                           const char* palette, int32_t ymin, int32_t ymax);

#endif
