// The sizes of the current acquisition that preparation and retrieval agree
// on: P, the pixels of one image of the slot's sub-image list, and N, the
// images the acquisition holds.
#ifndef KELVO_API_ACQUISITIONGEOMETRY_H
#define KELVO_API_ACQUISITIONGEOMETRY_H

#include <cstdint>

class AcqData;

// The sum over the sub-images of (width × height) / (vertical bin ×
// horizontal bin), each quotient an integer division; 0 for a list whose sum
// is not a count of 32-bit size (negative, beyond 2^32 - 1, or a zero
// binning).
uint32_t ImagePixels(const AcqData& acq);
// number_in_series in the series modes (3, 9, and 6 as a series), FKTracks
// in fast kinetics that stores tracks as images, else 1.
int32_t ImageCount(const AcqData& acq);

#endif
