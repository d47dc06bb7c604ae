// Builders of the sub-image lists of the read modes. Each array builder
// returns a new array (delete[]) that the caller hands to AcqData, or null
// for a read mode it does not build. A number of tracks below 1 or a
// binning below 1 gives null (and NumberOfSubImages 0) rather than a
// division by zero.
#ifndef KELVO_API_SUBIMAGEGENERATORS_H
#define KELVO_API_SUBIMAGEGENERATORS_H

#include "KelvoGeometry.h"

// Records of the multi-track list: tracks, or 1 when the tracks fill the region and form one sub-image.
int NumberOfSubImages(int height, int tracks, TKelvoRect region);
TSubImage* GenerateSubImagesFr(int readMode, int height, int tracks, int offset, TKelvoRect region, int hbin,
                               int left, int right, int bottom, int top);
TSubImage* GenerateFKSubImages(int readMode, int rows, int tracks, int offset, TKelvoRect region, int hbin,
                               int vbin);
TSubImage* GenerateSISubImages(int height, int count, int vbin, int hbin, int gap, int offset, int left, int right);

#endif
