// What a preparation makes of the set-up on slot 0, brought up over a
// simulated USB camera, read from the slot's records, which no exported call
// reads back: the two-image filter's conversion of an accumulation into a
// series with its mark for retrieval, and the data length handed to the
// controller.
#include "Device.h"
#include "AcquisitionSlotFixture.h"

namespace {

class AcquisitionPreparationSlotTest : public AcquisitionSlotTest {
 protected:
  // A set-up made by the setters: recorded and marked for upload.
  static void SetUpMode(int mode, int accumulations = 1, int series = 1) {
    Acq().mode = static_cast<uint8_t>(mode);
    Acq().no_of_accumulations = accumulations;
    Acq().number_in_series = series;
    gNeedsUpload[0] = 1;
  }
};

TEST_F(AcquisitionPreparationSlotTest, TwoImageFilterRunsAnAccumulationAsASeriesAndMarksEachPreparation) {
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

TEST_F(AcquisitionPreparationSlotTest, FastKineticsStoringAllTracksHandsTheControllerEveryTrack) {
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
