// Random tracks and complex image through libkelvo.so on a simulated USB
// camera brought up with Initialize: the refusals, and a list and count that
// change together or not at all.
#include <vector>

#include "LoadedGeometryFixture.h"

namespace {

using RandomTrackCallsTest = GeometryTest;

TEST_F(RandomTrackCallsTest, ARefusingMasterFileLeavesListAndCountAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(Plug(kFalcorUltra, 1024, 100));
  ASSERT_TRUE(simcam::WriteMasterFile(config, "", RandomTrackSection(60)));
  ASSERT_NO_FATAL_FAILURE(Initialise());
  // One track of rows 1 to 5 held.
  std::vector<int> one = {1, 5};
  ASSERT_EQ(geometry.SetRandomTracks(1, one.data()), STATUS_SUCCESS) << Log();
  const std::vector<int> held = DerivedIn(2);
  ASSERT_EQ(held.size(), 7u);
  EXPECT_EQ(held[0], 1);
  ClearMark();
  // Three distinct heights after the first track need 180 lines of the
  // program's loop block.
  std::vector<int> tracks = {1, 10, 20, 22, 30, 35, 40, 50};
  const unsigned int refused = geometry.SetRandomTracks(4, tracks.data());
  EXPECT_TRUE(refused == STATUS_FILE_LOAD_ERROR || refused == STATUS_INVALID_TRACKS) << refused;
  EXPECT_TRUE(Unmarked());
  EXPECT_EQ(DerivedIn(2), held) << "the list and its count";

  // The extended layout's binning is kept though the master file refuses.
  std::vector<int> extended = {0,  0, 1,  10, 1, 1000, 4, 1,  20, 22, 1, 1000, 4, 1,
                               30, 35, 1, 1000, 4, 1, 40, 50, 1, 1000, 4, 1};
  EXPECT_EQ(geometry.SetRandomTracks(4, extended.data()), refused);
  EXPECT_EQ(DerivedIn(2), held);

  struct Case {
    const char* name;
    std::vector<int> records;
  } const cases[] = {
      {"different first columns", {0, 0, 1, 10, 1, 1000, 2, 1, 20, 30, 5, 1000, 2, 1}},
      {"different binnings", {0, 0, 1, 10, 1, 1000, 2, 1, 20, 30, 1, 1000, 4, 1}},
      {"vertical binning 0", {0, 0, 1, 10, 1, 1000, 2, 1, 20, 30, 1, 1000, 2, 0}},
      {"binning 0", {0, 0, 1, 10, 1, 1000, 0, 1, 20, 30, 1, 1000, 0, 1}},
      {"past the last column", {0, 0, 1, 10, 1, 1025, 1, 1, 20, 30, 1, 1025, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<int> records = c.records;
    EXPECT_EQ(geometry.SetRandomTracks(2, records.data()), STATUS_PARAM2_INVALID) << c.name;
    EXPECT_EQ(DerivedIn(2), held) << c.name;
  }
  // The binning the extended layout left: the held track, stored again in
  // the plain layout, takes it.
  ASSERT_EQ(geometry.SetRandomTracks(1, one.data()), STATUS_SUCCESS);
  const std::vector<int> rebinned = DerivedIn(2);
  ASSERT_EQ(rebinned.size(), 7u);
  EXPECT_EQ(rebinned[5], 4);
}

TEST_F(RandomTrackCallsTest, ChannelHeadComplexImageBecomesRandomTracks) {
  ASSERT_NO_FATAL_FAILURE(Up(kFalcorUltra, 1024, 100));
  ASSERT_EQ(geometry.SetCustomTrackHBin(1), STATUS_SUCCESS);
  struct Case {
    const char* name;
    std::vector<int> areas;
  } const cases[] = {
      {"binning not dividing", {1, 40, 1, 1000, 1, 7}},
      {"vertical binning 0", {1, 40, 1, 1000, 1, 0}},
      {"horizontal binning 0", {1, 40, 1, 1000, 0, 10}},
      {"upside down", {40, 1, 1, 1000, 1, 10}},
  };
  for (const Case& c : cases) {
    std::vector<int> a = c.areas;
    EXPECT_EQ(geometry.SetComplexImage(1, a.data()), STATUS_PARAM2_INVALID) << c.name;
  }
  // Rows 1 to 40 at vertical binning 10 go on as four tracks of ten rows:
  // the random-track call's columns check refuses their one bad column.
  std::vector<int> area = {1, 40, 0, 1000, 1, 10};
  EXPECT_EQ(geometry.SetComplexImage(1, area.data()), STATUS_PARAM2_INVALID);
  area[2] = 1;
  const unsigned int passed = geometry.SetComplexImage(1, area.data());
  EXPECT_TRUE(passed == STATUS_FILE_LOAD_ERROR || passed == STATUS_INVALID_TRACKS)
      << passed << ": reached the master file's check";
}

}  // namespace
