// What a preparation makes of the set-up on slot 0, brought up over a
// simulated USB camera, read from the slot's records, which no exported call
// reads back: the two-image filter's mark for retrieval and the data length
// handed to the controller.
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

// The two-image filter marks each preparation for retrieval: an
// accumulation run as a series, a series of single images, and no mark with
// the filter off, so that a later retrieval cannot take a run till abort for
// a converted accumulation. What the card takes of the converted series is
// read through libkelvo.so in ClassicCardCallsPciTest.cpp.
TEST_F(AcquisitionPreparationSlotTest, TwoImageFilterMarksEachPreparationForRetrieval) {
  UsbSlot();
  mFilter.mode = 2;
  SetUpMode(2, 5);
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(TempMode[0], 2);

  SetUpMode(3, 1, 6);
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(TempMode[0], 3);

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
