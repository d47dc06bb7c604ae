// A colour camera end to end through libkelvo.so as an application loads it:
// the simulated camera of a colour head (mosaic offsets in its head EEPROM)
// brought up with Initialize, and a mosaic at its offsets demosaiced by the
// library, judged by numpy against the colour rule.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ColourReference.h"
#include "LoadedLibraryFixture.h"

namespace {

constexpr int kColourProduct = 8;

#define COLOUR_CALLS(X) \
  X(GetCYMGShift) X(DemosaicImage)

class ColourEndToEndTest : public LoadedLibraryTest {
 protected:
  COLOUR_CALLS(KELVO_CALL_MEMBER)

  bool LoadColourCalls() {
    return KELVO_MISSING_CALLS(COLOUR_CALLS, kelvo.handle).empty();
  }

  // A colour camera with mosaic offsets x and y in its head EEPROM.
  simcam::TSimulatedUsbCamera& PlugColourCamera(uint8_t x, uint8_t y) {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(kColourProduct);
    EXPECT_TRUE(simcam::MakeColourHead(camera, x, y));
    return camera;
  }

};

TEST_F(ColourEndToEndTest, ColourHeadComesUpWithItsOffsetsAndDemosaicsByTheRule) {
  simcam::TSimulatedUsbCamera& camera = PlugColourCamera(1, 3);
  ASSERT_TRUE(camera.Ready());
  std::string dir = simcam::ConfigFolder("colour_e2e", "Operation=4\n");
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  ASSERT_TRUE(LoadColourCalls());
  ASSERT_EQ(kelvo.Initialize(&dir[0]), 20002u) << Log();

  int xShift = -1, yShift = -1;
  ASSERT_EQ(GetCYMGShift(&xShift, &yShift), 20002u);
  EXPECT_EQ(xShift, 1);
  EXPECT_EQ(yShift, 3);

  // A mosaic at the head's offsets, demosaiced by the library and by numpy
  // from the rule, with values that take the formulas below 0 and past
  // 65535; odd sizes end the rows and columns off the 2 x 2 cells.
  constexpr int width = 67, height = 45, size = width * height;
  std::vector<WORD> planes(3 * size);
  WORD* red = planes.data();
  WORD* green = red + size;
  WORD* blue = green + size;
  std::vector<WORD> mosaic(size);
  uint32_t state = 74;
  for (WORD& v : mosaic) {
    state = state * 1103515245u + 12345u;
    v = static_cast<WORD>(state >> 16);
  }
  for (int algorithm : {0, 1}) {
    ColorDemosaicInfo info{width, height, algorithm, xShift, yShift, 512};
    ASSERT_EQ(DemosaicImage(mosaic.data(), red, green, blue, &info), 20002u);
    EXPECT_EQ(JudgedByNumpy(mosaic, planes, width, height, algorithm, xShift, yShift, 512), "same") << algorithm;
  }
  EXPECT_EQ(kelvo.ShutDown(), 20002u);
  EXPECT_EQ(GetCYMGShift(&xShift, &yShift), 20075u);
}

}  // namespace
