// The complex image of a classic head on a slot brought up over the classic
// PCI card: the areas the slot stores, which no exported call reads back
// and no card record shows (a classic head's preparation refuses a complex
// image without a readout pattern), are read directly, and the acquiring
// state is set directly to show that the area count is tested first. The
// random tracks through libkelvo.so are in ClassicCardGeometryPciTest.cpp.
#include <vector>

#include "GeometryFixture.h"

namespace {

class ClassicCardGeometryTest : public GeometryTest {
 protected:
  void UpClassic() {
    PlugClassicPciCard();
    ASSERT_EQ(BringUp(kSlot, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
    Acq().no_vertical_pixels = 100;
    Acq().no_horizontal_pixels = 1024;
  }
};

TEST_F(ClassicCardGeometryTest, ClassicComplexImage) {
  UpClassic();
  std::vector<int> areas(31 * 6, 1);
  EXPECT_EQ(SetComplexImage(31, areas.data()), STATUS_PARAM1_INVALID);
  struct Case {
    const char* name;
    std::vector<int> areas;
    unsigned int expected;
  } const cases[] = {
      {"touching", {1, 1, 10, 100, 1, 1, 11, 1, 20, 100, 1, 1}, STATUS_PARAM2_INVALID},
      {"other columns", {1, 1, 10, 100, 1, 1, 12, 2, 20, 100, 1, 1}, STATUS_PARAM2_INVALID},
      {"upside down", {10, 1, 1, 100, 1, 1}, STATUS_PARAM2_INVALID},
      {"vertical binning 0", {1, 1, 10, 100, 1, 0}, STATUS_PARAM2_INVALID},
      {"horizontal binning 0", {1, 1, 10, 100, 0, 1}, STATUS_PARAM2_INVALID},
      {"binning not dividing", {1, 1, 10, 100, 1, 3}, STATUS_PARAM2_INVALID},
      {"past the top", {1, 1, 101, 100, 1, 1}, STATUS_PARAM2_INVALID},
  };
  for (const Case& c : cases) {
    std::vector<int> a = c.areas;
    EXPECT_EQ(SetComplexImage(static_cast<int>(a.size() / 6), a.data()), c.expected) << c.name;
    EXPECT_EQ(noComplexAreas[kSlot], 0) << c.name;
  }
  EXPECT_EQ(SetComplexImage(1, nullptr), STATUS_PARAM2_INVALID);
  ClearMark();
  std::vector<int> apart = {1, 1, 10, 100, 2, 5, 12, 1, 20, 100, 1, 1};
  ASSERT_EQ(SetComplexImage(2, apart.data()), STATUS_SUCCESS);
  EXPECT_EQ(noComplexAreas[kSlot], 2);
  EXPECT_EQ(complexAreas[kSlot][0], (TSubImage{1, 10, 100, 1, 5, 2}));
  EXPECT_EQ(complexAreas[kSlot][1], (TSubImage{1, 20, 100, 12, 1, 1}));
  EXPECT_TRUE(Marked());
  noComplexAreas[kSlot] = 0;

  mMicroStatus[kSlot] = kSlotAcquiring;
  EXPECT_EQ(SetComplexImage(0, apart.data()), STATUS_PARAM1_INVALID) << "the count before the acquiring test";
  mMicroStatus[kSlot] = kSlotIdle;
}

}  // namespace
