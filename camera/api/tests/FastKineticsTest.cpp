// The fast-kinetics, dual-exposure and Ferrovale calls on a simulated
// classic PCI card and simulated USB cameras.
#include <cmath>
#include <limits>

#include "HeadSetupFixture.h"

namespace {

class FastKineticsTest : public HeadSetupTest {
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

TEST_F(FastKineticsTest, ClassicHeadLimits) {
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

  acq->mFKStorageMode = 1;
  EXPECT_EQ(SetFastKinetics(10, 1, 0.1f, 0, 1, 1), STATUS_PARAM4_INVALID) << "the storage area takes no FVB";
  EXPECT_EQ(SetFastKinetics(0, 1, 0.1f, 0, 1, 1), STATUS_PARAM1_INVALID) << "the rows are judged first";
}

TEST_F(FastKineticsTest, LongestSeriesByStorageModeAndSensor) {
  AcqData* acq = UsbHead(kBrevan);
  ASSERT_NE(acq, nullptr);
  acq->no_vertical_pixels = 512;
  acq->mFTStorageRows = 200;
  const struct {
    int storageMode, chipType, rows, vbin, offset, longest;
  } cases[] = {
      {0, 0, 10, 1, 95, 95 / 10 + 1},          // above the band's offset
      {0, 1, 10, 1, 95, (200 + 95) / 10 + 1},  // and in the storage area
      {1, 0, 10, 2, 0, (200 - 1) * 2 / 10},    // binned into the storage area
  };
  for (const auto& c : cases) {
    acq->mFKStorageMode = c.storageMode;
    acq->ChipType = static_cast<uint32_t>(c.chipType);
    EXPECT_EQ(SetFastKineticsEx(c.rows, c.longest, 0.1f, 4, 1, c.vbin, c.offset), STATUS_SUCCESS) << c.longest;
    EXPECT_EQ(SetFastKineticsEx(c.rows, c.longest + 1, 0.1f, 4, 1, c.vbin, c.offset), STATUS_PARAM2_INVALID);
  }
  EXPECT_EQ(SetFastKineticsEx(10, 1, 0.1f, 4, 1, 11, 0), STATUS_PARAM6_INVALID) << "bins at most the band";
  acq->mFKStorageMode = 0;
  acq->ChipType = 0;
  EXPECT_EQ(SetFastKineticsEx(10, 1, 0.1f, 4, 1, 1, 503), STATUS_PARAM7_INVALID) << "the band leaves the sensor";

  EXPECT_EQ(SetFastKineticsStorageMode(1), STATUS_UNSUPPORTED) << "the head's program has no storage-area mode";
}

TEST_F(FastKineticsTest, ShiftSpeedsAndExposure) {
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

TEST_F(FastKineticsTest, DualExposureNeedsTheCapabilityAndFerrovaleTheSensor) {
  float t1 = 0, t2 = 0;
  EXPECT_EQ(SetDualExposureMode(1), STATUS_NOT_INITIALISED);
  AcqData* acq = UsbHead(kBrevan);
  ASSERT_NE(acq, nullptr);
  EXPECT_EQ(SetDualExposureMode(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetDualExposureTimes(0.01f, 0.5f), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetDualExposureTimes(&t1, &t2), STATUS_UNSUPPORTED);

  const int width = acq->no_horizontal_pixels, height = acq->no_vertical_pixels;
  EXPECT_EQ(SetFerrovale(0, 10), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetFerrovale(10, 0), STATUS_PARAM2_INVALID);
  EXPECT_EQ(SetFerrovale(width + 1, 10), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetFerrovale(10, height + 1), STATUS_PARAM2_INVALID);
  gNeedsUpload[0] = 0;
  ASSERT_EQ(SetFerrovale(width, height), STATUS_SUCCESS);
  EXPECT_EQ(acq->FerrovaleWidth, width);
  EXPECT_EQ(acq->FerrovaleHeight, height);
  EXPECT_EQ(acq->MultiTrackMode, 255);
  EXPECT_EQ(gNeedsUpload[0], 0) << "the region is not marked for upload";
}

}  // namespace
