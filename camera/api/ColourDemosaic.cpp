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
