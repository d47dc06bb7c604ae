// Preparing and starting acquisitions on a slot brought up over a simulated
// USB camera: the refusals of the set-up, the two-image filter's conversion
// of an accumulation, the background the data type needs, and the sizes
// handed to the controller.
#include "Device.h"
#include "AcquisitionSlotFixture.h"

namespace {

class AcquisitionPreparationTest : public AcquisitionSlotTest {
 protected:
  // A set-up made by the setters: recorded and marked for upload.
  static void SetUpMode(int mode, int accumulations = 1, int series = 1) {
    Acq().mode = static_cast<uint8_t>(mode);
    Acq().no_of_accumulations = accumulations;
    Acq().number_in_series = series;
    gNeedsUpload[0] = 1;
  }
};

TEST_F(AcquisitionPreparationTest, ASinglePreparesAndASecondPreparationWithNothingChangedKeepsTheSize) {
  UsbSlot();
  SetUpMode(1);
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 0);
  EXPECT_TRUE(Controller().IsAcquisitionPrepared());
  EXPECT_GT(imageSize[0], 0u);
  imageSize[0] = 12345;
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(imageSize[0], 12345u) << "nothing to upload in single-scan mode";
}

TEST_F(AcquisitionPreparationTest, SlotStatesRefuseTheStartAndLeaveTheStateAlone) {
  pcisim::SimCard& card = PciSlot();
  PCICardNum = 1;
  EXPECT_EQ(StartAcquisition(), STATUS_NOT_INITIALISED);
  EXPECT_EQ(PrepareAcquisition(), STATUS_NOT_INITIALISED);
  PCICardNum = 0;
  Acquire(card);
  EXPECT_EQ(StartAcquisition(), STATUS_ACQUIRING);
  EXPECT_EQ(mMicroStatus[0], kSlotAcquiring);
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(StartAcquisition(), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(mMicroStatus[0], kSlotInitialisingOrFailed);
  mMicroStatus[0] = kSlotIdle;
}

TEST_F(AcquisitionPreparationTest, FilterModesThatDoNotFitTheModeAreSwitchedOff) {
  UsbSlot();
  struct Case {
    const char* name;
    int filter, mode, accumulations, series;
  };
  const Case cases[] = {{"single-image filter in fast kinetics", 1, 4, 1, 1},
                        {"two-image filter, accumulation of 1", 2, 2, 1, 1},
                        {"two-image filter, series of accumulations", 2, 3, 2, 5},
                        {"two-image filter, single scan", 2, 1, 1, 1},
                        {"two-image filter, fast kinetics", 2, 4, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mFilter.mode = c.filter;
    SetUpMode(c.mode, c.accumulations, c.series);
    EXPECT_EQ(PrepareAcquisition(), STATUS_INVALID_FILTER_MODE);
    EXPECT_EQ(mFilter.mode, 0);
    EXPECT_EQ(Acq().mode, c.mode);
  }
}

TEST_F(AcquisitionPreparationTest, TwoImageFilterRunsAnAccumulationAsASeriesAndMarksEachPreparation) {
  UsbSlot();
  mFilter.mode = 2;
  SetUpMode(2, 5);
  Acq().accumulate_cycle_time = 0.25f;
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(TempMode[0], 2);
  EXPECT_EQ(Acq().mode, 3);
  EXPECT_EQ(Acq().number_in_series, 5);
  EXPECT_EQ(Acq().no_of_accumulations, 1);
  EXPECT_EQ(Acq().kinetic_cycle_time, 0.25f);
  EXPECT_EQ(Acq().mUserTimes.KineticCycle, 0.25f);

  // A series of single images is marked and kept.
  SetUpMode(3, 1, 6);
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(TempMode[0], 3);
  EXPECT_EQ(Acq().number_in_series, 6);

  // With the filter off the mark is cleared, so a later retrieval cannot
  // take a run till abort for a converted accumulation.
  mFilter.mode = 0;
  SetUpMode(5);
  TempMode[0] = 2;
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(TempMode[0], 0);
}

TEST_F(AcquisitionPreparationTest, DataTypesNeedABackgroundOfOneImage) {
  UsbSlot();
  SetUpMode(1);
  ASSERT_EQ(SetDataType(2), STATUS_SUCCESS);
  EXPECT_EQ(PrepareAcquisition(), STATUS_DATA_SIZE_MISMATCH);
  EXPECT_EQ(gNeedsUpload[0], 1) << "the upload stays pending";
  const uint32_t pixels = imageSize[0];
  std::vector<int32_t> background(pixels, 100);
  ASSERT_EQ(SetBackground(background.data(), pixels - 1), STATUS_SUCCESS);
  EXPECT_EQ(PrepareAcquisition(), STATUS_DATA_SIZE_MISMATCH) << "one value short";
  ASSERT_EQ(SetBackground(background.data(), pixels), STATUS_SUCCESS);
  EXPECT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  // Types above 2 also need a reference, which none of these set.
  ASSERT_EQ(SetDataType(11), STATUS_SUCCESS);
  EXPECT_EQ(PrepareAcquisition(), STATUS_DATA_SIZE_MISMATCH);
}

TEST_F(AcquisitionPreparationTest, FastKineticsStoringAllTracksHandsTheControllerEveryTrack) {
  UsbSlot();
  SetUpMode(4);
  Acq().FKTracks = 10;
  Acq().mFKStorageMode = 1;
  PrepareAcquisition();
  const unsigned int pixels = imageSize[0];
  ASSERT_GT(pixels, 0u);
  EXPECT_EQ(Controller().GetDataLength(), 10 * pixels);
}

}  // namespace
