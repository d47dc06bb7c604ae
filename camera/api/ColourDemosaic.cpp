/*
 * Builds the shared demosaicing object and derives its mosaic phase from an image's origin; hstart
 * 2 with columnOffset 0 gives column phase 1.
 */
#include "ColourDemosaic.h"

namespace {

TColorAlg MakeLibraryDemosaic() {
  TColorAlg demosaic;
  demosaic.SetPhase(0, 0);
  demosaic.SetBackground(0);
  return demosaic;
}

}  // namespace

TColorAlg RGB = MakeLibraryDemosaic();
KelvoUtility::TKelvoCriticalSection RGBLock;

void SetDemosaicPhase(int hstart, int vstart, int columnOffset, int rowOffset) {
  RGB.SetPhase(((hstart - 1) + columnOffset) % 2, (vstart - 1) + rowOffset);
}
