// The binning limits through libkelvo.so of a classic head on a PCI card's
// camera brought up with Initialize on the simulated card driver, whose
// stand-in library the program links.
#include <gtest/gtest.h>

#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

#define IMAGE_LIMIT_CALLS(X) X(GetMinimumImageLength) X(GetMaximumBinning)

class ImageLimitsPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(IMAGE_LIMIT_CALLS)
};

TEST_F(ImageLimitsPciTest, ClassicHeadsBinUpTo64Columns) {
  UpClassicCard("image_limits_pci");
  ASSERT_EQ(up, STATUS_SUCCESS) << Log();
  int minimum = 0, horizontal = 0;
  EXPECT_EQ(GetMinimumImageLength(&minimum), STATUS_SUCCESS);
  EXPECT_EQ(minimum, 1);
  EXPECT_EQ(GetMaximumBinning(0, 0, &horizontal), STATUS_SUCCESS);
  EXPECT_EQ(horizontal, 64);
}

}  // namespace
