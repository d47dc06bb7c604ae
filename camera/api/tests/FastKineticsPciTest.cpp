// The fast-kinetics calls on a simulated classic PCI card, whose head keeps
// the band to half the sensor and shifts its frames at speeds of its own.
#include <cmath>
#include <limits>

#include "HeadSetupFixture.h"

namespace {

class ClassicFastKineticsTest : public HeadSetupTest {
 protected:
  // The classic card's head as a sensor of 512 rows with 512 storage rows.
  AcqData* ClassicHead() {
    PlugClassicPciCard();
    if (BringUp(0, kClassicSystem, ClassicCardSections()) != STATUS_SUCCESS) return nullptr;
    AcqData* acq = Acquisition[0];
    acq->no_vertical_pixels = 512;
    acq->mFTStorageRows = 512;
    return acq;
  }
};

TEST_F(ClassicFastKineticsTest, ClassicHeadLimits) {
  AcqData* acq = ClassicHead();
  ASSERT_NE(acq, nullptr);
  ASSERT_FALSE(acq->bFalcor);
  const struct {
    int rows, series;
    float time;
    int mode, hbin, vbin;
    unsigned int code;
  } cases[] = {
      {256, 1, 0.1f, 4, 1, 1, STATUS_SUCCESS},        {256, 0, 0.1f, 4, 1, 1, STATUS_SUCCESS},
      {257, 1, 0.1f, 4, 1, 1, STATUS_PARAM1_INVALID}, {0, 1, 0.1f, 4, 1, 1, STATUS_PARAM1_INVALID},
      {256, 2, 0.1f, 4, 1, 1, STATUS_PARAM2_INVALID}, {100, 5, 0.1f, 4, 1, 1, STATUS_SUCCESS},
      {100, 6, 0.1f, 4, 1, 1, STATUS_PARAM2_INVALID}, {256, 1, 0.0f, 4, 1, 1, STATUS_PARAM3_INVALID},
      {256, 1, std::numeric_limits<float>::quiet_NaN(), 4, 1, 1, STATUS_PARAM3_INVALID},
      {256, 1, 0.1f, 3, 1, 1, STATUS_PARAM4_INVALID}, {256, 1, 0.1f, 4, 2, 1, STATUS_PARAM5_INVALID},
      {256, 1, 0.1f, 4, 1, 2, STATUS_PARAM6_INVALID},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SetFastKinetics(c.rows, c.series, c.time, c.mode, c.hbin, c.vbin), c.code)
        << c.rows << " rows, series " << c.series;
  EXPECT_EQ(SetFastKineticsEx(10, 1, 0.1f, 4, 1, 1, 1), STATUS_PARAM7_INVALID) << "no offset on a classic head";

  gNeedsUpload[0] = 0;
  ASSERT_EQ(SetFastKinetics(100, 5, 0.25f, 0, 1, 1), STATUS_SUCCESS);
  EXPECT_EQ(acq->FKRows, 100);
  EXPECT_EQ(acq->FKTracks, 5);
  EXPECT_EQ(acq->FKVBin, 100) << "full vertical binning bins the band";
  EXPECT_FLOAT_EQ(acq->FKExposureTime, 0.25f);
  EXPECT_EQ(gNeedsUpload[0], 1);

}

TEST_F(ClassicFastKineticsTest, ShiftSpeedsAndExposure) {
  int number = 0;
  EXPECT_EQ(GetNumberFKVShiftSpeeds(nullptr), STATUS_PARAM1_INVALID) << "even uninitialised";
  EXPECT_EQ(GetNumberFKVShiftSpeeds(&number), STATUS_NOT_INITIALISED);
  AcqData* acq = ClassicHead();
  ASSERT_NE(acq, nullptr);
  acq->number_fkv_readout_speeds = 2;
  acq->fkv_readout_speed[0] = 33.7f;
  acq->fkv_readout_speed[1] = 16.0f;
  EXPECT_EQ(GetNumberFKVShiftSpeeds(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 2);
  int whole = 7;
  EXPECT_EQ(GetFKVShiftSpeed(0, &whole), STATUS_SUCCESS);
  EXPECT_EQ(whole, 33) << "truncated";
  EXPECT_EQ(GetFKVShiftSpeed(2, &whole), STATUS_PARAM1_INVALID);
  EXPECT_EQ(whole, 33) << "a refusal leaves the value";
  EXPECT_EQ(GetFKVShiftSpeed(0, nullptr), STATUS_PARAM2_INVALID);

  gNeedsUpload[0] = 0;
  acq->FKVerticalShift = 16e-6f;
  EXPECT_EQ(SetFKVShiftSpeed(1), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 0) << "the same shift time";
  EXPECT_EQ(SetFKVShiftSpeed(0), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(acq->FKVerticalShift, 33.7e-6f);
  EXPECT_EQ(gNeedsUpload[0], 1);
  EXPECT_EQ(SetFKVShiftSpeed(2), STATUS_PARAM1_INVALID);

  float time = 0;
  acq->mode = 1;
  EXPECT_EQ(GetFKExposureTime(&time), STATUS_INVALID_MODE) << "single scan";
  EXPECT_EQ(GetFKExposureTime(nullptr), STATUS_PARAM1_INVALID);
}

}  // namespace
