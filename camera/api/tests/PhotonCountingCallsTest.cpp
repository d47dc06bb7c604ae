// Photon counting set-up on slots brought up over the simulated cameras,
// where it needs the library's inside: the calls' debug trace (the library
// logs at info level), the refusals of a slot without capabilities or whose
// camera stopped answering, and the PCI card driver's request.
#include <cstdio>
#include <string>

#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "ProcessingRoutines.h"
#include "ProcessingSlotFixture.h"

namespace {

class PhotonCountingCallsTest : public ProcessingSlotTest {};

TEST_F(PhotonCountingCallsTest, OneBandTracesItsOwnLinesAroundThoseOfTheLadder) {
  ASSERT_TRUE(Slot(kFalcorUltra));
  const std::string logPath = KelvoTest::UniquePath("photon_counting_trace.log");
  KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::LibraryLog, logPath);
  KelvoLog::Initialise(KelvoUtility::GetKelvoPath(KelvoUtility::KelvoPath::LibraryLog), KelvoLog::debug);
  EXPECT_EQ(SetPhotonCountingThreshold(500, 600), STATUS_SUCCESS);
  KelvoLog::Flush();
  const std::string log = KelvoTest::ReadFile(logPath);
  KelvoLog::Close();
  KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::LibraryLog, "");
  std::remove(logPath.c_str());
  std::size_t at = 0;
  for (const char* line : {"Params: min[ 500 ]  max[ 600 ]", "Params: noDivs[ 1 ]  p_divs[ 0x",
                           "Result: ui ret[ 20002 ]", "Result: ui ret[ 20002 ]"}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in order in\n" << log;
    ++at;
  }
}

// A slot without capabilities (no camera's state a head can give) refuses
// the switch but takes the thresholds.
TEST_F(PhotonCountingCallsTest, WithoutCapabilitiesOnlyTheThresholdsGoOn) {
  ASSERT_TRUE(Slot(kFalcorUltra));
  RemoveCapabilities();
  EXPECT_EQ(SetPhotonCounting(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetPhotonCountingThreshold(7, 8), STATUS_SUCCESS) << "the thresholds go on without capabilities";
  EXPECT_EQ(SetPhotonCountingThreshold(0, 8), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Counting().GetPhotonCountingDivisions(0), 7);
}

// A slot whose camera stopped answering (its bring-up failed half way, which
// no simulated head is made to do) refuses even the division count.
TEST_F(PhotonCountingCallsTest, ASlotWhoseCameraStoppedAnsweringRefuses) {
  PciSlot();
  kelvou32 number = 0;
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(SetPhotonCounting(1), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(GetNumberPhotonCountingDivisions(&number), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
}

TEST_F(PhotonCountingCallsTest, ThePciCardsDriverTakesTheRequestOrRefusesIt) {
  pcisim::SimCard& card = PciSlot();
  EXPECT_EQ(ktsys_SetPhotonCounting(1, 100, 200), STATUS_SUCCESS);
  EXPECT_EQ(card.photon[0], 1u);
  EXPECT_EQ(card.photon[1], 100u);
  card.refused.insert(0x40086C2F);
  EXPECT_EQ(ktsys_SetPhotonCounting(0, 1, 2), STATUS_ACQUISITION_ERROR);
  ShutDownSlots();
  EXPECT_EQ(ktsys_SetPhotonCounting(0, 1, 2), STATUS_NOT_INITIALISED);
}

}  // namespace
