// The waits, CancelWait and the progress counters on slots brought up over
// simulated USB cameras. The test plays the transport's part by setting the
// slot's image-ready event and its counters.
#include <thread>

#include "Device.h"
#include "KelvoClock.h"
#include "KelvoEvent.h"
#include "AcquisitionSlotFixture.h"

namespace {

class AcquisitionWaitsTest : public AcquisitionSlotTest {
 protected:
  void SetUp() override {
    AcquisitionSlotTest::SetUp();
    UsbSlot();
  }
};

TEST_F(AcquisitionWaitsTest, ASignalBeforeTheWaitIsKeptAndAZeroTimeOutDoesNotBlock) {
  EXPECT_EQ(WaitForAcquisitionTimeOut(0), STATUS_NO_DATA_AVAILABLE);
  evt[0]->Set();
  evt[0]->Set();  // several images before a wait make one successful wait
  EXPECT_EQ(WaitForAcquisitionTimeOut(0), STATUS_SUCCESS);
  EXPECT_EQ(WaitForAcquisitionTimeOut(0), STATUS_NO_DATA_AVAILABLE) << "the wait cleared the event";
  evt[0]->Set();
  EXPECT_EQ(WaitForAcquisition(), STATUS_SUCCESS);
}

TEST_F(AcquisitionWaitsTest, CancelWaitReleasesABlockedWaitAndTheNextWaitTimesOut) {
  unsigned int released = 0;
  std::thread waiter([&] { released = WaitForAcquisition(); });
  // Whether the cancel comes before or during the wait, the wait ends with
  // no data.
  EXPECT_EQ(CancelWait(), STATUS_SUCCESS);
  waiter.join();
  EXPECT_EQ(released, STATUS_NO_DATA_AVAILABLE);

  const uint64_t before = KelvoUtility::LibraryMilliseconds();
  EXPECT_EQ(WaitForAcquisitionTimeOut(1000), STATUS_NO_DATA_AVAILABLE);
  EXPECT_GE(KelvoUtility::LibraryMilliseconds() - before, 1000u) << "the flag and the event were cleared";
}

TEST_F(AcquisitionWaitsTest, CancelWithNoWaitInProgressEndsTheNextWaitAtOnce) {
  EXPECT_EQ(CancelWait(), STATUS_SUCCESS);
  EXPECT_EQ(WaitForAcquisition(), STATUS_NO_DATA_AVAILABLE);
  evt[0]->Set();
  EXPECT_EQ(WaitForAcquisitionTimeOut(0), STATUS_SUCCESS) << "the cancel is used up";
}

TEST_F(AcquisitionWaitsTest, WaitsByHandleWaitOnTheSlotThatHoldsTheHandle) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(1), STATUS_SUCCESS);
  PCICardNum = 0;
  gblhCameraHandle[0] = 100;
  gblhCameraHandle[1] = 200;

  unsigned int result = 0;
  std::thread waiter([&] { result = WaitForAcquisitionByHandle(200); });
  evt[1]->Set();  // images on slot 1 while slot 0 is current
  waiter.join();
  EXPECT_EQ(result, STATUS_SUCCESS);
  EXPECT_EQ(PCICardNum, 0);

  // The by-handle wait resets its event also when it timed out; a cancel of
  // slot 1 reaches it.
  EXPECT_EQ(WaitForAcquisitionByHandleTimeOut(200, 0), STATUS_NO_DATA_AVAILABLE);
  evt[0]->Set();
  EXPECT_EQ(WaitForAcquisitionByHandleTimeOut(200, 0), STATUS_NO_DATA_AVAILABLE) << "slot 0's images";
  EXPECT_EQ(WaitForAcquisitionTimeOut(0), STATUS_SUCCESS) << "slot 0's event stays set";
  PCICardNum = 1;
  EXPECT_EQ(CancelWait(), STATUS_SUCCESS);
  PCICardNum = 0;
  EXPECT_EQ(WaitForAcquisitionByHandle(200), STATUS_NO_DATA_AVAILABLE);

  for (long unknown : {300L, 0L, -1L}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(WaitForAcquisitionByHandleTimeOut(unknown, 0), STATUS_PARAM1_INVALID);
  }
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

TEST(AcquisitionWaitsUninitialised, EveryCallRefusesASlotThatIsNotUp) {
  ResetCameraSlotsForTest();
  int acc = 0, series = 0, total = 0;
  EXPECT_EQ(WaitForAcquisitionTimeOut(0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(WaitForAcquisitionByHandleTimeOut(1, 0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(CancelWait(), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetAcquisitionProgress(&acc, &series), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetTotalNumberImagesAcquired(&total), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetTotalNumberImagesAcquired(nullptr), STATUS_NOT_INITIALISED);
}

}  // namespace
