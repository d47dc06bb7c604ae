// The library's one colour-filter-array demosaicing object and its lock.
//
// RGB is made when the library is loaded (mosaic phase 0, background 0) and
// destroyed when it is unloaded. It keeps its working state in itself, and a
// phase or background set by one user holds for the next call of any other,
// so a user holds RGBLock from setting the phase to the end of its
// demosaicing.
#ifndef KELVO_API_COLOURDEMOSAIC_H
#define KELVO_API_COLOURDEMOSAIC_H

#include "ColorAlg.h"
#include "KelvoCriticalSection.h"

extern TColorAlg RGB;
extern KelvoUtility::TKelvoCriticalSection RGBLock;

// Phases RGB for an image whose first pixel is column hstart, row vstart
// (from 1) of a sensor whose mosaic starts columnOffset columns and
// rowOffset rows in. The column phase keeps the sign of a negative offset's
// remainder. The caller holds RGBLock.
void SetDemosaicPhase(int hstart, int vstart, int columnOffset, int rowOffset);

#endif
