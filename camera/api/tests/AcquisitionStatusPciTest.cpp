// The status poll and the progress counters through libkelvo.so on a classic
// PCI card's camera brought up with Initialize on the simulated card driver,
// whose stand-in library the program links: the card's scan state and
// progress reports drive the poll, and the card's count of scan-state
// requests shows whether the library asked it. A card that reports its
// spool fell behind has the acquisition stopped, and a slot kept failed by
// the detector INI's debug flag answers without asking.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

// The card driver's requests for the scan state and for ending the scan.
constexpr unsigned long kScanStatusRequest = 0x80086C2E;
constexpr unsigned long kScanAbortRequest = 0x80086C35;

#define STATUS_CALLS(X)                                                                               \
  X(StartAcquisition) X(AbortAcquisition) X(GetAcquisitionProgress) X(GetTotalNumberImagesAcquired) \
  X(SetAcquisitionMode) X(SetNumberKinetics) X(SetNumberAccumulations) X(SetFilterMode)

class AcquisitionStatusPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(STATUS_CALLS)

  pcisim::SimCard& PciCardUp() { return UpClassicCard("acquisition_status_pci"); }
  // Whether the slot acquires as the poll sees it: only an acquiring slot
  // asks its card for the scan state.
  bool SlotAcquiring() {
    const int asked = card->Requests(kScanStatusRequest);
    int status = -1;
    EXPECT_EQ(kelvo.GetStatus(&status), STATUS_SUCCESS);
    return card->Requests(kScanStatusRequest) > asked;
  }
  // A single scan started and its one image reported: the library has ended
  // the card's scan, and the slot acquires until a poll reads the card's
  // scan state.
  void SingleScanReported() {
    ASSERT_EQ(StartAcquisition(), STATUS_SUCCESS);
    const int ended = card->Requests(kScanAbortRequest);
    card->PostProgress(1, 0);
    WaitFor([&] { return card->Requests(kScanAbortRequest) > ended; });
  }
  // Waits up to 20 s of real time for the library's threads to reach what
  // done tells.
  template <class Done>
  static void WaitFor(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done());
  }
};

TEST_F(AcquisitionStatusPciTest, ScanStatesOfAnAcquiringSlot) {
  pcisim::SimCard& card = PciCardUp();
  struct Case {
    uint64_t scan;
    int status;
    bool acquiringAfter;
  };
  // 0 to 2: the acquisition is over; 3 it runs; a state the library does
  // not know keeps the slot acquiring, as the camera may still run.
  const Case cases[] = {{0, STATUS_IDLE, false},     {1, STATUS_IDLE, false},     {2, STATUS_IDLE, false},
                        {3, STATUS_ACQUIRING, true}, {7, STATUS_ACQUIRING, true}, {0xFFFFFFFF, STATUS_ACQUIRING, true}};
  bool acquiring = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    if (!acquiring) {
      ASSERT_NO_FATAL_FAILURE(SingleScanReported());
    }
    card.scanState = c.scan;
    int status = -1;
    EXPECT_EQ(kelvo.GetStatus(&status), STATUS_SUCCESS);
    EXPECT_EQ(status, c.status);
    acquiring = SlotAcquiring();
    EXPECT_EQ(acquiring, c.acquiringAfter);
  }
  EXPECT_EQ(AbortAcquisition(), STATUS_SUCCESS);
  // The log is complete once the camera is shut down.
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  EXPECT_NE(Log().find("Unknown scan state[ 7 ]"), std::string::npos);
}

TEST_F(AcquisitionStatusPciTest, SlotsThatAreNotAcquiringAnswerWithoutAskingTheCard) {
  int status = -1;
  PlugCard();
  LoadWithTheCards();
  EXPECT_EQ(kelvo.GetStatus(&status), STATUS_NOT_INITIALISED);
  EXPECT_EQ(status, -1) << "nothing written for a slot that is not up";

  ASSERT_EQ(BringUp(ClassicFolder("acquisition_status_pci")), STATUS_SUCCESS) << Log();
  EXPECT_EQ(kelvo.GetStatus(nullptr), STATUS_PARAM1_INVALID);
  const int asked = card->Requests(kScanStatusRequest);
  card->scanState = 3;
  status = -1;
  EXPECT_EQ(kelvo.GetStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_IDLE);
  EXPECT_FALSE(SlotAcquiring()) << "the idle slot stays idle";
  EXPECT_EQ(card->Requests(kScanStatusRequest), asked);
}

// A card that reports the spool fell behind has its acquisition stopped;
// the next poll finds the slot idle.
TEST_F(AcquisitionStatusPciTest, SpoolThatFellBehindStopsTheAcquisition) {
  pcisim::SimCard& card = PciCardUp();
  ASSERT_NO_FATAL_FAILURE(SingleScanReported());
  card.scanState = 4;
  int status = -1;
  EXPECT_EQ(kelvo.GetStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_SPOOL_FAILED);
  EXPECT_FALSE(SlotAcquiring());
  // Once stopped, the next poll reports idle.
  EXPECT_EQ(kelvo.GetStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_IDLE);
}

// A scan state the card driver refuses to give tells nothing: the poll
// answers the failed read, writes no status and keeps the slot acquiring,
// so the next poll that reads the card still finds the acquisition.
TEST_F(AcquisitionStatusPciTest, AScanStateThatCannotBeReadIsAnsweredAsAFailure) {
  pcisim::SimCard& card = PciCardUp();
  ASSERT_NO_FATAL_FAILURE(SingleScanReported());
  card.scanState = 0;
  card.Refuse(kScanStatusRequest, true);
  int status = -1;
  EXPECT_EQ(kelvo.GetStatus(&status), STATUS_ACQUISITION_ERROR);
  EXPECT_EQ(status, -1);
  card.Refuse(kScanStatusRequest, false);
  card.scanState = 3;
  EXPECT_TRUE(SlotAcquiring()) << "the failed read did not end the acquisition";
  EXPECT_EQ(kelvo.GetStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_ACQUIRING);
  EXPECT_EQ(AbortAcquisition(), STATUS_SUCCESS);
}

// A slot whose bring-up failed, kept for inspection, answers idle without
// asking its card, and stays failed.
TEST_F(AcquisitionStatusPciTest, FailedSlotAnswersWithoutAskingTheCard) {
  pcisim::SimCard& card = FailedClassicCard("acquisition_status_failed");
  const int asked = card.Requests(kScanStatusRequest);
  card.scanState = 3;
  int status = -1;
  EXPECT_EQ(kelvo.GetStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_IDLE);
  EXPECT_EQ(StartAcquisition(), STATUS_CAMERA_NOT_RESPONDING) << "the slot is still failed";
  EXPECT_EQ(card.Requests(kScanStatusRequest), asked);
}

TEST_F(AcquisitionStatusPciTest, ProgressOfARunningAndOfAnEndedAcquisition) {
  pcisim::SimCard& card = PciCardUp();
  int acc = -1, series = -1;
  EXPECT_EQ(GetAcquisitionProgress(nullptr, &series), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetAcquisitionProgress(&acc, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(acc, -1);

  // A kinetic series of 2 accumulations an image, 3 images and 2
  // accumulations of the fourth done.
  ASSERT_EQ(SetAcquisitionMode(3), STATUS_SUCCESS);
  ASSERT_EQ(SetNumberAccumulations(2), STATUS_SUCCESS);
  ASSERT_EQ(SetNumberKinetics(10), STATUS_SUCCESS);
  ASSERT_EQ(StartAcquisition(), STATUS_SUCCESS);
  int total = -1;
  EXPECT_EQ(GetTotalNumberImagesAcquired(&total), STATUS_SUCCESS);
  EXPECT_EQ(total, 0) << "no acquisition memory holds an image";
  card.PostProgress(3, 2);
  WaitFor([&] { return GetAcquisitionProgress(&acc, &series) == STATUS_SUCCESS && series == 3; });
  EXPECT_EQ(acc, 2);
  EXPECT_EQ(series, 3);
  EXPECT_EQ(AbortAcquisition(), STATUS_SUCCESS);

  // An accumulation that the two-image filter runs as a series counts its
  // images as accumulations; the new run counts from nothing until the
  // card's first report, not from where the last one stopped.
  ASSERT_EQ(SetFilterMode(2), STATUS_SUCCESS);
  ASSERT_EQ(SetAcquisitionMode(2), STATUS_SUCCESS);
  ASSERT_EQ(SetNumberAccumulations(10), STATUS_SUCCESS);
  ASSERT_EQ(StartAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(GetAcquisitionProgress(&acc, &series), STATUS_SUCCESS);
  EXPECT_EQ(acc, 0);
  EXPECT_EQ(series, 0);
  card.PostProgress(4, 1);
  WaitFor([&] { return GetAcquisitionProgress(&acc, &series) == STATUS_SUCCESS && acc == 4; });
  EXPECT_EQ(acc, 4);
  EXPECT_EQ(series, 0);

  // The last image reported, the library stops the card's scan; the status
  // refresh then finds the card stopped and returns the slot to idle.
  const int ended = card.Requests(kScanAbortRequest);
  card.PostProgress(10, 0);
  WaitFor([&] { return card.Requests(kScanAbortRequest) > ended; });
  ASSERT_EQ(card.scanState, 0u);
  EXPECT_EQ(GetAcquisitionProgress(&acc, &series), STATUS_SUCCESS);
  EXPECT_EQ(acc, 0);
  EXPECT_EQ(series, 0);
  EXPECT_FALSE(SlotAcquiring());
}

}  // namespace
