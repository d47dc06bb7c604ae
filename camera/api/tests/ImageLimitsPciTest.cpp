// The binning limits of a classic head on a simulated PCI card brought up
// with Initialize. The simulated card driver replaces the driver's system
// calls inside the program, so the program links the camera library's
// archives.
#include "InitialisedSlotFixture.h"

namespace {

using ImageLimitsPciTest = InitialisedSlotTest;

TEST_F(ImageLimitsPciTest, ClassicHeadsBinUpTo64Columns) {
  PlugClassicPciCard();
  ASSERT_EQ(Initialise(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  int minimum = 0, horizontal = 0;
  EXPECT_EQ(GetMinimumImageLength(&minimum), STATUS_SUCCESS);
  EXPECT_EQ(minimum, 1);
  EXPECT_EQ(GetMaximumBinning(0, 0, &horizontal), STATUS_SUCCESS);
  EXPECT_EQ(horizontal, 64);
}

}  // namespace
