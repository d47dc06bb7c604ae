// The integer geometry of the readout program: the sub-image rectangles of
// the tracks of a read mode, and the searches that find how many cropped
// images, register rows or tracks fit into the sensor's storage area and
// register in the isolated crop mode. Pure functions of their arguments.
//
// Inputs that would divide by zero never trap: a binning of 0 or below counts
// as 1, no tracks or a height of 0 give no sub-images, and any other count
// whose divisor is 0 comes out 0.
#ifndef KELVO_PATTERN_TRACKGEOMETRY_H
#define KELVO_PATTERN_TRACKGEOMETRY_H

#include "KelvoGeometry.h"

// The sub-images of read mode 0 (full vertical binning), 1 (multi-track),
// 3 (single track; offset is the track centre) or 4 (image; height is the
// vertical binning and left, right, bottom, top the crop, the area when the
// crop is not a rectangle on the sensor). A new array the caller frees with
// delete[], or null for the other read modes.
TSubImage* GenerateSubImages(int readMode, int height, int tracks, int offset, TKelvoRect area, int hbin, int left,
                             int right, int bottom, int top);

// Images besides the first that fit in a storage of `storage` rows when each
// needs `gap` rows more than its height, the rows left over per image, and
// by how many rows a taller crop (up to half the storage) would fit more.
void VCFindMaxImagesInStorage(int storage, int height, int gap, int& images, int& extra, int& grow);

// Lines of p1 + p2 + width + p4 columns that fit in a register of
// registerRows (counted from offset), and the columns left per line.
void VCFindMaxRowsInRegister(int registerRows, int p1, int p2, int width, int p4, int offset, int& count, int& rest);

void VCFindMaxTracksInStorage(int a, int b, int height, int c, int& tracks, int& rest);

#endif
