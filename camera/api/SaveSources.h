// What the save calls ask of the rest of the library besides the slot's
// settings and controller: the queries whose answers go into the header of
// the saved image, and the retrieval of its pixels. The library answers
// through its exported calls (LibrarySaveSources); a test passes its own.
#ifndef KELVO_API_SAVESOURCES_H
#define KELVO_API_SAVESOURCES_H

#include <cstdint>

#include "kelvo.h"
#include "kelvostatus.h"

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
  // Images first to last (from 1) of the acquisition exactly as
  // AcquiredData(array, size) gives them, size being the values of the whole
  // acquisition: a save reads a long series a piece at a time. Answers
  // STATUS_UNSUPPORTED, reading nothing, when a piece would not read as the
  // whole does; such an acquisition is read whole.
  virtual unsigned int AcquiredImages(uint32_t first, uint32_t last, int32_t* array, uint32_t size) {
    (void)first, (void)last, (void)array, (void)size;
    return STATUS_UNSUPPORTED;
  }
  // GetIRIGData: the 17 bytes of the IRIG time code of image index (from 0).
  virtual unsigned int IRIGData(unsigned char* data, unsigned int index) = 0;
};

// The library's own sources: its exported calls.
TSaveSources& LibrarySaveSources();

// AcquiredImages of the library: the checks of GetAcquiredData, then the
// images asked for; the first piece also reads the series' last image, so a
// series that memory no longer holds whole is refused before any of it is
// used.
unsigned int ktsys_GetAcquiredImages(uint32_t first, uint32_t last, int32_t* array, uint32_t size);

#endif
