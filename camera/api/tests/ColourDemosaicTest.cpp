#include <gtest/gtest.h>

#include "ColourDemosaic.h"

// The class's own defaults (phase 1, background 512) are those of a colour
// camera's images; the library's object starts from 0 for both, and a user
// sets what it needs under the lock.
TEST(ColourDemosaic, TheLibraryObjectStartsAtPhaseAndBackgroundZero) {
  KelvoUtility::TAutoKelvoCriticalSection lock(RGBLock);
  EXPECT_EQ(RGB.GetXPhase(), 0);
  EXPECT_EQ(RGB.GetYPhase(), 0);
  EXPECT_EQ(RGB.GetBackground(), 0);
}
