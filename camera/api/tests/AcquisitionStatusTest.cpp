// The status poll of a USB camera whose transport spool fell behind, on the
// camera archives: the fall is set in the slot's spool record directly, as
// no transport of a camera raises that mark while it acquires.
// The scan states, a failed slot and the progress counters are polled
// through libkelvo.so in AcquisitionStatusPciTest.cpp.
#include "AcquisitionSlotFixture.h"
#include "Device.h"

namespace {

class AcquisitionStatusTest : public InitialisedSlotTest {
 protected:
  void TearDown() override {
    gblSpool[0] = SPOOLINFO{};
    InitialisedSlotTest::TearDown();
  }
};

TEST_F(AcquisitionStatusTest, SpoolThatFellBehindStopsTheAcquisition) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  mMicroStatus[0] = kSlotAcquiring;
  gblSpool[0].enabled = 1;
  gblSpool[0].overflow = 1;
  int status = -1;
  EXPECT_EQ(GetStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_SPOOL_FAILED);
  EXPECT_EQ(mMicroStatus[0], kSlotIdle);
  // Once stopped, the next poll reports idle.
  EXPECT_EQ(GetStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_IDLE);
}

}  // namespace
