// The binning limits through libkelvo.so of a classic head on a PCI card's
// camera brought up with Initialize on the simulated card driver, whose
// stand-in library the program links.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ClassicPciCard.h"
#include "LoadedLibraryFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

#define IMAGE_LIMIT_CALLS(X) X(GetMinimumImageLength) X(GetMaximumBinning)

class ImageLimitsPciTest : public LoadedLibraryTest {
 protected:
  void TearDown() override {
    LoadedLibraryTest::TearDown();
    cards.reset();
  }

  IMAGE_LIMIT_CALLS(KELVO_CALL_MEMBER)
  usbsim::SimThermalHead thermal;
  std::unique_ptr<simcam::TSimulatedPciCards> cards;
};

TEST_F(ImageLimitsPciTest, ClassicHeadsBinUpTo64Columns) {
  PlugClassicPciCard(cards, thermal);
  ASSERT_TRUE(kelvo.Load());
  ASSERT_EQ(KELVO_MISSING_CALLS(IMAGE_LIMIT_CALLS, kelvo.handle), "");
  std::string dir = ClassicPciFolder("image_limits_pci", "Operation=4\nHead=DV437\nController=CC-010\n", "DV437",
                                     "CodeFile=full.out\n", {"pciifpga.rbf", "pciifpga_66.rbf"});
  ASSERT_EQ(kelvo.Initialize(&dir[0]), STATUS_SUCCESS) << Log();
  int minimum = 0, horizontal = 0;
  EXPECT_EQ(GetMinimumImageLength(&minimum), STATUS_SUCCESS);
  EXPECT_EQ(minimum, 1);
  EXPECT_EQ(GetMaximumBinning(0, 0, &horizontal), STATUS_SUCCESS);
  EXPECT_EQ(horizontal, 64);
}

}  // namespace
