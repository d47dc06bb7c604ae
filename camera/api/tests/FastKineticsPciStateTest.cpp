// What the fast-kinetics calls leave on a simulated classic PCI card's slot
// that no exported call or card record shows: the binning the band is
// recorded with, which a classic card is not sent, and the marks for upload,
// as a classic head's preparation sends the card its parameters whether the
// slot is marked or not. The band, exposure and shift time that reach the
// card are read through libkelvo.so in FastKineticsPciTest.cpp.
#include "HeadSetupFixture.h"

namespace {

class ClassicFastKineticsTest : public HeadSetupTest {
 protected:
  // The classic card's head as a sensor of 512 rows with 512 storage rows.
  AcqData* ClassicHead() {
    PlugClassicPciCard();
    if (BringUp(0, kClassicSystem, ClassicCardSections()) != STATUS_SUCCESS) return nullptr;
    AcqData* acq = Acquisition[0];
    acq->no_vertical_pixels = 512;
    acq->mFTStorageRows = 512;
    return acq;
  }
};

TEST_F(ClassicFastKineticsTest, BandIsRecordedBinnedAndMarkedForUpload) {
  AcqData* acq = ClassicHead();
  ASSERT_NE(acq, nullptr);
  gNeedsUpload[0] = 0;
  ASSERT_EQ(SetFastKinetics(100, 5, 0.25f, 0, 1, 1), STATUS_SUCCESS);
  EXPECT_EQ(acq->FKVBin, 100) << "full vertical binning bins the band";
  EXPECT_EQ(gNeedsUpload[0], 1);
}

// The shift time a speed stands for is marked for upload only when it
// changes.
TEST_F(ClassicFastKineticsTest, ShiftSpeedIsMarkedWhenItsTimeChanges) {
  AcqData* acq = ClassicHead();
  ASSERT_NE(acq, nullptr);
  acq->number_fkv_readout_speeds = 2;
  acq->fkv_readout_speed[0] = 33.7f;
  acq->fkv_readout_speed[1] = 16.0f;
  gNeedsUpload[0] = 0;
  acq->FKVerticalShift = 16e-6f;
  EXPECT_EQ(SetFKVShiftSpeed(1), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 0) << "the same shift time";
  EXPECT_EQ(SetFKVShiftSpeed(0), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 1);
}

}  // namespace
