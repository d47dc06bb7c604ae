// The image every save call describes the current acquisition with: built
// from the slot's settings (GetImage), its header filled from the settings
// and the slot's live state (WriteKeys), and the comment texts that end up
// in its user text.
#ifndef KELVO_API_SAVEIMAGE_H
#define KELVO_API_SAVEIMAGE_H

#include <cstdint>
#include <ctime>
#include <memory>

#include "kelvo.h"

class AcqData;
class Micro;
class TNimboImage;
class TSaveSources;

// What WriteKeys takes from the slot's capability object.
struct TSaveCapabilities {
  int cameraType = 0;
  bool sensorPortConfiguration = false;
};

// The image of the slot's acquisition: store type storeType (recorded in
// store_type, low 8 bits), a float pixel store for every image when
// allocate, else header-only. Null when memory runs out.
std::unique_ptr<TNimboImage> GetImage(AcqData& acq, int storeType, bool allocate);
// Fills the image's header, calibration and pixel block from the slot's
// settings, its controller and the sources' answers.
void WriteKeys(TNimboImage& image, int slot, AcqData& acq, Micro& micro, const TSaveCapabilities& caps,
               TSaveSources& sources);
// The calendar time as local time, daylight saving as the C library finds
// it, in seconds since the epoch.
int64_t TimeFromSystemTime(const SYSTEMTIME& time);
// Replaces the slot's working comment (the one the next saves of any format
// carry) with a copy of comment; null or empty leaves none.
void CopyToKmfComment(int slot, const char* comment);

#endif
