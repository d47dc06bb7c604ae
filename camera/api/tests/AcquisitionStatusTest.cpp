// The status poll on states no exported call makes, on the camera archives:
// a USB camera whose transport spool fell behind, and a PCI card's slot left
// failed (the simulated card driver takes the place of the driver's device
// calls inside the program). The scan states, the slots that are not
// acquiring and the progress counters are polled through libkelvo.so in
// AcquisitionStatusPciTest.cpp.
#include "AcquisitionSlotFixture.h"
#include "Device.h"
#include "PCIDeviceDriver.h"

namespace {

class AcquisitionStatusTest : public InitialisedSlotTest {
 protected:
  void TearDown() override {
    gblSpool[0] = SPOOLINFO{};
    InitialisedSlotTest::TearDown();
  }
  pcisim::SimCard& PciCardUp() {
    pcisim::SimCard& card = PlugClassicPciCard();
    EXPECT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
    return card;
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

// A slot left failed, which no exported call makes, answers idle without
// asking its card.
TEST_F(AcquisitionStatusTest, FailedSlotAnswersWithoutAskingTheCard) {
  pcisim::SimCard& card = PciCardUp();
  const int asked = card.Requests(PCIRequest::ScanStatus);
  card.scanState = 3;
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  int status = -1;
  EXPECT_EQ(GetStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_IDLE);
  EXPECT_EQ(mMicroStatus[0], kSlotInitialisingOrFailed);
  EXPECT_EQ(card.Requests(PCIRequest::ScanStatus), asked);
  mMicroStatus[0] = kSlotIdle;
}

}  // namespace
