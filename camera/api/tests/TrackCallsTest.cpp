// Track geometries and horizontal binnings through libkelvo.so on a
// simulated USB camera brought up with Initialize: the ranges with their
// codes, the outputs of the multi-track call, products past 32 bits, the
// upload mark and what the prepared flag keeps.
#include <climits>
#include <vector>

#include "LoadedGeometryFixture.h"

namespace {

// The tests call the track and binning setters on a simulated camera and check three things for
// each: the code returned, the geometry records and the upload mark. A test brings the camera up
// first, since the ranges depend on the sensor size it was given. FirstIn and DerivedIn then read
// back the integers held for a read mode, and ClearMark goes before a call whose mark is to be
// tested, so that an earlier change cannot answer for it. Sending a stored value again must leave
// no mark, while a changed one must set it.
class TrackCallsTest : public GeometryTest {
 protected:
  // The read-mode bit of the multi-track scan in the capabilities record.
  static constexpr kelvou32 kMultiTrackScanMode = 0x40;

  // The record is zeroed and given its size before the call. A failing call is noted as a
  // non-fatal failure and the field is still returned, so callers assert on the bit they need.
  kelvou32 ReadModes() {
    KelvoCapabilities caps{};
    caps.size = sizeof caps;
    EXPECT_EQ(kelvo.GetCapabilities(&caps), STATUS_SUCCESS);
    return caps.readModes;
  }
};

// A centre off the sensor is refused as parameter 1, a height that does not fit around a valid
// centre as parameter 2.
TEST_F(TrackCallsTest, SingleTrackStaysOnTheSensor) {
  ASSERT_NO_FATAL_FAILURE(Up(kFalcorUltra, 1024, 100));
  // An even height takes its extra row on the higher side. Centre 99 with height 2 covers rows 99
  // and 100 and fits, while centre 100 would need row 101. Centre 1 with height 3 would need row
  // 0. INT_MAX checks that the range test itself survives a huge height.
  struct Case {
    int centre, height;
    unsigned int expected;
  } const cases[] = {
      {1, 1, STATUS_SUCCESS},         {1, 2, STATUS_SUCCESS},         {1, 3, STATUS_PARAM2_INVALID},
      {100, 2, STATUS_PARAM2_INVALID}, {99, 2, STATUS_SUCCESS},        {0, 1, STATUS_PARAM1_INVALID},
      {101, 1, STATUS_PARAM1_INVALID}, {50, 0, STATUS_PARAM2_INVALID}, {50, INT_MAX, STATUS_PARAM2_INVALID},
  };
  // The order of the cases matters: 99 with 2 is the last one accepted, and the refusals after it
  // must leave it stored for the check that follows.
  for (const Case& c : cases) EXPECT_EQ(geometry.SetSingleTrack(c.centre, c.height), c.expected) << c.centre << " " << c.height;
  // The single track of two rows from row 99.
  EXPECT_EQ(FirstIn(3), (std::vector<int>{1, 1024, 99, 100, 1, 2}));
  ClearMark();
  EXPECT_EQ(geometry.SetSingleTrack(99, 2), STATUS_SUCCESS);
  EXPECT_TRUE(Unmarked()) << "the stored track again";
  // Rows move but the read mode stays, so the change needs an upload while the prepared flag is
  // kept.
  EXPECT_EQ(geometry.SetSingleTrack(50, 4), STATUS_SUCCESS);
  EXPECT_TRUE(MarkedKeepingPrepared());
}

// With 100 rows and 3 tracks each track has 33 rows to itself, because 100 / 3 is cut to 33.
// Height 34 is therefore refused, and height 10 leaves a gap of 33 - 10 = 23.
TEST_F(TrackCallsTest, MultiTrackPlacesTheTracksAndAnswersBottomAndGap) {
  ASSERT_NO_FATAL_FAILURE(Up(kFalcorUltra, 1024, 100));
  int bottom = -1, gap = -1;
  EXPECT_EQ(geometry.SetMultiTrack(0, 10, 0, &bottom, nullptr), STATUS_PARAM5_INVALID) << "the pointers before the values";
  EXPECT_EQ(geometry.SetMultiTrack(0, 10, 0, nullptr, &gap), STATUS_PARAM4_INVALID);
  // Two tracks of 1 << 30 rows make 2^31, one more than a 32-bit int holds, so a product taken in
  // int could pass as small. INT_MIN has no positive counterpart in int, which would defeat a test
  // on the negated offset.
  struct Case {
    int number, height, offset;
    unsigned int expected;
  } const cases[] = {
      {0, 10, 0, STATUS_PARAM1_INVALID},          {101, 1, 0, STATUS_PARAM1_INVALID},
      {3, 0, 0, STATUS_PARAM2_INVALID},           {3, 34, 0, STATUS_PARAM2_INVALID},
      {2, 1 << 30, 0, STATUS_PARAM2_INVALID},     {3, 10, 13, STATUS_PARAM3_INVALID},
      {3, 10, -13, STATUS_PARAM3_INVALID},        {3, 10, INT_MIN, STATUS_PARAM3_INVALID},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(geometry.SetMultiTrack(c.number, c.height, c.offset, &bottom, &gap), c.expected)
        << c.number << " " << c.height << " " << c.offset;
    // Both outputs still hold the -1 they started with, so a refused call that wrote to either
    // would show here.
    EXPECT_EQ(bottom, -1);
    EXPECT_EQ(gap, -1);
  }
  ClearMark();
  EXPECT_EQ(geometry.SetMultiTrack(3, 10, 0, &bottom, &gap), STATUS_SUCCESS);
  EXPECT_EQ(bottom, 12);
  EXPECT_EQ(gap, 23);
  EXPECT_TRUE(Marked()) << "a new number of tracks";
  ClearMark();
  // The offset shifts the bottom one for one: 12 + 12 = 24 here and 12 - 12 = 0 below. An offset
  // of 13 either way was refused above.
  EXPECT_EQ(geometry.SetMultiTrack(3, 10, 12, &bottom, &gap), STATUS_SUCCESS);
  EXPECT_EQ(bottom, 24);
  EXPECT_TRUE(MarkedKeepingPrepared()) << "the same number of tracks";
  EXPECT_EQ(geometry.SetMultiTrack(3, 10, -12, &bottom, &gap), STATUS_SUCCESS);
  EXPECT_EQ(bottom, 0);
  ClearMark();
  // The outputs are reset so that the answers below must come from this call, although it changes
  // nothing and sets no mark.
  bottom = gap = -1;
  EXPECT_EQ(geometry.SetMultiTrack(3, 10, -12, &bottom, &gap), STATUS_SUCCESS);
  EXPECT_EQ(bottom, 0) << "the stored values still answer";
  EXPECT_EQ(gap, 23);
  EXPECT_TRUE(Unmarked());

  // In the Ferrovale region the tracks share its rows.
  ASSERT_EQ(geometry.SetFerrovale(1024, 35), STATUS_SUCCESS);
  // Four tracks of 9 need 36 rows and the region has 35. Five tracks of 7 fill it exactly, which
  // leaves no gap.
  EXPECT_EQ(geometry.SetMultiTrack(4, 9, 0, &bottom, &gap), STATUS_PARAM2_INVALID);
  EXPECT_EQ(geometry.SetMultiTrack(5, 7, 0, &bottom, &gap), STATUS_SUCCESS);
  EXPECT_EQ(bottom, 1);
  EXPECT_EQ(gap, 0);
}

TEST_F(TrackCallsTest, MultiTrackScanValidatesInParameterOrderAndReachesTheCamera) {
  ASSERT_NO_FATAL_FAILURE(Up(kFalcorUltra, 1024, 100));
  // The same arguments are accepted further down, so the refusal here comes from the missing scan
  // mode and not from a value.
  EXPECT_EQ(geometry.SetMultiTrackScan(6, 2, 1, 10, 1, 3, 0, 0, 0, 1), STATUS_UNSUPPORTED) << "no scan in the master file";
  // The head's master file offers the scan; the camera is brought up again
  // with it.
  ASSERT_TRUE(simcam::WriteMasterFile(config, "", "<CIHCDN>\n<\\CIHCDN>\n"));
  ASSERT_NO_FATAL_FAILURE(UpAgain());
  // Without this bit the calls below would be answered as unsupported, and the table would test
  // nothing about the ranges.
  ASSERT_NE(ReadModes() & kMultiTrackScanMode, 0u);
  // Some refusals come from two values together. Eleven tracks of 10 need 110 rows; 10 columns do
  // not divide by 3, nor 6 rows by 4; two tracks of 6 moved by 89 end at row 101. A skip of -1 is
  // refused with two subframes, but with none the subframe count is the one reported.
  struct Case {
    int height, tracks, left, right, hbin, vbin, gap, offset, skip, subframes;
    unsigned int expected;
  } const cases[] = {
      {0, 1, 1, 10, 1, 1, 0, 0, 0, 1, STATUS_PARAM1_INVALID},   {10, 11, 1, 10, 1, 1, 0, 0, 0, 1, STATUS_PARAM2_INVALID},
      {1, 1, 0, 10, 1, 1, 0, 0, 0, 1, STATUS_PARAM3_INVALID},   {1, 1, 9, 1025, 1, 1, 0, 0, 0, 1, STATUS_PARAM4_INVALID},
      {1, 1, 1, 10, 3, 1, 0, 0, 0, 1, STATUS_PARAM5_INVALID},   {6, 1, 1, 10, 2, 4, 0, 0, 0, 1, STATUS_PARAM6_INVALID},
      {6, 1, 1, 10, 1, 4, 0, 0, 0, 1, STATUS_PARAM6_INVALID},   {6, 2, 1, 10, 1, 3, -1, 0, 0, 1, STATUS_PARAM7_INVALID},
      {6, 2, 1, 10, 1, 3, 0, 89, 0, 1, STATUS_PARAM8_INVALID},  {6, 2, 1, 10, 1, 3, 0, 0, -1, 2, STATUS_PARAM9_INVALID},
      {6, 2, 1, 10, 1, 3, 0, 0, -1, 0, STATUS_PARAM10_INVALID}, {6, 1, 1, 10, 1, 0, 0, 0, 0, 1, STATUS_PARAM6_INVALID},
      // The channel's minimum image length (3 columns) bounds the width and
      // the binned width.
      {1, 1, 1, 2, 1, 1, 0, 0, 0, 1, STATUS_PARAM4_INVALID},    {1, 1, 9, 9, 1, 1, 0, 0, 0, 1, STATUS_PARAM4_INVALID},
      {1, 1, 1, 4, 2, 1, 0, 0, 0, 1, STATUS_PARAM5_INVALID},    {1, 1, 1, 3, 1, 1, 0, 0, 0, 1, STATUS_SUCCESS},
      {6, 2, 1, 10, 1, 3, 0, 0, -5, 1, STATUS_SUCCESS},
  };
  // The last row is accepted and becomes the stored scan that the next step sends again.
  for (const Case& c : cases) {
    EXPECT_EQ(geometry.SetMultiTrackScan(c.height, c.tracks, c.left, c.right, c.hbin, c.vbin, c.gap, c.offset, c.skip,
                                c.subframes),
              c.expected)
        << c.height << " " << c.tracks << " " << c.left << "-" << c.right << " " << c.hbin << " " << c.vbin << " "
        << c.skip << " " << c.subframes;
  }
  // One subframe ignores the skip: the scan with a skip of -5 is stored,
  // and is the stored scan when it comes again.
  ClearMark();
  EXPECT_EQ(geometry.SetMultiTrackScan(6, 2, 1, 10, 1, 3, 0, 0, -5, 1), STATUS_SUCCESS);
  EXPECT_TRUE(Unmarked()) << "the stored scan again";
  EXPECT_EQ(geometry.SetMultiTrackScan(6, 2, 1, 10, 1, 3, 0, 0, 0, 1), STATUS_SUCCESS);
  EXPECT_TRUE(Marked()) << "not the stored scan: its skip differs";
  EXPECT_EQ(geometry.SetMultiTrackScan(6, 2, 1, 10, 1, 3, 4, 0, 0, 1), STATUS_SUCCESS);
  EXPECT_TRUE(Marked()) << "a changed scan is uploaded and prepared again";
  // Two tracks of 6 rows binned by 3, 4 rows apart.
  const std::vector<int> scan = {2, 1, 10, 1, 6, 1, 3, 1, 10, 11, 16, 1, 3};
  // The list holds the number of tracks, then six values for each: left, right, bottom, top and
  // the two binnings. The first track ends at row 6, so with a gap of 4 the second runs from 11 to
  // 16.
  EXPECT_EQ(DerivedIn(6), scan);
  ClearMark();
  EXPECT_EQ(geometry.SetMultiTrackScan(6, 200, 1, 10, 1, 3, 4, 0, 0, 1), STATUS_PARAM2_INVALID);
  EXPECT_TRUE(Unmarked());
  EXPECT_EQ(DerivedIn(6), scan) << "a refusal keeps the scan";
}

TEST_F(TrackCallsTest, MultiTrackColumnRange) {
  ASSERT_NO_FATAL_FAILURE(Up(kFalcorUltra, 1024, 100));
  // Where the camera lacks the function, its one testable answer is the unavailable code, and the
  // test ends there.
  if ((SetFunctions() & kMultiTrackHRange) == 0) {
    EXPECT_EQ(geometry.SetMultiTrackHRange(1, 10), STATUS_UNAVAILABLE);
    return;
  }
  EXPECT_EQ(geometry.SetMultiTrackHRange(10, 9), STATUS_PARAM1_INVALID);
  EXPECT_EQ(geometry.SetMultiTrackHRange(10, 11), STATUS_PARAM1_INVALID) << "below the minimum of 3 columns";
  EXPECT_EQ(geometry.SetMultiTrackHRange(0, 11), STATUS_PARAM1_INVALID);
  EXPECT_EQ(geometry.SetMultiTrackHRange(1, 1025), STATUS_PARAM2_INVALID);
  ClearMark();
  // Columns 10 to 12 are exactly the minimum of 3.
  EXPECT_EQ(geometry.SetMultiTrackHRange(10, 12), STATUS_SUCCESS);
  EXPECT_TRUE(Marked());
  const std::vector<int> track = FirstIn(1);
  ASSERT_EQ(track.size(), 6u);
  EXPECT_EQ(track[0], 10);
  EXPECT_EQ(track[1], 12);
  ClearMark();
  EXPECT_EQ(geometry.SetMultiTrackHRange(10, 12), STATUS_SUCCESS);
  EXPECT_TRUE(Unmarked());
}

TEST_F(TrackCallsTest, HorizontalBinningFamily) {
  // The width of 1023 is odd on purpose: it divides by 3 but not by 2 or 4, so the random-track
  // checks below can see the columns left over by the binning.
  ASSERT_NO_FATAL_FAILURE(Plug(kFalcorUltra, 1023, 100));
  ASSERT_TRUE(simcam::WriteMasterFile(config, "", RandomTrackSection(1)));
  ASSERT_NO_FATAL_FAILURE(Initialise());
  int maximum = 0;
  ASSERT_EQ(geometry.GetMaximumBinning(0, 0, &maximum), STATUS_SUCCESS);
  ASSERT_EQ(maximum, 341) << "1023 columns over 3";
  struct Setter {
    const char* name;
    unsigned int (*set)(int);
    int readMode;  // the read mode whose records take the binning
  } const setters[] = {{"FVB", geometry.SetFVBHBin, 0},
                       {"multi-track", geometry.SetMultiTrackHBin, 1},
                       {"single track", geometry.SetSingleTrackHBin, 3}};
  for (const Setter& s : setters) {
    EXPECT_EQ(s.set(0), STATUS_PARAM1_INVALID) << s.name;
    EXPECT_EQ(s.set(maximum + 1), STATUS_PARAM1_INVALID) << s.name;
    ClearMark();
    EXPECT_EQ(s.set(maximum), STATUS_SUCCESS) << s.name;
    EXPECT_TRUE(Marked()) << s.name;
    // The fifth of the six values is the horizontal binning, and the size is asserted first
    // because the index would otherwise run past the end.
    const std::vector<int> record = FirstIn(s.readMode);
    ASSERT_EQ(record.size(), 6u) << s.name;
    EXPECT_EQ(record[4], maximum) << s.name;
    ClearMark();
    EXPECT_EQ(s.set(maximum), STATUS_SUCCESS) << s.name;
    EXPECT_TRUE(Unmarked()) << s.name << ": the stored binning again";
  }

  // The random-track binning rebins the stored tracks and marks only then.
  ClearMark();
  // There is nothing to rebin yet, so no upload is due, but the binning is kept for tracks stored
  // later.
  EXPECT_EQ(geometry.SetCustomTrackHBin(2), STATUS_SUCCESS);
  EXPECT_TRUE(Unmarked()) << "no tracks stored";
  // Tracks stored now take the binning of 2: 511 bins end at column 1022.
  std::vector<int> areas = {1, 10, 21, 30, 41, 50};
  ASSERT_EQ(geometry.SetRandomTracks(3, areas.data()), STATUS_SUCCESS) << Log();
  std::vector<int> tracks = DerivedIn(2);
  ASSERT_EQ(tracks.size(), 19u);
  // After the leading count each track takes six values, so 3 tracks give 1 + 18 = 19. For track t
  // the right column is at 2 + 6t and the horizontal binning at 5 + 6t.
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(tracks[2 + 6 * t], 1022) << t;
    EXPECT_EQ(tracks[5 + 6 * t], 2) << t;
  }
  ClearMark();
  // Binning by 4 gives 1023 / 4 = 255 whole bins, which end at column 1020.
  EXPECT_EQ(geometry.SetCustomTrackHBin(4), STATUS_SUCCESS);
  EXPECT_TRUE(Marked());
  tracks = DerivedIn(2);
  ASSERT_EQ(tracks.size(), 19u);
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(tracks[2 + 6 * t], 1020) << t;
    EXPECT_EQ(tracks[5 + 6 * t], 4) << t;
  }
}

}  // namespace
