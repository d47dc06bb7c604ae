// Random tracks and complex image on slots brought up over the simulated USB
// camera and the classic PCI card: the refusals, the merged records of a
// classic head, and a list and count that change together or not at all.
#include <vector>

#include "GeometryFixture.h"

namespace {

class RandomTrackCallsTest : public GeometryTest {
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

TEST_F(RandomTrackCallsTest, ClassicHeadMergesTouchingTracksOfEqualHeight) {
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

TEST_F(RandomTrackCallsTest, ARefusingMasterFileLeavesListAndCountAsTheyWere) {
  Up(kFalcorUltra, 1024, 100);
  TSubImage* held = new TSubImage[1]{{1, 5, 1024, 1, 5, 1}};
  Acq().RandomTrack.Tracks = held;
  Acq().RandomTrack.noTracks = 1;
  ClearMark();
  // The bring-up's master file holds no random-track program.
  std::vector<int> tracks = {1, 10, 20, 30, 40, 50};
  const unsigned int refused = SetRandomTracks(3, tracks.data());
  EXPECT_TRUE(refused == STATUS_FILE_LOAD_ERROR || refused == STATUS_INVALID_TRACKS) << refused;
  EXPECT_EQ(Acq().RandomTrack.Tracks, held);
  EXPECT_EQ(Acq().RandomTrack.noTracks, 1);
  EXPECT_TRUE(Unmarked());

  // The extended layout's binning is kept though the master file refuses.
  std::vector<int> extended = {0, 0, 1, 10, 1, 1000, 4, 1, 20, 30, 1, 1000, 4, 1};
  EXPECT_EQ(SetRandomTracks(2, extended.data()), refused);
  EXPECT_EQ(Acq().CustomTrackHBin, 4);
  EXPECT_EQ(Acq().RandomTrack.noTracks, 1);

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
    EXPECT_EQ(SetRandomTracks(2, records.data()), STATUS_PARAM2_INVALID) << c.name;
    EXPECT_EQ(Acq().RandomTrack.Tracks, held) << c.name;
  }
}

TEST_F(RandomTrackCallsTest, ClassicComplexImage) {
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

TEST_F(RandomTrackCallsTest, ChannelHeadComplexImageBecomesRandomTracks) {
  Up(kFalcorUltra, 1024, 100);
  Acq().CustomTrackHBin = 1;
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
    EXPECT_EQ(SetComplexImage(1, a.data()), STATUS_PARAM2_INVALID) << c.name;
  }
  // Rows 1 to 40 at vertical binning 10 go on as four tracks of ten rows:
  // the random-track call's columns check refuses their one bad column.
  std::vector<int> area = {1, 40, 0, 1000, 1, 10};
  EXPECT_EQ(SetComplexImage(1, area.data()), STATUS_PARAM2_INVALID);
  area[2] = 1;
  const unsigned int passed = SetComplexImage(1, area.data());
  EXPECT_TRUE(passed == STATUS_FILE_LOAD_ERROR || passed == STATUS_INVALID_TRACKS)
      << passed << ": reached the master file's check";
}

}  // namespace
