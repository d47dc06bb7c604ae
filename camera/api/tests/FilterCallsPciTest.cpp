// The Filter_ calls through libkelvo.so while a classic PCI card's camera,
// brought up with Initialize on the simulated card driver, acquires: the
// noise settings may change during the run, the averaging ones may not.
// The calls' other cases are in FilterCallsEndToEndTest.cpp.
#include <gtest/gtest.h>

#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

#define PCI_FILTER_CALLS(X)                                                                           \
  X(StartAcquisition) X(AbortAcquisition) X(Filter_SetMode) X(Filter_SetThreshold)                   \
  X(Filter_SetDataAveragingMode) X(Filter_GetDataAveragingMode) X(Filter_SetAveragingFrameCount)     \
  X(Filter_GetAveragingFrameCount) X(Filter_SetAveragingFactor) X(Filter_GetAveragingFactor)

class FilterCallsPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(PCI_FILTER_CALLS)
};

TEST_F(FilterCallsPciTest, WhileAcquiringNoiseSettingsChangeAndAveragingCallsAreRefused) {
  pcisim::SimCard& card = UpClassicCard("filter_calls_pci");
  ASSERT_EQ(up, STATUS_SUCCESS);
  ASSERT_EQ(StartAcquisition(), STATUS_SUCCESS);
  // The card scans until the acquisition is aborted.
  card.scanState = 3;
  int status = -1;
  ASSERT_EQ(kelvo.GetStatus(&status), STATUS_SUCCESS);
  ASSERT_EQ(status, STATUS_ACQUIRING);
  EXPECT_EQ(Filter_SetMode(1), STATUS_SUCCESS);
  EXPECT_EQ(Filter_SetThreshold(5.0f), STATUS_SUCCESS);
  int value = 0;
  EXPECT_EQ(Filter_SetDataAveragingMode(6), STATUS_ACQUIRING);
  EXPECT_EQ(Filter_GetDataAveragingMode(&value), STATUS_ACQUIRING);
  EXPECT_EQ(Filter_SetAveragingFrameCount(3), STATUS_ACQUIRING);
  EXPECT_EQ(Filter_GetAveragingFrameCount(nullptr), STATUS_ACQUIRING) << "acquiring before the pointer";
  EXPECT_EQ(Filter_SetAveragingFactor(3), STATUS_ACQUIRING);
  EXPECT_EQ(Filter_GetAveragingFactor(&value), STATUS_ACQUIRING);
  EXPECT_EQ(AbortAcquisition(), STATUS_SUCCESS);
}

}  // namespace
