// Track, crop and register set-up of a slot's generator from the parameter
// record.
#include <gtest/gtest.h>

#include <vector>

#include "AcqData.h"
#include "PatternGenerator.h"
#include "PatternGeneratorProbe.h"
#include "RandomTrackRepeat.h"
#include "TrackGeometry.h"

namespace {

class Tracks : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    acq.mbRandomTrackAvailable = true;
    p.R() = 100;
  }
  void TearDown() override { Reset(); }
  void Reset() { p.ResetSettings(); }
  void RandomTracks(std::vector<TSubImage> tracks) {
    acq.readout_mode = 2;
    delete[] acq.RandomTrack.Tracks;
    acq.RandomTrack.noTracks = static_cast<int>(tracks.size());
    acq.RandomTrack.Tracks = new TSubImage[tracks.size()];
    for (std::size_t i = 0; i < tracks.size(); ++i) acq.RandomTrack.Tracks[i] = tracks[i];
    p.ReadMode() = 2;
    g.ConfigureRandomTrack(acq);
    g.SetupTracks(acq);
  }
  void FirstSubImage(TSubImage s) {
    delete[] acq.sub_images;
    acq.no_subimages = 1;
    acq.sub_images = new TSubImage[1]{s};
  }

  TPatternGenerator& g = patternGenerator[4];
  PatternGeneratorProbe p{patternGenerator[4]};
  AcqData acq;
};

}  // namespace

TEST_F(Tracks, RandomTrackHeightsGapsAndTheirStore) {
  RandomTracks({{1, 10, 512, 1, 10, 2}, {1, 30, 512, 21, 10, 2}, {1, 45, 512, 41, 5, 2}});
  ASSERT_NE(p.Store(), nullptr);
  EXPECT_EQ(std::vector<int>(p.DumpRows(), p.DumpRows() + 3), (std::vector<int>{10, 10, 0}));
  EXPECT_EQ(std::vector<int>(p.ReadRows(), p.ReadRows() + 2), (std::vector<int>{10, 5}));
  const TRandomTrackRepeat& store = *p.Store();
  EXPECT_EQ(store.GetNumberOfDumps(), 1);
  EXPECT_EQ(store.GetNumberOfReads(), 2);
  ASSERT_EQ(store.GetNumberOfCombinations(), 2);
  int r = 0, d = 0;
  store.GetCombinationValues(0, &r, &d);
  EXPECT_EQ(r * 100 + d, 10 * 100 + 10);
  store.GetCombinationValues(1, &r, &d);
  EXPECT_EQ(r * 100 + d, 5 * 100 + 10);
  EXPECT_EQ(store.GetNumberOfFTReads(), 0) << "frame-transfer stores only in modes 6 and 7";
  EXPECT_EQ(p.RandomTrackHBin(), 2);

  p.AcquisitionMode() = 6;
  RandomTracks({{1, 10, 512, 1, 10, 1}, {1, 30, 512, 21, 10, 1}});
  EXPECT_EQ(p.Store()->GetNumberOfFTDumps(), 1);
  EXPECT_EQ(p.Store()->GetNumberOfFTCombinations(), 1);
}

TEST_F(Tracks, ManyTracksOnAShortSensorGetARowEntryEach) {
  // An older controller sizes the store by half the rows: 2 here, for 6
  // tracks of one row each, adjacent but for one gap.
  p.R() = 4;
  std::vector<TSubImage> tracks;
  for (int i = 0; i < 6; ++i) tracks.push_back({1, i + 1 + (i > 2), 10, i + 1 + (i > 2), 1, 1});
  RandomTracks(tracks);
  EXPECT_GE(p.RowArraySize(), 6);
  EXPECT_EQ(std::vector<int>(p.DumpRows(), p.DumpRows() + 6), (std::vector<int>{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(p.Store()->GetNumberOfReads(), 1) << "capacity 2 holds one height";
}

TEST_F(Tracks, MultiTrackBecomesRandomTracksWhenThereAreGaps) {
  acq.readout_mode = 1;
  acq.multitrack_tracks = 4;
  acq.track_height = 10;
  acq.track_offset = 0;
  acq.MultiTrackHStart = 3;
  acq.MultiTrackHEnd = 500;
  acq.MultiTrackHBin = 2;
  p.ReadMode() = 1;
  g.ConfigureRandomTrack(acq);
  EXPECT_EQ(p.ReadMode(), 2);
  ASSERT_EQ(p.RandomTrackCount(), 4);
  const int bottoms[] = {8, 33, 58, 83};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(p.RandomTracks()[i], (TSubImage{3, bottoms[i] + 9, 500, bottoms[i], 10, 2}));

  // Tracks that fill the sensor stay multi-track on an older controller.
  acq.multitrack_tracks = 3;
  acq.track_height = 33;
  p.ReadMode() = 1;
  g.ConfigureRandomTrack(acq);
  EXPECT_EQ(p.ReadMode(), 1);
  EXPECT_EQ(p.RandomTrackCount(), 0);
  p.NewGeneration() = true;
  g.ConfigureRandomTrack(acq);
  EXPECT_EQ(p.ReadMode(), 2) << "a new-generation controller reads them as random tracks";
}

TEST_F(Tracks, MultiTrackScanLaysTracksFromTheOffset) {
  acq.mMultiTrackScan.NumberTracks = 3;
  acq.mMultiTrackScan.TrackHeight = 5;
  acq.mMultiTrackScan.TrackGap = 2;
  acq.mMultiTrackScan.TrackOffset = 0;
  acq.mMultiTrackScan.TrackHStart = 1;
  acq.mMultiTrackScan.TrackHEnd = 64;
  p.ReadMode() = 6;
  g.ConfigureMultiTrackScan(acq);
  ASSERT_EQ(p.MultiTrackScanCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.MultiTrackScanTracks()[i].bottom, 1 + 7 * i);
    EXPECT_EQ(p.MultiTrackScanTracks()[i].top, 5 + 7 * i);
  }
  p.ReadMode() = 4;
  g.ConfigureMultiTrackScan(acq);
  EXPECT_EQ(p.MultiTrackScanCount(), 0);
}

TEST_F(Tracks, ReadModeFallsBackWithTooFewTracks) {
  struct Case {
    const char* what;
    int readout, randomTracks, multiTracks;
    bool inGaAs;
    int readMode;
  } const cases[] = {
      {"single track", 3, 0, 1, false, 4},     {"one random track", 2, 1, 1, false, 4},
      {"one multi-track", 1, 0, 1, false, 4},  {"single track on InGaAs", 3, 0, 1, true, 0},
      {"two multi-tracks stay", 1, 0, 2, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    acq.readout_mode = c.readout;
    acq.RandomTrack.noTracks = c.randomTracks;
    acq.multitrack_tracks = c.multiTracks;
    p.InGaAs() = c.inGaAs;
    p.ReadMode() = c.readout;
    g.SetupTracks(acq);
    EXPECT_EQ(p.ReadMode(), c.readMode);
  }
  acq.RandomTrack.noTracks = 0;
  // The multi-track dump is the gap between the first two sub-images.
  delete[] acq.sub_images;
  acq.no_subimages = 2;
  acq.sub_images = new TSubImage[2]{{1, 17, 10, 8, 10, 1}, {1, 42, 10, 33, 10, 1}};
  g.SetupTracks(acq);
  EXPECT_EQ(p.MTDump(), 15);
}

// Frame-transfer crop of a 512-column image from column 1 of a 1024 by 1024
// sensor through the EM amplifier (amplifier 0 of a head with EM gain): the
// 8 left dummy columns are read as part of the EM register. Any other shape,
// sensor or amplifier keeps both.
TEST_F(Tracks, LeftDummyColumnsJoinTheRegisterForAHalfWidthCrop) {
  struct Case {
    const char* what;
    void (*change)(AcqData&, PatternGeneratorProbe&);
    int a, g;
  } const cases[] = {
      {"half width from column 1", [](AcqData&, PatternGeneratorProbe&) {}, 0, 608},
      {"no frame-transfer crop", [](AcqData&, PatternGeneratorProbe& q) { q.FTCrop() = false; }, 8, 600},
      {"full vertical binning", [](AcqData&, PatternGeneratorProbe& q) { q.ReadMode() = 0; }, 8, 600},
      {"conventional amplifier", [](AcqData&, PatternGeneratorProbe& q) { q.ConventionalAmplifier() = 1; }, 8, 600},
      // Index 0 of a head without EM gain is its conventional amplifier.
      {"amplifier 0 of a head without EM gain",
       [](AcqData& a, PatternGeneratorProbe& q) {
         a.mAmplifier = 0;
         q.ConventionalAmplifier() = 1;
       },
       8, 600},
      {"sensor 1024 wide, 512 high", [](AcqData& a, PatternGeneratorProbe&) { a.mHeadHeight = 512; }, 8, 600},
      {"sensor 512 wide", [](AcqData& a, PatternGeneratorProbe&) { a.mHeadWidth = 512; }, 8, 600},
      {"from column 2", [](AcqData& a, PatternGeneratorProbe&) { a.sub_images[0] = {2, 100, 513, 1, 1, 1}; }, 8,
       600},
      {"511 columns", [](AcqData& a, PatternGeneratorProbe&) { a.sub_images[0].right = 511; }, 8, 600},
      {"no sub-image", [](AcqData& a, PatternGeneratorProbe&) { a.no_subimages = 0; }, 8, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.FTCrop() = true;
    p.ReadMode() = 4;
    p.A() = 8;
    p.G() = 600;
    acq.mHeadWidth = acq.mHeadHeight = 1024;
    acq.mAmplifier = 0;
    p.ConventionalAmplifier() = 0;
    FirstSubImage({1, 100, 512, 1, 1, 1});
    c.change(acq, p);
    g.ModifyDummyPixelsToImproveFrameRateForSubImage(acq);
    EXPECT_EQ(p.A(), c.a);
    EXPECT_EQ(p.G(), c.g);
  }
  p.FTCrop() = false;
  p.ConventionalAmplifier() = 1;
}

TEST_F(Tracks, RegisterPackBlocks) {
  p.RegisterPack() = true;
  p.A() = 100;
  p.G() = 200;
  struct Case {
    const char* what;
    TSubImage first;
    int size, blocks;
  } const cases[] = {
      {"100 rows, first size 30", {1, 100, 10, 1, 1, 1}, 25, 4},
      {"97 rows", {1, 97, 10, 1, 1, 1}, 1, 97},
      {"binned rows", {1, 100, 10, 1, 2, 1}, 25, 2},
      {"vertical binning 0 reads no rows", {1, 100, 10, 1, 0, 1}, 30, 0},
      {"no columns", {11, 100, 10, 1, 1, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FirstSubImage(c.first);
    g.SetupRegisterPack(acq);
    EXPECT_EQ(p.RegBlockSize(), c.size);
    EXPECT_EQ(p.RegNumBlock(), c.blocks);
  }
  p.RegisterPack() = false;
  g.SetupRegisterPack(acq);
  EXPECT_EQ(p.RegBlockSize() + p.RegNumBlock(), 0);
}

TEST_F(Tracks, IsolatedCropCounts) {
  acq.mIsolatedCropModeType = 1;
  p.ReadMode() = 4;
  g.SetupIsolatedCropMode(acq);
  EXPECT_EQ(p.CropModeType(), 1);

  // Frame-transfer crop of a 10-row image in a storage of 100 rows with 2
  // rows to spare per image: 3 more images, as the storage search says.
  acq.mIsolatedCropModeType = 0;
  p.FTCrop() = true;
  p.F() = 100;
  p.E() = 2;
  p.R() = 100;
  p.G() = 548;
  p.A() = 2;
  p.B() = 4;
  p.H() = 3;
  FirstSubImage({1, 10, 50, 1, 1, 1});
  acq.no_of_accumulations = 1;
  g.SetupIsolatedCropMode(acq);
  EXPECT_EQ(p.Fills(), 3);
  EXPECT_EQ(p.RDES(), 3);
  EXPECT_EQ(p.RDER(), 0);
  // 548 register rows of 2 + 4 + 50 + 3 columns: 4 lines (rest 78 columns
  // each). 10 rows are more: the lines stay and no padding is needed.
  EXPECT_EQ(p.VCRWR(), 4);
  EXPECT_EQ(p.VCREX(), 78);
  EXPECT_EQ(p.VCHZPAD(), 0);
  EXPECT_EQ(p.CropImageCount(), (3 + 0 + 1) / 1 + 1);
  int row = -1;
  g.GetVirtualChipFVBBottom(&row);
  EXPECT_EQ(row, 0) << "only in full vertical binning";

  // Two rows binned by 1 are fewer than the four lines: padding follows.
  FirstSubImage({1, 2, 50, 1, 1, 2});
  g.SetupIsolatedCropMode(acq);
  EXPECT_EQ(p.VCRWR(), 2);
  EXPECT_EQ(p.VCHZPAD(), (1 + 548 - 1) - 2 * (2 + 4 + 50 + 3 + 78) + 4 / 2);
  // A vertical binning of 0 reads no lines: none of the register's lines
  // are left.
  FirstSubImage({1, 10, 50, 1, 0, 1});
  g.SetupIsolatedCropMode(acq);
  EXPECT_EQ(p.VCRWR(), 0);
  EXPECT_EQ(p.VCHZPAD(), (1 + 548 - 1) + 4 / 1);

  // Full vertical binning: the storage search gives the fill and the FVB
  // bottom row; no accumulations divide nothing.
  p.ReadMode() = 0;
  acq.no_of_accumulations = 0;
  FirstSubImage({1, 10, 50, 1, 1, 1});
  g.SetupIsolatedCropMode(acq);
  int s1 = 0, s2 = 0;
  VCFindMaxTracksInStorage(100, 100, 10, 2, s1, s2);
  EXPECT_EQ(p.Fills(), s1);
  EXPECT_EQ(p.RDER(), 4);
  EXPECT_EQ(p.Fillr(), 4);
  EXPECT_EQ(p.CropImageCount(), 1);
  g.GetVirtualChipFVBBottom(&row);
  EXPECT_EQ(row, s2);
  p.FTCrop() = false;
  g.GetVirtualChipFVBBottom(&row);
  EXPECT_EQ(row, 0);
}
