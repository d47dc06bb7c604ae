// The Filter_ calls while a PCI card's slot acquires. The simulated card
// driver takes the place of the driver's device calls inside the program,
// which libkelvo.so cannot reach, so this case links the camera archives;
// the calls' other cases run through libkelvo.so
// (FilterCallsEndToEndTest.cpp).
#include <gtest/gtest.h>

#include "AcquisitionSlotFixture.h"
#include "NoiseFilter.h"
#include "kelvo.h"

namespace {

class FilterCallsTest : public AcquisitionSlotTest {
 protected:
  // The slot's noise filter as initialisation makes it for a camera of
  // product.
  void UseFilterOf(int product) {
    delete acq->GetNoiseFilterInstance();
    acq->SetNoiseFilterInstance(TNoiseFilter::CreateInstance(product, "sensor"));
  }
  AcqData* acq = nullptr;
};

TEST_F(FilterCallsTest, WhileAcquiringNoiseSettingsChangeAndAveragingCallsAreRefused) {
  pcisim::SimCard& card = PciSlot();
  acq = &Acq();
  UseFilterOf(4);
  Acquire(card);
  EXPECT_EQ(Filter_SetMode(1), STATUS_SUCCESS);
  EXPECT_EQ(Filter_SetThreshold(5.0f), STATUS_SUCCESS);
  int value = 0;
  EXPECT_EQ(Filter_SetDataAveragingMode(6), STATUS_ACQUIRING);
  EXPECT_EQ(Filter_GetDataAveragingMode(&value), STATUS_ACQUIRING);
  EXPECT_EQ(Filter_SetAveragingFrameCount(3), STATUS_ACQUIRING);
  EXPECT_EQ(Filter_GetAveragingFrameCount(nullptr), STATUS_ACQUIRING) << "acquiring before the pointer";
  EXPECT_EQ(Filter_SetAveragingFactor(3), STATUS_ACQUIRING);
  EXPECT_EQ(Filter_GetAveragingFactor(&value), STATUS_ACQUIRING);
}

}  // namespace
