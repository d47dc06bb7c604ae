// The random tracks and complex image of a classic head, whose touching
// tracks of equal height merge into one record, on a slot brought up over the
// classic PCI card, whose driver is simulated inside the program: the camera
// library's archives are linked, as the detector's size is shaped and the
// stored tracks and areas, which no exported call reads back, are read
// directly. The calls through libkelvo.so are in ClassicCardCallsPciTest.cpp.
#include <vector>

#include "GeometryFixture.h"

namespace {

class ClassicCardGeometryTest : public GeometryTest {
 protected:
  void UpClassic(int rows = 100) {
    PlugClassicPciCard();
    ASSERT_EQ(BringUp(kSlot, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
    Acq().no_vertical_pixels = rows;
    Acq().no_horizontal_pixels = 1024;
  }
  std::vector<TSubImage> Stored() {
    const AcqData& acq = Acq();
    if (acq.RandomTrack.Tracks == nullptr) return {};
    return std::vector<TSubImage>(acq.RandomTrack.Tracks, acq.RandomTrack.Tracks + acq.RandomTrack.noTracks);
  }
};

TEST_F(ClassicCardGeometryTest, ClassicHeadMergesTouchingTracksOfEqualHeight) {
  UpClassic();
  ClearMark();
  std::vector<int> touching = {1, 10, 11, 20};
  ASSERT_EQ(SetRandomTracks(2, touching.data()), STATUS_SUCCESS);
  EXPECT_EQ(Stored(), (std::vector<TSubImage>{{1, 20, 1024, 1, 10, 1}})) << "one record, two image rows";
  EXPECT_TRUE(Marked());

  struct Case {
    const char* name;
    int number;
    std::vector<int> areas;
    unsigned int expected;
  } const cases[] = {
      {"touching, different heights", 2, {1, 10, 11, 25}, STATUS_PARAM2_INVALID},
      {"overlapping", 2, {5, 10, 8, 20}, STATUS_PARAM2_INVALID},
      {"descending", 2, {30, 40, 1, 10}, STATUS_PARAM2_INVALID},
      {"past the top", 1, {90, 101}, STATUS_PARAM2_INVALID},
      {"none", 0, {1, 2}, STATUS_PARAM1_INVALID},
      {"more than rows", 101, {1, 2}, STATUS_PARAM1_INVALID},
  };
  for (const Case& c : cases) {
    std::vector<int> areas = c.areas;
    EXPECT_EQ(SetRandomTracks(c.number, areas.data()), c.expected) << c.name;
    EXPECT_EQ(Stored(), (std::vector<TSubImage>{{1, 20, 1024, 1, 10, 1}})) << c.name;
  }
  EXPECT_EQ(SetRandomTracks(2, nullptr), STATUS_PARAM2_INVALID);

  // A head of the channel generation without the no-gaps function refuses
  // touching tracks.
  Acq().bFalcor = true;
  EXPECT_EQ(SetRandomTracks(2, touching.data()), STATUS_PARAM2_INVALID);
}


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
