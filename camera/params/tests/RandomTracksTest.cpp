/*
 * Checks the random-track path from the user's track list to the engine's limits: order and bounds
 * of tracks, the six-number advanced form, the records written to the storage area, and whether
 * the resulting loops fit the program blocks. The fixture supplies a sensor of 100 rows and 1000
 * columns and a controller from which capabilities are built. The evaluation tests also install a
 * fake master file, which has to be in place before a TRTrkEvaluation is constructed, because the
 * results are read straight after construction. Result 20002 stands for an accepted list, whereas
 * the evaluation reports 0 when everything fits.
 */
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "AcqData.h"
#include "CameraCapabilities.h"
#include "FakeCameraFiles.h"
#include "SimulatedCameras.h"
#include "SlotControllerForTest.h"
#include "RTrkEvaluation.h"
#include "RandomTrackRepeat.h"
#include "RandomTracks.h"

namespace {

// The capabilities of the real controller of a PCI slot whose card is never
// opened (no USB product), or of a simulated USB camera's.
struct RandomTracks : testing::Test {
  simcam::TSlotController micro;
  AcqData acq;

  void SetUp() override {
    micro = simcam::NewSlotController(0);
    // The fake files outlive a single test, so they are cleared both before and after each one.
    fakefiles::Clear();
    acq.mMasterFile = new char[240]();
    std::strcpy(acq.mMasterFile, "master.txt");
    acq.no_vertical_pixels = 100;
    acq.no_horizontal_pixels = 1000;
  }
  void TearDown() override { fakefiles::Clear(); }

  // The capabilities are built anew on each call, after the test has set its flags in acq.
  unsigned Check(std::vector<TTrack> tracks) {
    TCameraCapabilities caps(micro.get(), &acq);
    return randomTrackCheck1(acq, caps, static_cast<int>(tracks.size()), tracks.data());
  }
};

}  // namespace

TEST_F(RandomTracks, OrderGapsAndBounds) {
  // Both rows of a track are inclusive, so {1, 10} and {11, 20} touch without overlapping, and {5,
  // 4} is refused because it ends before it starts.
  struct Case {
    std::vector<TTrack> tracks;
    bool falcor;
    unsigned expected;
  } const cases[] = {
      {{{1, 10}, {11, 20}}, false, 20002},  // touching, equal heights
      {{{1, 10}, {11, 20}}, true, 20067},   // touching refused on the EMCCD family
      {{{1, 10}, {11, 25}}, false, 20067},  // touching, unequal heights
      {{{1, 10}, {12, 25}}, true, 20002},
      {{{5, 4}}, false, 20067},
      {{{5, 4}, {10, 12}}, false, 20067},
      {{{1, 10}, {10, 20}}, false, 20067},  // overlap
      {{{0, 10}}, false, 20067},
      {{{1, 10}, {90, 100}}, false, 20002},  // last track on the last row
      {{{1, 10}, {90, 101}}, false, 20067},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tracks.size() << " tracks, first " << c.tracks[0].StartRow << ", falcor "
                                    << c.falcor);
    acq.bFalcor = c.falcor;
    EXPECT_EQ(Check(c.tracks), c.expected);
  }
  // A camera that reads touching tracks without gaps accepts any heights.
  acq.bUSBActive = true;
  // This is the pair of unequal heights refused with 20067 in the table above.
  EXPECT_EQ(Check({{1, 10}, {11, 25}}), 20002u);
}

TEST_F(RandomTracks, AdvancedFormAndItsColumnRange) {
  TCameraCapabilities caps(micro.get(), &acq);
  int first = 1, last = 100, bin = 65;
  // The same bin of 65 gives 20068 when validated directly but 20066 through the advanced form
  // below.
  EXPECT_EQ(validateRowCoordinates(acq, caps, 1, &first, &last, &bin), 20068u);
  const int records[] = {1, 10, 1, 100, 65, 1};
  TTrack tracks[1];
  EXPECT_EQ(convertAdvancedRT(acq, caps, 1, records, tracks, 1, &first, &last, &bin), 20066u);

  bin = 1;
  first = 0;
  EXPECT_EQ(validateRowCoordinates(acq, caps, 1, &first, &last, &bin), 20066u);
  first = 1;
  last = 1001;
  EXPECT_EQ(validateRowCoordinates(acq, caps, 1, &first, &last, &bin), 20067u);
  // Columns 1 to 50 are 50 wide, one less than the minimum of 51 passed in.
  last = 50;
  EXPECT_EQ(validateRowCoordinates(acq, caps, 51, &first, &last, &bin), 20066u);  // shorter than the minimum

  // Each record holds start row, end row, first column, last column, bin and a last number that
  // has to be positive but may differ between tracks. Columns and bin have to agree, as one set is
  // returned for the whole list; the mixed list below fails on 301 against 300.
  const int good[] = {1, 10, 5, 300, 2, 1, 20, 30, 5, 300, 2, 7};
  TTrack two[2];
  EXPECT_EQ(convertAdvancedRT(acq, caps, 1, good, two, 2, &first, &last, &bin), 20002u);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(last, 300);
  EXPECT_EQ(bin, 2);
  EXPECT_EQ(two[1].StartRow, 20);
  const int mixed[] = {1, 10, 5, 300, 2, 1, 20, 30, 5, 301, 2, 7};
  EXPECT_EQ(convertAdvancedRT(acq, caps, 1, mixed, two, 2, &first, &last, &bin), 20066u);
  const int notPositive[] = {1, 10, 5, 300, 2, 0};
  EXPECT_EQ(convertAdvancedRT(acq, caps, 1, notPositive, two, 1, &first, &last, &bin), 20066u);
}

TEST_F(RandomTracks, NarrowRangesAreRefusedOnCameraTypeOne) {
  simcam::TSimulatedUsbCamera fennick(1);
  ASSERT_TRUE(fennick.Ready());
  // The controller made in SetUp predates the simulated camera, so it is replaced once the camera
  // is ready.
  micro = simcam::NewSlotController(0);
  TCameraCapabilities caps(micro.get(), &acq);
  ASSERT_EQ(caps.GetCameraType(), 1);
  int first = 1, last = 256, bin = 1;
  EXPECT_EQ(validateRowCoordinates(acq, caps, 1, &first, &last, &bin), 20089u);
  // One more column is enough: 256 columns are refused, 257 accepted.
  last = 257;
  EXPECT_EQ(validateRowCoordinates(acq, caps, 1, &first, &last, &bin), 20002u);
}

TEST_F(RandomTracks, StorageRecordsAndMergingOnOldEngines) {
  acq.CustomTrackHBin = 3;
  acq.bUSBActive = true;
  const TTrack tracks[] = {{1, 10}, {11, 20}};
  TSubImage storage[2] = {};
  ASSERT_EQ(copyTracksToStorageArea(acq, 2, tracks, 1, 100, storage), 2);
  // Columns 1 to 100 hold 33 whole bins of 3, so the last column becomes 99. The track height of
  // 10 becomes the vertical bin.
  EXPECT_EQ(storage[0], (TSubImage{1, 10, 99, 1, 10, 3}));
  EXPECT_EQ(storage[1], (TSubImage{1, 20, 99, 11, 10, 3}));

  // Without USB, engine version 100 gets the two touching tracks as one record over rows 1 to 20,
  // still binned by 10; version 101 keeps them apart.
  acq.bUSBActive = false;
  acq.mEngineVersion = 100;
  ASSERT_EQ(copyTracksToStorageArea(acq, 2, tracks, 1, 100, storage), 1);
  EXPECT_EQ(storage[0].bottom, 1);
  EXPECT_EQ(storage[0].top, 20);
  EXPECT_EQ(storage[0].vertical_bin, 10);
  acq.mEngineVersion = 101;
  EXPECT_EQ(copyTracksToStorageArea(acq, 2, tracks, 1, 100, storage), 2);
}

namespace {

// The random-track program's blocks in section "RTSECT": offsets and line
// counts a test can vary.
struct Blocks {
  int readRowsOffset = 10, readRowsLines = 2, dumpRowsLines = 2;
  int part2Offset = 10, part1Lines = 3, part2Lines = 2;
  int rndTrksOffset = 10, rndTrksLines = 2;
  int block2Offset = 10, block2Lines = 5;
};

// With ft set, the names ending in A are added beside the plain ones, except for BLOCK2, which
// then exists only with the suffix. Without ft both puts write the same key with the same values.
void Install(const Blocks& b, bool ft = false) {
  fakefiles::MasterFile m;
  auto put = [&](int loop, const std::string& name, int offset, int lines) {
    m.blocks[fakefiles::BlockKey("RTSECT", loop, name)] = {offset, lines};
  };
  const std::string a = ft ? "A" : "";
  put(1, "READROWS" + a, b.readRowsOffset, b.readRowsLines);
  put(1, "READROWS", b.readRowsOffset, b.readRowsLines);
  put(1, "DUMPROWS", 0, b.dumpRowsLines);
  put(2, "RTPART2R" + a, b.part2Offset, b.part2Lines);
  put(2, "RTPART2R", b.part2Offset, b.part2Lines);
  put(2, "RTPART1", 0, b.part1Lines);
  put(3, "RNDTRKS" + a, b.rndTrksOffset, b.rndTrksLines);
  put(3, "RNDTRKS", b.rndTrksOffset, b.rndTrksLines);
  put(4, "BLOCK2" + a, b.block2Offset, b.block2Lines);
  // The name has to match the one SetUp stores in acq.mMasterFile.
  fakefiles::SetMasterFile("master.txt", m);
}

// n tracks of height h each, separated by gaps growing by one row.
std::vector<int> Spread(int n, int h) {
  std::vector<int> pairs;
  int row = 1;
  for (int i = 0; i < n; ++i) {
    pairs.push_back(row);
    pairs.push_back(row + h - 1);
    row += h + 1 + i;
  }
  return pairs;
}

}  // namespace

TEST_F(RandomTracks, EvaluationCountsDistinctReadsDumpsAndCombinations) {
  Install(Blocks());
  const int two[] = {1, 10, 21, 25};
  TRTrkEvaluation eval(&acq, nullptr, two, 2, true, "RTSECT", 0);
  EXPECT_EQ(eval.getLastError(), 0u);
  ASSERT_NE(eval.getRepeat(), nullptr);
  // The heights are 10 and 5, yet one read is expected: the counts cover the tracks after the
  // first, each paired with the gap before it.
  EXPECT_EQ(eval.getRepeat()->GetNumberOfReads(), 1);
  EXPECT_EQ(eval.getRepeat()->GetNumberOfDumps(), 1);
  EXPECT_EQ(eval.getRepeat()->GetNumberOfCombinations(), 1);

  const int adjacent[] = {1, 10, 11, 20, 21, 30};
  // The last argument is 0, so the adjacent kind counts once here; the same tracks evaluated with
  // 1 in the next test give 2.
  TRTrkEvaluation ft(&acq, nullptr, adjacent, 3, true, "RTSECT", 0);
  EXPECT_EQ(ft.getAdjacentReadKinds(), 1);
}

TEST_F(RandomTracks, AdjacentTracksStoreNoDumpOfZeroRows) {
  Install(Blocks(), true);
  struct Case {
    const char* what;
    std::vector<int> tracks;
    int reads, dumps, combinations, adjacentKinds;
  } const cases[] = {
      {"all adjacent", {1, 10, 11, 20, 21, 30}, 1, 0, 1, 1},
      {"adjacent, then a gap", {1, 10, 11, 20, 31, 40}, 1, 1, 2, 1},
      {"adjacent of two heights", {1, 10, 11, 15, 16, 25, 36, 40}, 2, 1, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.tracks.size() / 2);
    TRTrkEvaluation eval(&acq, nullptr, c.tracks.data(), n, true, "RTSECT", 1);
    EXPECT_EQ(eval.getLastError(), 0u);
    ASSERT_NE(eval.getRepeat(), nullptr);
    EXPECT_EQ(eval.getRepeat()->GetNumberOfReads(), c.reads);
    EXPECT_EQ(eval.getRepeat()->GetNumberOfDumps(), c.dumps);
    EXPECT_EQ(eval.getRepeat()->GetNumberOfCombinations(), c.combinations);
    EXPECT_EQ(eval.getRepeat()->GetNumberOfFTDumps(), c.dumps);
    EXPECT_EQ(eval.getAdjacentReadKinds(), 2 * c.adjacentKinds) << "frame transfer counts them twice";
  }
}

TEST_F(RandomTracks, EvaluationErrorsComeFromTheLoopBlockSizes) {
  // The 20 tracks reach row 230, beyond the 100 rows of the fixture.
  acq.no_vertical_pixels = 1000;
  const std::vector<int> many = Spread(20, 2);  // 19 distinct dumps, 19 combinations
  struct Case {
    const char* what;
    Blocks blocks;
    unsigned expected;
  };
  // Each variant changes one field, so the error, which is the loop block's number plus 2, points
  // to that block alone.
  Blocks b3, b4, b5, b6;
  b3.dumpRowsLines = 7;       // 10 + 2 + 7 * 19 > 128
  b4.part2Lines = 7;          // 10 + 7 * 19 >= 129
  b5.rndTrksLines = 7;        // 7 * 19 + 10 > 128
  b6.block2Offset = 110;      // 19 runs + 114 >= 129
  const Case cases[] = {{"fits", Blocks(), 0},
                        {"loop block 1", b3, 3},
                        {"loop block 2", b4, 4},
                        {"loop block 3", b5, 5},
                        {"loop block 4", b6, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install(c.blocks);
    TRTrkEvaluation eval(&acq, nullptr, many.data(), 20, true, "RTSECT", 0);
    EXPECT_EQ(eval.getLastError(), c.expected);
  }
  // Without the blocks in the master file nothing can be judged.
  fakefiles::SetMasterFile("master.txt", fakefiles::MasterFile());
  TRTrkEvaluation missing(&acq, nullptr, many.data(), 20, true, "RTSECT", 0);
  EXPECT_EQ(missing.getLastError(), 1u);
}

TEST_F(RandomTracks, FrameTransferCountsEveryKindTwice) {
  acq.no_vertical_pixels = 1000;
  const std::vector<int> tracks = Spread(10, 2);
  Blocks b;
  b.block2Offset = 100;  // 9 runs twice + 104 = 122: fits; once more would not
  Install(b, true);
  TRTrkEvaluation eval(&acq, nullptr, tracks.data(), 10, true, "RTSECT", 1);
  EXPECT_EQ(eval.getLastError(), 0u);
  EXPECT_EQ(eval.getRepeat()->GetNumberOfFTDumps(), 9);
  // 107 + 5 - 1 = 111, and 9 runs counted twice make exactly 129, the first total refused. Counted
  // once they would give 120 and fit.
  b.block2Offset = 107;
  Install(b, true);
  TRTrkEvaluation over(&acq, nullptr, tracks.data(), 10, true, "RTSECT", 1);
  EXPECT_EQ(over.getLastError(), 6u);
}
