// What the save calls ask of the rest of the library besides the slot's
// settings and controller: the queries whose answers go into the header of
// the saved image, and the retrieval of its pixels. The library answers
// through its exported calls (LibrarySaveSources); a test passes its own.
#ifndef KELVO_API_SAVESOURCES_H
#define KELVO_API_SAVESOURCES_H

#include <cstdint>

#include "kelvo.h"

class TSaveSources {
 public:
  virtual ~TSaveSources() = default;
  // GetTemperatureF.
  virtual unsigned int Temperature(float* value) = 0;
  // GetMetaDataInfo and GetRelativeImageTimes.
  virtual unsigned int MetaDataInfo(SYSTEMTIME* start, float* fromStart, unsigned int index) = 0;
  virtual unsigned int RelativeImageTimes(unsigned int first, unsigned int last, unsigned long long* array,
                                          unsigned int size) = 0;
  // The raw metadata of a frame: its word and camera ticks.
  virtual unsigned int RawMetaData(unsigned int* word, unsigned long long* ticks, unsigned int frame) = 0;
  // GetPreAmpGain and GetSensitivity.
  virtual unsigned int PreAmpGain(int index, float* gain) = 0;
  virtual unsigned int Sensitivity(int channel, int speed, int amplifier, int gain, float* sensitivity) = 0;
  // GetAcquiredData and GetImages (images counted from 1).
  virtual unsigned int AcquiredData(int32_t* array, uint32_t size) = 0;
  virtual unsigned int Images(int32_t first, int32_t last, int32_t* array, uint32_t size, int32_t* validFirst,
                              int32_t* validLast) = 0;
  // GetIRIGData: the 17 bytes of the IRIG time code of image index (from 0).
  virtual unsigned int IRIGData(unsigned char* data, unsigned int index) = 0;
};

// The library's own sources: its exported calls.
TSaveSources& LibrarySaveSources();

#endif
