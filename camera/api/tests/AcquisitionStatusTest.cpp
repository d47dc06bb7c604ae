// The status poll end to end: the scan states a simulated PCI card reports
// for an acquiring slot, a USB camera whose spool fell behind, and the slots
// that are not acquiring; the progress counters of a PCI card's slot. The
// simulated card driver takes the place of the driver's device calls inside
// the program, which libkelvo.so cannot reach, so these cases link the camera
// archives.
#include "AcquisitionSlotFixture.h"
#include "Device.h"
#include "KelvoLog.h"
#include "KelvoTestFiles.h"
#include "PCIDeviceDriver.h"

namespace {

class AcquisitionStatusTest : public InitialisedSlotTest {
 protected:
  void TearDown() override {
    gblSpool[0] = SPOOLINFO{};
    KelvoLog::Close();
    if (!logPath.empty()) std::remove(logPath.c_str());
    InitialisedSlotTest::TearDown();
  }
  pcisim::SimCard& PciCardUp() {
    pcisim::SimCard& card = PlugClassicPciCard();
    EXPECT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
    return card;
  }
  std::string logPath;
};

TEST_F(AcquisitionStatusTest, ScanStatesOfAnAcquiringSlot) {
  pcisim::SimCard& card = PciCardUp();
  logPath = KelvoTest::UniquePath("acquisition_status.log");
  KelvoLog::Initialise(logPath, KelvoLog::warning);
  struct Case {
    uint64_t scan;
    int status;
    int32_t slotAfter;
  };
  // 0 to 2: the acquisition is over; 3 it runs; a state the library does
  // not know keeps the slot acquiring, as the camera may still run.
  const Case cases[] = {{0, STATUS_IDLE, kSlotIdle},          {1, STATUS_IDLE, kSlotIdle},
                        {2, STATUS_IDLE, kSlotIdle},          {3, STATUS_ACQUIRING, kSlotAcquiring},
                        {7, STATUS_ACQUIRING, kSlotAcquiring}, {0xFFFFFFFF, STATUS_ACQUIRING, kSlotAcquiring}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    mMicroStatus[0] = kSlotAcquiring;
    card.scanState = c.scan;
    int status = -1;
    EXPECT_EQ(GetStatus(&status), STATUS_SUCCESS);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(mMicroStatus[0], c.slotAfter);
  }
  mMicroStatus[0] = kSlotIdle;
  KelvoLog::Flush();
  EXPECT_NE(KelvoTest::ReadFile(logPath).find("Unknown scan state[ 7 ]"), std::string::npos);
}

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

TEST_F(AcquisitionStatusTest, SlotsThatAreNotAcquiringAnswerWithoutAskingTheCard) {
  int status = -1;
  PCICardNum = 0;
  EXPECT_EQ(GetStatus(&status), STATUS_NOT_INITIALISED);
  EXPECT_EQ(status, -1) << "nothing written for a slot that is not up";

  pcisim::SimCard& card = PciCardUp();
  EXPECT_EQ(GetStatus(nullptr), STATUS_PARAM1_INVALID);
  const int asked = card.Requests(PCIRequest::ScanStatus);
  card.scanState = 3;
  for (int32_t state : {kSlotIdle, kSlotInitialisingOrFailed}) {
    SCOPED_TRACE(state);
    mMicroStatus[0] = state;
    status = -1;
    EXPECT_EQ(GetStatus(&status), STATUS_SUCCESS);
    EXPECT_EQ(status, STATUS_IDLE);
    EXPECT_EQ(mMicroStatus[0], state);
  }
  EXPECT_EQ(card.Requests(PCIRequest::ScanStatus), asked);
  mMicroStatus[0] = kSlotIdle;
}

using AcquisitionProgressTest = AcquisitionSlotTest;

TEST_F(AcquisitionProgressTest, ProgressOfARunningAndOfAnEndedAcquisition) {
  pcisim::SimCard& card = PciSlot();
  int acc = -1, series = -1;
  EXPECT_EQ(GetAcquisitionProgress(nullptr, &series), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetAcquisitionProgress(&acc, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(acc, -1);

  Acquire(card);
  gblThreadDetails[0].accumulationsDone = 2;
  gblThreadDetails[0].imagesDone = 3;
  EXPECT_EQ(GetAcquisitionProgress(&acc, &series), STATUS_SUCCESS);
  EXPECT_EQ(acc, 2);
  EXPECT_EQ(series, 3);
  int total = -1;
  EXPECT_EQ(GetTotalNumberImagesAcquired(&total), STATUS_SUCCESS);
  EXPECT_EQ(total, 0) << "no acquisition memory holds an image";

  // An accumulation that the two-image filter runs as a series.
  mFilter.mode = 2;
  TempMode[0] = 2;
  EXPECT_EQ(GetAcquisitionProgress(&acc, &series), STATUS_SUCCESS);
  EXPECT_EQ(acc, 3);
  EXPECT_EQ(series, 0);

  // Once the card has stopped, the status refresh returns the slot to idle.
  card.scanState = 0;
  EXPECT_EQ(GetAcquisitionProgress(&acc, &series), STATUS_SUCCESS);
  EXPECT_EQ(acc, 0);
  EXPECT_EQ(series, 0);
  EXPECT_EQ(mMicroStatus[0], kSlotIdle);
  gblThreadDetails[0].accumulationsDone = 0;
  gblThreadDetails[0].imagesDone = 0;
}

}  // namespace
