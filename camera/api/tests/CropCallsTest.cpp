// Crop modes on a slot brought up over the simulated USB camera, whose
// master file offers the crop and whose pattern file the placed crop: the
// refusals with the record values a failing step leaves (a crop left off
// shows them nowhere outside the library), and the stored crop type (which
// reaches the head only through a frame-transfer crop program's loop counts).
#include <cstring>
#include <string>

#include "CameraCapabilities.h"
#include "GeometryFixture.h"
#include "KelvoTestFiles.h"

namespace {

// Drives the crop calls against a slot whose files offer both crops, and reads the crop record
// after each call to see how far it got. UpWithCrop has to come first in a test, since it rewrites
// the files and then replaces the capabilities the calls consult. The tests set the read mode,
// acquisition mode and amplifier straight in the settings record, so no other setter's checks come
// into play. The record keeps its values from call to call, which makes the order of the calls
// part of what is expected.
class CropCallsTest : public GeometryTest {
 protected:
  // A 512 x 512 camera that offers both crops.
  void UpWithCrop() {
    Up(kFalcorUltra, 512, 512);
    AcqData& acq = Acq();
    // The folder without its trailing slash, which the pattern file's name brings along.
    const std::string dir = std::string(acq.mDetectorINI).substr(0, std::string(acq.mDetectorINI).rfind('/'));
    ASSERT_TRUE(KelvoTest::WriteFile(acq.mMasterFile,
                                     "// master\nFileVersion = 2\nStructureVersion = 1\nVersion = 1\n"
                                     "SupportsAcceleratedCropMode = 1\nCCD = TEST\n\n<KIHLIN>\n<\\KIHLIN>\n"));
    ASSERT_TRUE(KelvoTest::WriteFile(dir + "/PAT4_1A.txt", "// pattern\n<VS-all>\n0001\n<\\VS-all>\n<VS-imH>\n0001\n<\\VS-imH>\n"));
    std::string master = acq.mMasterFile;
    ASSERT_TRUE(microProcessor[kSlot]->TestCropModeSupported(&master[0]));
    // The capabilities made at bring-up predate the files written above, so they are replaced by a
    // set built after the controller has read the master file.
    delete gblpCameraCaps[kSlot];
    gblpCameraCaps[kSlot] = new TCameraCapabilities(microProcessor[kSlot], &acq);
    ASSERT_TRUE(gblpCameraCaps[kSlot]->SetFunctionCropMode());
    // Initialisation has the controller record the whole sensor.
    microProcessor[kSlot]->SetupCropMode(acq);
  }
  // In the order column start and end, row start and end, column binning, row binning.
  std::vector<int> Record() {
    TCropSave& c = Acq().crop;
    return {c.GetCropXStart(), c.GetCropXEnd(), c.GetCropYStart(), c.GetCropYEnd(), c.GetCropXBin(), c.GetCropYBin()};
  }
};

TEST_F(CropCallsTest, IsolatedCropLeavesTheValuesOfTheStepsBeforeAFailure) {
  UpWithCrop();
  Acq().readout_mode = 4;
  // Rows and columns are recorded before the binning is checked: 100 leaves a remainder of 1 over
  // 3, yet both ranges already read 1 to 100.
  EXPECT_EQ(SetIsolatedCropMode(1, 100, 100, 3, 1), STATUS_PARAM4_INVALID) << "100 rows are no whole bins of 3";
  EXPECT_FALSE(Acq().crop.IsCropModeEnabled());
  EXPECT_EQ(Record(), (std::vector<int>{1, 100, 1, 100, 1, 1}));
  EXPECT_EQ(SetIsolatedCropMode(1, 100, 100, 1, 40), STATUS_PARAM5_INVALID) << "not a divisor";
  EXPECT_EQ(SetIsolatedCropMode(1, 100, 100, 1, 50), STATUS_PARAM5_INVALID) << "2 binned columns, below 3";
  EXPECT_EQ(SetIsolatedCropMode(1, 600, 100, 1, 1), STATUS_PARAM2_INVALID);
  // The refused height puts the full 512 rows back in place of the 100 an earlier call left; the
  // refused width below does the same for the columns.
  EXPECT_EQ(Acq().crop.GetCropYEnd(), 512);
  EXPECT_EQ(SetIsolatedCropMode(1, 100, 2, 1, 1), STATUS_PARAM3_INVALID) << "narrower than 3 columns";
  EXPECT_EQ(Acq().crop.GetCropXEnd(), 512);
  Acq().readout_mode = 5;
  EXPECT_EQ(SetIsolatedCropMode(1, 100, 100, 1, 1), STATUS_UNAVAILABLE);
  Acq().readout_mode = 0;
  // The 3 that failed above for 100 rows passes here, and the record shows a row binning of 1.
  EXPECT_EQ(SetIsolatedCropMode(1, 100, 100, 3, 2), STATUS_SUCCESS) << "FVB takes no vertical binning";
  EXPECT_EQ(Record(), (std::vector<int>{1, 100, 1, 100, 2, 1}));
  EXPECT_TRUE(Acq().crop.IsCropModeEnabled());
}

TEST_F(CropCallsTest, PlacedCropInAFrameTransferSeries) {
  UpWithCrop();
  if (!gblpCameraCaps[kSlot]->SetFunctionExtendedCropMode()) {
    EXPECT_EQ(SetIsolatedCropModeEx(1, 100, 100, 1, 1, 1, 50), STATUS_UNSUPPORTED);
    GTEST_SKIP() << "the head's files offer no placed crop";
  }
  Acq().readout_mode = 4;
  Acq().mode = 1;
  EXPECT_EQ(SetIsolatedCropModeEx(1, 100, 100, 1, 1, 1, 50), STATUS_UNAVAILABLE) << "single scan";
  Acq().mode = 6;
  struct Case {
    int left, bottom, amplifier;
    unsigned int expected;
    std::vector<int> record;  // starts, ends and binnings after the call
  } const cases[] = {
      {1, 50, 0, STATUS_SUCCESS, {1, 100, 50, 149, 1, 1}},
      {1, 50, 1, STATUS_PARAM3_INVALID, {1, 512, 50, 149, 1, 1}},
      {413, 50, 1, STATUS_SUCCESS, {413, 512, 50, 149, 1, 1}},
      {1, 450, 0, STATUS_PARAM2_INVALID, {413, 512, 1, 512, 1, 1}},
      {0, 1, 0, STATUS_PARAM6_INVALID, {1, 99, 1, 100, 1, 1}},
      {1, 0, 0, STATUS_PARAM7_INVALID, {1, 100, 1, 99, 1, 1}},
      {2000000000, 1, 0, STATUS_PARAM3_INVALID, {1, 512, 1, 100, 1, 1}},
  };
  // The cases depend on their order. Row 450 would end at 450 + 100 - 1 = 549, past 512, and is
  // refused before the columns are touched, so the record still shows 413 to 512 from the case
  // before.
  for (const Case& c : cases) {
    Acq().mAmplifier = c.amplifier;
    Acq().crop.SetCropModeEnabled(false);
    // A crop that succeeded may have changed the detector size, so each case starts again from the
    // whole sensor with the crop off; the recorded ranges are deliberately kept.
    Acq().no_horizontal_pixels = Acq().no_vertical_pixels = 512;
    EXPECT_EQ(SetIsolatedCropModeEx(1, 100, 100, 1, 1, c.left, c.bottom), c.expected) << c.left << " " << c.bottom;
    EXPECT_EQ(Record(), c.record) << c.left << " " << c.bottom;
    EXPECT_EQ(Acq().crop.IsCropModeEnabled(), c.expected == STATUS_SUCCESS);
  }
}

TEST_F(CropCallsTest, CropTypeMarksOnlyWhileCropIsOn) {
  UpWithCrop();
  if (!gblpCameraCaps[kSlot]->SetFunctionCropModeType()) {
    EXPECT_EQ(SetIsolatedCropModeType(1), STATUS_UNSUPPORTED);
    return;
  }
  EXPECT_EQ(SetIsolatedCropModeType(2), STATUS_PARAM1_INVALID);
  ClearMark();
  // The type is stored even with the crop off; just the upload mark is withheld.
  EXPECT_EQ(SetIsolatedCropModeType(1), STATUS_SUCCESS);
  EXPECT_EQ(Acq().mIsolatedCropModeType, 1);
  EXPECT_TRUE(Unmarked());
  Acq().crop.SetCropModeEnabled(true);
  EXPECT_EQ(SetIsolatedCropModeType(0), STATUS_SUCCESS);
  EXPECT_TRUE(Marked());
}

}  // namespace
