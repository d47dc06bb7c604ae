// Random-track read mode: the caller's list of horizontal bands is checked
// against the sensor and the camera, the advanced list form (with a column
// range and binning) is converted, and the tracks are turned into sub-image
// records for the slot's settings. The readout program's room for the
// pattern is judged by TRTrkEvaluation.
#ifndef KELVO_PARAMS_RANDOMTRACKS_H
#define KELVO_PARAMS_RANDOMTRACKS_H

#include <cstdint>

#include "KelvoGeometry.h"

class AcqData;
class TCameraCapabilities;

struct TTrack {
  std::int32_t StartRow;  // sensor rows, 1-based, inclusive
  std::int32_t EndRow;
};

// Column range and binning of the advanced form. minimumImageLength is the
// least number of columns an image may have on the camera.
unsigned int validateRowCoordinates(const AcqData& acq, const TCameraCapabilities& caps, int minimumImageLength,
                                    int* firstColumn, int* lastColumn, int* hBin);

// Converts n advanced records (six values each: start row, end row, first
// column, last column, binning, a positive value) into tracks and answers the
// common column range and binning.
unsigned int convertAdvancedRT(const AcqData& acq, const TCameraCapabilities& caps, int minimumImageLength,
                               const int* records, TTrack* tracks, int n, int* firstColumn, int* lastColumn,
                               int* hBin);

// Order, gaps and bounds of the tracks.
unsigned int randomTrackCheck1(const AcqData& acq, const TCameraCapabilities& caps, int n, const TTrack* tracks);

// Writes the storage records of the tracks into storage (room for n records)
// and answers how many it wrote; neighbouring tracks merge into one record on
// cameras that read them as one band.
int copyTracksToStorageArea(const AcqData& acq, int n, const TTrack* tracks, int firstColumn, int lastColumn,
                            TSubImage* storage);

#endif
