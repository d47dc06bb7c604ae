// Track geometries and horizontal binnings on a slot brought up over the
// simulated USB camera: the ranges with their codes, the outputs of the
// multi-track call, products past 32 bits, the upload mark and what the
// prepared flag keeps.
#include <climits>

#include "CameraCapabilities.h"
#include "GeometryFixture.h"
#include "KelvoTestFiles.h"

namespace {

using TrackCallsTest = GeometryTest;

TEST_F(TrackCallsTest, SingleTrackStaysOnTheSensor) {
  Up(kFalcorUltra, 1024, 100);
  struct Case {
    int centre, height;
    unsigned int expected;
  } const cases[] = {
      {1, 1, STATUS_SUCCESS},         {1, 2, STATUS_SUCCESS},         {1, 3, STATUS_PARAM2_INVALID},
      {100, 2, STATUS_PARAM2_INVALID}, {99, 2, STATUS_SUCCESS},        {0, 1, STATUS_PARAM1_INVALID},
      {101, 1, STATUS_PARAM1_INVALID}, {50, 0, STATUS_PARAM2_INVALID}, {50, INT_MAX, STATUS_PARAM2_INVALID},
  };
  for (const Case& c : cases) EXPECT_EQ(SetSingleTrack(c.centre, c.height), c.expected) << c.centre << " " << c.height;
  EXPECT_EQ(Acq().center_row, 99);
  EXPECT_EQ(Acq().single_track_width, 2);
  ClearMark();
  EXPECT_EQ(SetSingleTrack(99, 2), STATUS_SUCCESS);
  EXPECT_TRUE(Unmarked()) << "the stored track again";
  EXPECT_EQ(SetSingleTrack(50, 4), STATUS_SUCCESS);
  EXPECT_TRUE(MarkedKeepingPrepared());
}

TEST_F(TrackCallsTest, MultiTrackPlacesTheTracksAndAnswersBottomAndGap) {
  Up(kFalcorUltra, 1024, 100);
  int bottom = -1, gap = -1;
  EXPECT_EQ(SetMultiTrack(0, 10, 0, &bottom, nullptr), STATUS_PARAM5_INVALID) << "the pointers before the values";
  EXPECT_EQ(SetMultiTrack(0, 10, 0, nullptr, &gap), STATUS_PARAM4_INVALID);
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
    EXPECT_EQ(SetMultiTrack(c.number, c.height, c.offset, &bottom, &gap), c.expected)
        << c.number << " " << c.height << " " << c.offset;
    EXPECT_EQ(bottom, -1);
    EXPECT_EQ(gap, -1);
  }
  ClearMark();
  EXPECT_EQ(SetMultiTrack(3, 10, 0, &bottom, &gap), STATUS_SUCCESS);
  EXPECT_EQ(bottom, 12);
  EXPECT_EQ(gap, 23);
  EXPECT_TRUE(Marked()) << "a new number of tracks";
  ClearMark();
  EXPECT_EQ(SetMultiTrack(3, 10, 12, &bottom, &gap), STATUS_SUCCESS);
  EXPECT_EQ(bottom, 24);
  EXPECT_TRUE(MarkedKeepingPrepared()) << "the same number of tracks";
  EXPECT_EQ(SetMultiTrack(3, 10, -12, &bottom, &gap), STATUS_SUCCESS);
  EXPECT_EQ(bottom, 0);
  ClearMark();
  bottom = gap = -1;
  EXPECT_EQ(SetMultiTrack(3, 10, -12, &bottom, &gap), STATUS_SUCCESS);
  EXPECT_EQ(bottom, 0) << "the stored values still answer";
  EXPECT_EQ(gap, 23);
  EXPECT_TRUE(Unmarked());

  // In the Ferrovale region the tracks share its rows.
  Acq().MultiTrackMode = 255;
  Acq().FerrovaleHeight = 35;
  EXPECT_EQ(SetMultiTrack(4, 9, 0, &bottom, &gap), STATUS_PARAM2_INVALID);
  EXPECT_EQ(SetMultiTrack(5, 7, 0, &bottom, &gap), STATUS_SUCCESS);
  EXPECT_EQ(bottom, 1);
  EXPECT_EQ(gap, 0);
}

TEST_F(TrackCallsTest, MultiTrackScanValidatesInParameterOrderAndReachesTheCamera) {
  Up(kFalcorUltra, 1024, 100);
  EXPECT_EQ(SetMultiTrackScan(6, 2, 1, 10, 1, 3, 0, 0, 0, 1), STATUS_UNSUPPORTED) << "no scan in the master file";
  // The head's master file offers the scan; the capabilities read it again.
  ASSERT_TRUE(KelvoTest::WriteFile(Acq().mMasterFile, "// master\nFileVersion = 2\nStructureVersion = 1\nVersion = 1\nCCD = TEST\n\n"
                                                   "<CIHCDN>\n<\\CIHCDN>\n"));
  delete gblpCameraCaps[kSlot];
  gblpCameraCaps[kSlot] = new TCameraCapabilities(microProcessor[kSlot], &Acq());
  ASSERT_TRUE(gblpCameraCaps[kSlot]->ReadModeMultiTrackScan());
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
      {6, 2, 1, 10, 1, 3, 0, 0, -5, 1, STATUS_SUCCESS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetMultiTrackScan(c.height, c.tracks, c.left, c.right, c.hbin, c.vbin, c.gap, c.offset, c.skip,
                                c.subframes),
              c.expected)
        << c.height << " " << c.tracks << " " << c.hbin << " " << c.vbin << " " << c.skip << " " << c.subframes;
  }
  EXPECT_EQ(Acq().mMultiTrackScan.TrackSkip, -5) << "one subframe ignores the skip";
  ClearMark();
  EXPECT_EQ(SetMultiTrackScan(6, 2, 1, 10, 1, 3, 0, 0, -5, 1), STATUS_SUCCESS);
  EXPECT_TRUE(Unmarked()) << "the stored scan again";
  EXPECT_EQ(SetMultiTrackScan(6, 2, 1, 10, 1, 3, 4, 0, 0, 1), STATUS_SUCCESS);
  EXPECT_TRUE(Marked()) << "a changed scan is uploaded and prepared again";
  ClearMark();
  EXPECT_EQ(SetMultiTrackScan(6, 200, 1, 10, 1, 3, 4, 0, 0, 1), STATUS_PARAM2_INVALID);
  EXPECT_EQ(Acq().mMultiTrackScan.TrackGap, 4) << "a refusal keeps the scan";
  EXPECT_TRUE(Unmarked());
}

TEST_F(TrackCallsTest, MultiTrackColumnRange) {
  Up(kFalcorUltra, 1024, 100);
  if (!gblpCameraCaps[kSlot]->SetFunctionMultiTrackHRange()) {
    EXPECT_EQ(SetMultiTrackHRange(1, 10), STATUS_UNAVAILABLE);
    return;
  }
  EXPECT_EQ(SetMultiTrackHRange(10, 9), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetMultiTrackHRange(10, 11), STATUS_PARAM1_INVALID) << "below the minimum of 3 columns";
  EXPECT_EQ(SetMultiTrackHRange(0, 11), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetMultiTrackHRange(1, 1025), STATUS_PARAM2_INVALID);
  ClearMark();
  EXPECT_EQ(SetMultiTrackHRange(10, 12), STATUS_SUCCESS);
  EXPECT_EQ(Acq().MultiTrackHStart, 10);
  EXPECT_EQ(Acq().MultiTrackHEnd, 12);
  EXPECT_TRUE(Marked());
  ClearMark();
  EXPECT_EQ(SetMultiTrackHRange(10, 12), STATUS_SUCCESS);
  EXPECT_TRUE(Unmarked());
}

TEST_F(TrackCallsTest, HorizontalBinningFamily) {
  Up(kFalcorUltra, 1023, 100);
  int maximum = 0;
  ASSERT_EQ(GetMaximumBinning(0, 0, &maximum), STATUS_SUCCESS);
  ASSERT_EQ(maximum, 341) << "1023 columns over 3";
  struct Setter {
    const char* name;
    unsigned int (*call)(int);
    int32_t AcqData::*field;
  } const setters[] = {{"FVB", SetFVBHBin, &AcqData::mFVBHBin},
                       {"multi-track", SetMultiTrackHBin, &AcqData::MultiTrackHBin},
                       {"single track", SetSingleTrackHBin, &AcqData::SingleTrackHBin}};
  for (const Setter& s : setters) {
    EXPECT_EQ(s.call(0), STATUS_PARAM1_INVALID) << s.name;
    EXPECT_EQ(s.call(maximum + 1), STATUS_PARAM1_INVALID) << s.name;
    ClearMark();
    EXPECT_EQ(s.call(maximum), STATUS_SUCCESS) << s.name;
    EXPECT_EQ(Acq().*s.field, maximum) << s.name;
    EXPECT_TRUE(Marked()) << s.name;
    ClearMark();
    EXPECT_EQ(s.call(maximum), STATUS_SUCCESS) << s.name;
    EXPECT_TRUE(Unmarked()) << s.name << ": the stored binning again";
  }

  // The random-track binning rebins the stored tracks and marks only then.
  ClearMark();
  EXPECT_EQ(SetCustomTrackHBin(2), STATUS_SUCCESS);
  EXPECT_EQ(Acq().CustomTrackHBin, 2);
  EXPECT_TRUE(Unmarked()) << "no tracks stored";
  TSubImage tracks[3] = {{1, 10, 1023, 1, 1, 1}, {1, 20, 1023, 11, 1, 1}, {1, 30, 1023, 21, 1, 1}};
  Acq().RandomTrack.Tracks = tracks;
  Acq().RandomTrack.noTracks = 3;
  EXPECT_EQ(SetCustomTrackHBin(4), STATUS_SUCCESS);
  for (const TSubImage& t : tracks) {
    EXPECT_EQ(t.right, 1020);
    EXPECT_EQ(t.horizontal_bin, 4);
  }
  EXPECT_TRUE(Marked());
  Acq().RandomTrack.Tracks = nullptr;
  Acq().RandomTrack.noTracks = 0;
}

TEST_F(TrackCallsTest, HorizontalBinningOfAHeadWithoutIt) {
  PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  const bool binning = gblpCameraCaps[0]->SetFunctionHorizontalBin();
  EXPECT_EQ(SetFVBHBin(1), gblpCameraCaps[0]->ReadModeFVB() ? STATUS_SUCCESS : STATUS_UNSUPPORTED);
  if (!binning) EXPECT_EQ(SetFVBHBin(2), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetReadoutRegisterPacking(2), gblpCameraCaps[0]->SetFunctionReadoutRegisterPacking()
                                              ? STATUS_PARAM1_INVALID
                                              : STATUS_UNSUPPORTED);
}

}  // namespace
