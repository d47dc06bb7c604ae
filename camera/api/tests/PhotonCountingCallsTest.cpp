// Photon counting set-up end to end on slots brought up over the simulated
// cameras: the threshold ladder, the switch and its marks, the refusals
// while acquiring or without the feature, and the thresholds in the
// simulated camera's FPGA or the PCI card driver's request.
#include <cstdio>
#include <string>
#include <vector>

#include "I2cAddress.h"
#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "ProcessingRoutines.h"
#include "ProcessingSlotFixture.h"

namespace {

class PhotonCountingCallsTest : public ProcessingSlotTest {};

struct TLadderCase {
  const char* name;
  kelvou32 divisions;
  std::vector<kelvo32> thresholds;
  unsigned int code;
};

TEST_F(PhotonCountingCallsTest, ThresholdsAreCheckedAsOneLadder) {
  ASSERT_TRUE(Slot(kFalcorUltra));
  const struct {
    kelvo32 min, max;
    unsigned int code;
  } bands[] = {{500, 500, STATUS_SUCCESS},      {0, 10, STATUS_PARAM1_INVALID},  {-5, 10, STATUS_PARAM1_INVALID},
               {10, 70000, STATUS_PARAM2_INVALID}, {20, 10, STATUS_PARAM2_INVALID}, {1, 65535, STATUS_SUCCESS}};
  for (const auto& band : bands) {
    SCOPED_TRACE(testing::Message() << band.min << ", " << band.max);
    EXPECT_EQ(SetPhotonCountingThreshold(band.min, band.max), band.code);
  }
  EXPECT_EQ(Counting().GetNumberPhotonCountingDivisions(), 1u);
  EXPECT_EQ(Counting().GetPhotonCountingDivisions(0), 1);
  EXPECT_EQ(Counting().GetPhotonCountingDivisions(1), 65535);

  const TLadderCase cases[] = {
      {"two bands, equal inner thresholds", 2, {10, 10, 20}, STATUS_PARAM2_INVALID},
      {"two bands, top equals the one below", 2, {10, 20, 20}, STATUS_SUCCESS},
      {"three bands", 3, {10, 20, 30, 40}, STATUS_SUCCESS},
      {"no division", 0, {10, 20}, STATUS_PARAM1_INVALID},
      {"four divisions", 4, {1, 2, 3, 4, 5}, STATUS_PARAM1_INVALID},
      {"top above 65535", 3, {10, 20, 30, 65536}, STATUS_PARAM2_INVALID},
      {"top below the one before", 3, {10, 20, 30, 29}, STATUS_PARAM2_INVALID},
      {"first threshold 0", 2, {0, 20, 30}, STATUS_PARAM2_INVALID},
      {"falling thresholds", 3, {30, 20, 40, 50}, STATUS_PARAM2_INVALID},
  };
  for (const TLadderCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<kelvo32> divs = c.thresholds;
    EXPECT_EQ(SetPhotonCountingDivisions(c.divisions, divs.data()), c.code);
  }
  EXPECT_EQ(Counting().GetNumberPhotonCountingDivisions(), 3u) << "refused ladders leave the last accepted one";
  EXPECT_EQ(Counting().GetPhotonCountingDivisions(3), 40);
  EXPECT_EQ(SetPhotonCountingDivisions(1, nullptr), STATUS_PARAM2_INVALID) << "a null ladder is not read";
  kelvou32 number = 0;
  EXPECT_EQ(GetNumberPhotonCountingDivisions(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 3u);
  EXPECT_EQ(GetNumberPhotonCountingDivisions(nullptr), STATUS_PARAM1_INVALID);
}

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

TEST_F(PhotonCountingCallsTest, AOneDivisionCameraTakesOneBandAndKeepsTwoThresholds) {
  ASSERT_TRUE(Slot(kBrevan));
  ASSERT_TRUE(gblpCameraCaps[0]->FeaturesPhotonCounting());
  kelvo32 ladder[4] = {10, 20, 30, 40};
  EXPECT_EQ(SetPhotonCountingDivisions(2, ladder), STATUS_PARAM1_INVALID) << "whatever the thresholds";
  EXPECT_EQ(SetPhotonCountingDivisions(1, ladder), STATUS_SUCCESS);
  EXPECT_EQ(Counting().GetPhotonCountingDivisions(0), 10);
  EXPECT_EQ(Counting().GetPhotonCountingDivisions(1), 20);
  EXPECT_EQ(Counting().GetPhotonCountingDivisions(2), 0);
  kelvou32 number = 0;
  EXPECT_EQ(GetNumberPhotonCountingDivisions(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 1u);
}

TEST_F(PhotonCountingCallsTest, TheSwitchMarksTheSlotAndLeavesThePreparedFlag) {
  ASSERT_TRUE(Slot(kFalcorUltra));
  ClearMarks();
  EXPECT_EQ(SetPhotonCounting(7), STATUS_SUCCESS);
  EXPECT_TRUE(Counting().GetEnabled());
  EXPECT_EQ(gNeedsUpload[0], 1);
  EXPECT_TRUE(Controller().IsAcquisitionPrepared());
  ClearMarks();
  EXPECT_EQ(SetPhotonCounting(0), STATUS_SUCCESS);
  EXPECT_FALSE(Counting().GetEnabled());
  EXPECT_EQ(gNeedsUpload[0], 1) << "also an unchanged value marks the slot";
  ClearMarks();
  kelvo32 band[2] = {5, 6};
  EXPECT_EQ(SetPhotonCountingDivisions(1, band), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 0) << "the thresholds travel with the object's own flag";
  EXPECT_TRUE(Controller().IsAcquisitionPrepared());

  RemoveCapabilities();
  EXPECT_EQ(SetPhotonCounting(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetPhotonCountingThreshold(7, 8), STATUS_SUCCESS) << "the thresholds go on without capabilities";
  EXPECT_EQ(SetPhotonCountingThreshold(0, 8), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Counting().GetPhotonCountingDivisions(0), 7);
}

TEST_F(PhotonCountingCallsTest, WhileAcquiringOnlyTheDivisionCountIsAnswered) {
  pcisim::SimCard& card = PciSlot();
  Acquire(card);
  RemoveCapabilities();
  kelvo32 band[2] = {5, 6};
  EXPECT_EQ(SetPhotonCounting(1), STATUS_ACQUIRING);
  EXPECT_EQ(SetPhotonCountingThreshold(5, 6), STATUS_ACQUIRING);
  EXPECT_EQ(SetPhotonCountingDivisions(1, band), STATUS_ACQUIRING);
  kelvou32 number = 0;
  EXPECT_EQ(GetNumberPhotonCountingDivisions(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(SetCountConvertMode(0), STATUS_ACQUIRING);
  EXPECT_EQ(SetCountConvertWavelength(400.0f), STATUS_ACQUIRING);
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(SetPhotonCounting(1), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(GetNumberPhotonCountingDivisions(&number), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
}

TEST_F(PhotonCountingCallsTest, NothingAnswersOnASlotThatIsNotInitialised) {
  kelvo32 band[2] = {5, 6};
  kelvou32 number = 9;
  EXPECT_EQ(SetPhotonCounting(1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetPhotonCountingThreshold(5, 6), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetPhotonCountingDivisions(1, band), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetNumberPhotonCountingDivisions(&number), STATUS_NOT_INITIALISED);
  EXPECT_EQ(number, 9u);
}

TEST_F(PhotonCountingCallsTest, ThresholdsReachTheFPGAWithTheNextPreparationThatSetsUpParameters) {
  ASSERT_TRUE(Slot(kFalcorUltra));
  Acq().mode = 3;
  Acq().number_in_series = 2;
  ASSERT_EQ(SetPhotonCounting(1), STATUS_SUCCESS);
  kelvo32 ladder[4] = {100, 200, 300, 300};
  ASSERT_EQ(SetPhotonCountingDivisions(3, ladder), STATUS_SUCCESS);
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(EngineRegister(Ti2cAddress::USBPhotonCountingMin + i, 2), static_cast<unsigned>(ladder[i])) << i;
  EXPECT_EQ(EngineRegister(Ti2cAddress::USBPhotonCounting), 0x83u) << "on, three divisions";

  // After an explicit preparation the new ladder leaves it standing: a
  // preparation that finds the acquisition prepared sets up no parameters,
  // the next one that does (after a new acquisition mode) sends it.
  ASSERT_TRUE(Controller().IsAcquisitionPrepared());
  kelvo32 next[4] = {110, 210, 310, 320};
  ASSERT_EQ(SetPhotonCountingDivisions(3, next), STATUS_SUCCESS);
  ASSERT_EQ(SetPhotonCounting(1), STATUS_SUCCESS);
  EXPECT_TRUE(Controller().IsAcquisitionPrepared());
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(EngineRegister(Ti2cAddress::USBPhotonCountingMin, 2), 100u);
  ASSERT_EQ(SetAcquisitionMode(2), STATUS_SUCCESS);
  ASSERT_FALSE(Controller().IsAcquisitionPrepared());
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(EngineRegister(Ti2cAddress::USBPhotonCountingMin + i, 2), static_cast<unsigned>(next[i])) << i;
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
