// The file writers under the save calls: given the header image of the
// acquisition (its geometry, number of images and header), they read the
// pixels from the sources and write the KMF file, the raw file or the
// bitmaps. A file that cannot be opened or fully written answers
// STATUS_PARAM1_INVALID; a failed read answers its own code.
#ifndef KELVO_API_SAVEWRITERS_H
#define KELVO_API_SAVEWRITERS_H

#include <cstdint>

#include "KelvoGeometry.h"

class TNimboImage;
class TSaveSources;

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
