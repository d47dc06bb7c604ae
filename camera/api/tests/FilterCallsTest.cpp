// The Filter_ calls on a slot brought up over the simulated USB camera: the
// noise filter of the camera's kind (the engine filter of a Falcor Ultra,
// the generic one of other cameras), the feature and acquiring rules, and
// what the averaging setters store and mark for upload.
#include <gtest/gtest.h>

#include "AcquisitionSlotFixture.h"
#include "NoiseFilter.h"
#include "kelvo.h"

namespace {

class FilterCallsTest : public AcquisitionSlotTest {
 protected:
  // Slot 0 over a Falcor Ultra, with the noise filter its initialisation
  // makes.
  void FalcorUltraSlot() {
    UsbSlot();
    acq = &Acq();
    UseFilterOf(kFalcorUltra);
  }
  // The slot's noise filter as initialisation makes it for a camera of
  // product.
  void UseFilterOf(int product) {
    delete acq->GetNoiseFilterInstance();
    acq->SetNoiseFilterInstance(TNoiseFilter::CreateInstance(product, "sensor"));
  }
  AcqData* acq = nullptr;
};

TEST_F(FilterCallsTest, NoiseModeAndThresholdFollowTheCamerasFilter) {
  FalcorUltraSlot();
  unsigned int mode = 9;
  float threshold = -1;
  EXPECT_EQ(Filter_GetMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(Filter_SetMode(7), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Filter_SetMode(3), STATUS_SUCCESS) << "the engine filter runs mode 3";
  UseFilterOf(5);
  EXPECT_EQ(Filter_SetMode(3), STATUS_PARAM1_INVALID) << "the generic filter does not";
  ASSERT_EQ(Filter_SetMode(2), STATUS_SUCCESS);
  EXPECT_EQ(Filter_SetMode(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Filter_GetMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 2u) << "a refused mode keeps the previous one";

  EXPECT_EQ(Filter_SetThreshold(30.0f), STATUS_SUCCESS);
  EXPECT_EQ(Filter_SetThreshold(60.0f), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Filter_GetThreshold(&threshold), STATUS_SUCCESS);
  EXPECT_EQ(threshold, 50.0f) << "stored corrected";
  EXPECT_EQ(Filter_GetThreshold(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Filter_GetMode(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(FilterCallsTest, WithoutTheFeatureEveryNoiseCallIsUnsupported) {
  FalcorUltraSlot();
  char head[] = "DV5617";
  char* saved = acq->szHead;
  acq->szHead = head;
  unsigned int mode = 0;
  float threshold = 0;
  EXPECT_EQ(Filter_SetMode(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(Filter_GetMode(&mode), STATUS_UNSUPPORTED);
  EXPECT_EQ(Filter_SetThreshold(1.0f), STATUS_UNSUPPORTED);
  EXPECT_EQ(Filter_GetThreshold(&threshold), STATUS_UNSUPPORTED);
  EXPECT_EQ(Filter_GetThreshold(nullptr), STATUS_UNSUPPORTED) << "the feature before the pointer";
  acq->szHead = saved;
  ShutDownSlots();
  EXPECT_EQ(Filter_SetMode(1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(Filter_SetDataAveragingMode(5), STATUS_NOT_INITIALISED);
}

TEST_F(FilterCallsTest, AveragingSettersStoreInRangeAndOnlyTheModeMarksForUpload) {
  FalcorUltraSlot();
  gNeedsUpload[0] = 0;
  Controller().SetAcquisitionPrepared(true);
  EXPECT_EQ(Filter_SetDataAveragingMode(4), STATUS_PARAM1_INVALID);
  ASSERT_EQ(Filter_SetDataAveragingMode(5), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 1);
  EXPECT_FALSE(Controller().IsAcquisitionPrepared());
  gNeedsUpload[0] = 0;
  Controller().SetAcquisitionPrepared(true);
  EXPECT_EQ(Filter_SetDataAveragingMode(5), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 0) << "the mode already set changes nothing";
  EXPECT_TRUE(Controller().IsAcquisitionPrepared());

  struct Case {
    unsigned int (*set)(int);
    int value;
    unsigned int expected;
    int stored;
    int AcqData::*field;
  } const cases[] = {
      {Filter_SetAveragingFrameCount, 0, STATUS_SUCCESS, 0, &AcqData::mAveragingFrameCount},
      {Filter_SetAveragingFrameCount, 10, STATUS_SUCCESS, 10, &AcqData::mAveragingFrameCount},
      {Filter_SetAveragingFrameCount, 11, STATUS_PARAM1_INVALID, 10, &AcqData::mAveragingFrameCount},
      {Filter_SetAveragingFactor, 0, STATUS_PARAM1_INVALID, 1, &AcqData::mAveragingFactor},
      {Filter_SetAveragingFactor, 10, STATUS_SUCCESS, 10, &AcqData::mAveragingFactor},
      {Filter_SetAveragingFactor, -3, STATUS_PARAM1_INVALID, 10, &AcqData::mAveragingFactor},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.set(c.value), c.expected) << c.value;
    EXPECT_EQ(acq->*c.field, c.stored) << c.value;
  }
  EXPECT_EQ(gNeedsUpload[0], 0);
  int mode = 0, frames = 0, factor = 0;
  EXPECT_EQ(Filter_GetDataAveragingMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(Filter_GetAveragingFrameCount(&frames), STATUS_SUCCESS);
  EXPECT_EQ(Filter_GetAveragingFactor(&factor), STATUS_SUCCESS);
  EXPECT_EQ(mode, 5);
  EXPECT_EQ(frames, 10);
  EXPECT_EQ(factor, 10);
  EXPECT_EQ(Filter_GetAveragingFactor(nullptr), STATUS_PARAM1_INVALID);
}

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
