// The bodies of the save calls, in the frame of the exported call that runs
// them and over the sources it names (SaveSources.h): the refusals in the
// calls' order, the header image, the pixel reads and the file.
#ifndef KELVO_API_SAVECALLS_H
#define KELVO_API_SAVECALLS_H

#include <cstdint>
#include <memory>

#include "KelvoGeometry.h"

class TCallFrame;
class TNimboImage;
class TSaveSources;

// The header image of the slot's acquisition as a save describes it, and
// what the writers take from the slot's settings and capability object
// besides it.
struct TSaveHeader {
  // Float pixel stores for every image (the writers that are handed the
  // whole image) or header-only (the writers that read the pixels
  // themselves).
  bool allocate = false;
  std::unique_ptr<TNimboImage> image;
  int storeType = 0;
  TSubImage first{};
  int operation = 0;   // SystemOperation
  int cameraType = 0;  // 0 without a capability object
};

// The save calls' slot refusals in their common order: not initialised,
// acquiring, failed, then a null path.
TCallFrame& SaveSlotChecks(TCallFrame& call, const char* path);
// Builds the header image in one controller step: GetImage with the slot's
// store type, the comment made the working comment first when setComment
// (the KMF saves), then WriteKeys. STATUS_MEMORY_OR_FILE_ERROR when the
// image cannot be built.
TCallFrame& BuildSaveHeader(TCallFrame& call, TSaveSources& sources, TSaveHeader& header, bool setComment,
                            const char* comment);

// The multi-channel file (KMF) of the acquisition with comment as its user
// text (the slot's working comment from now on).
unsigned int SaveKmfIn(TCallFrame& call, TSaveSources& sources, const char* path, const char* comment);
// The same after the X calibration (type, unit, four coefficients) was
// checked and stored in the slot's settings; the comment is the slot's
// persistent one.
unsigned int SaveCalibratedKmfIn(TCallFrame& call, TSaveSources& sources, const char* path, int type, int unit,
                                 const float* coefficients);
// Headerless pixels: type 1 16-bit, 2 32-bit, 3 float.
unsigned int SaveRawIn(TCallFrame& call, TSaveSources& sources, const char* path, int type);
// An 8-bit palettised bitmap per image.
unsigned int SaveBmpIn(TCallFrame& call, TSaveSources& sources, const char* path, const char* palette,
                       int32_t ymin, int32_t ymax);

#endif
