// The bodies of the save calls, in the frame of the exported call that runs
// them and over the sources it names (SaveSources.h): the refusals in the
// calls' order, the header image, the pixel reads and the file.
#ifndef KELVO_API_SAVECALLS_H
#define KELVO_API_SAVECALLS_H

#include <cstdint>

class TCallFrame;
class TSaveSources;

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
