// Stopping and freeing, the DMA figures, spooling control, the data type and
// background, and the cosmic-ray filter settings, on slot 0 brought up over
// a simulated USB camera or classic PCI card, their records read directly.
#include <cmath>
#include <limits>

#include "Device.h"
#include "AcquisitionSlotFixture.h"

namespace {

using AcquisitionCallsTest = AcquisitionSlotTest;

TEST_F(AcquisitionCallsTest, SpoolMethodsSetTheirFields) {
  UsbSlot();
  struct Case {
    int method;
    int mode, type;
    bool ramDisk;
    uint32_t compression, multiImage;
  };
  const Case cases[] = {{0, 0, 0, false, 0, 0},  {2, 2, 0, false, 0, 0}, {3, 3, 0, false, 0, 1},
                        {4, 4, 0, true, 0, 1},   {8, 8, 0, false, 1, 1}, {9, 5, 1, false, 0, 1},
                        {12, 5, 4, false, 0, 1}};
  char stem[] = "/tmp/spool_stem";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Controller().SetAcquisitionPrepared(true);
    gNeedsUpload[0] = 0;
    ASSERT_EQ(SetSpool(1, c.method, stem, 0), STATUS_SUCCESS);
    EXPECT_TRUE(Acq().bSpool);
    EXPECT_EQ(Acq().miSpoolMode, c.mode);
    EXPECT_EQ(Acq().miSpoolType, c.type);
    EXPECT_EQ(Acq().mbSpoolRamDisk, c.ramDisk);
    EXPECT_EQ(Acq().mAcqMemConfig.Compression, c.compression);
    EXPECT_EQ(Acq().mAcqMemConfig.MultiImageFiles, c.multiImage);
    EXPECT_EQ(Acq().mAcqMemConfig.MultiImageFilesPerDirectory, 10u);
    EXPECT_STREQ(Acq().filePrefix, stem);
    EXPECT_FALSE(Controller().IsAcquisitionPrepared()) << "the next start prepares again";
    EXPECT_EQ(gNeedsUpload[0], 0) << "nothing to upload";
  }
}

TEST_F(AcquisitionCallsTest, SpoolRefusalsLeaveTheRecordAsItWas) {
  pcisim::SimCard& card = PciSlot();
  char stem[] = "kept";
  ASSERT_EQ(SetSpool(1, 3, stem, 0), STATUS_SUCCESS);
  std::string longest(239, 'a'), tooLong(240, 'a');
  struct Case {
    int active, method;
    char* path;
    unsigned int result;
  };
  const Case cases[] = {{1, 13, stem, STATUS_PARAM2_INVALID},    {1, -1, stem, STATUS_PARAM2_INVALID},
                        {1, 5, nullptr, STATUS_PARAM3_INVALID},  {2, 5, nullptr, STATUS_PARAM3_INVALID},
                        {1, 5, &tooLong[0], STATUS_PARAM3_INVALID}, {0, 5, &tooLong[0], STATUS_PARAM3_INVALID}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(SetSpool(c.active, c.method, c.path, 0), c.result);
    EXPECT_EQ(Acq().miSpoolMode, 3);
    EXPECT_STREQ(Acq().filePrefix, "kept");
  }
  // Off without a path keeps the stem; the longest stem that fits is taken.
  EXPECT_EQ(SetSpool(0, 5, nullptr, 0), STATUS_SUCCESS);
  EXPECT_FALSE(Acq().bSpool);
  EXPECT_STREQ(Acq().filePrefix, "kept");
  EXPECT_EQ(SetSpool(1, 0, &longest[0], 0), STATUS_SUCCESS);
  EXPECT_EQ(Acq().filePrefix, longest);

  int index = -1;
  EXPECT_EQ(GetSpoolProgress(&index), STATUS_SUCCESS);
  EXPECT_EQ(index, 0) << "idle";
  EXPECT_EQ(GetSpoolProgress(nullptr), STATUS_PARAM1_INVALID);
  Acquire(card);
  EXPECT_EQ(SetSpool(1, 0, stem, 0), STATUS_ACQUIRING);
  EXPECT_EQ(SetSpoolThreadCount(2), STATUS_ACQUIRING);
  card.scanState = 0;
  EXPECT_EQ(SetSpoolThreadCount(2), STATUS_UNSUPPORTED);
}

TEST_F(AcquisitionCallsTest, DataTypeAndBackground) {
  pcisim::SimCard& card = PciSlot();
  EXPECT_EQ(SetDataType(0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetDataType(19), STATUS_PARAM1_INVALID);
  gNeedsUpload[0] = 0;
  for (int type : {18, 11, 2}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(SetDataType(type), STATUS_SUCCESS);
    EXPECT_EQ(data_type, type);
    EXPECT_EQ(Acq().data_type, type);
    EXPECT_EQ(gNeedsUpload[0], 1);
  }

  int32_t out[4] = {7, 7, 7, 7};
  EXPECT_EQ(GetBackground(out, 0), STATUS_SUCCESS) << "no background: size 0 matches";
  EXPECT_EQ(out[0], 7);
  int32_t values[4] = {1, -2, 3, 70000};
  EXPECT_EQ(SetBackground(values, 4), STATUS_SUCCESS);
  EXPECT_EQ(SetBackground(values, 0), STATUS_PARAM2_INVALID);
  EXPECT_EQ(SetBackground(nullptr, 4), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetBackground(out, 3), STATUS_PARAM2_INVALID);
  EXPECT_EQ(out[0], 7) << "a refused size writes nothing";
  EXPECT_EQ(GetBackground(nullptr, 4), STATUS_PARAM1_INVALID);
  ASSERT_EQ(GetBackground(out, 4), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), std::vector<int32_t>(values, values + 4));

  Acquire(card);
  EXPECT_EQ(SetDataType(1), STATUS_ACQUIRING);
  EXPECT_EQ(SetBackground(values, 4), STATUS_ACQUIRING);
}

TEST_F(AcquisitionCallsTest, FilterSettingsRefuseOutOfRangeValuesByPosition) {
  pcisim::SimCard& card = PciSlot();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int width;
    float sensitivity;
    int range;
    float accept;
    int smooth, noise;
    unsigned int result;
  };
  const Case cases[] = {
      {0, 2.25f, 5, 1.5f, 10, 200, STATUS_PARAM1_INVALID},   {101, 2.25f, 5, 1.5f, 10, 200, STATUS_PARAM1_INVALID},
      {3, -0.1f, 5, 1.5f, 10, 200, STATUS_PARAM2_INVALID},   {3, nan, 5, 1.5f, 10, 200, STATUS_PARAM2_INVALID},
      {3, 2.25f, 101, 1.5f, 10, 200, STATUS_PARAM3_INVALID}, {3, 2.25f, 5, -1.0f, 10, 200, STATUS_PARAM4_INVALID},
      {3, 2.25f, 5, 1.5f, 0, 200, STATUS_PARAM5_INVALID},    {3, 2.25f, 5, 1.5f, 10, -1, STATUS_PARAM6_INVALID},
      {100, 0.0f, 100, 0.0f, 100, 0, STATUS_SUCCESS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(SetFilterParameters(c.width, c.sensitivity, c.range, c.accept, c.smooth, c.noise), c.result);
  }
  EXPECT_EQ(mFilter.parameter1, 100);
  EXPECT_EQ(mFilter.parameter5, 100);
  EXPECT_EQ(mFilter.parameter6, 0);

  EXPECT_EQ(SetFilterMode(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetFilterMode(2), STATUS_SUCCESS);
  int mode = -1;
  EXPECT_EQ(GetFilterMode(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetFilterMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 2);
  Acquire(card);
  EXPECT_EQ(SetFilterMode(0), STATUS_ACQUIRING);
  EXPECT_EQ(GetFilterMode(&mode), STATUS_ACQUIRING);
}

TEST_F(AcquisitionCallsTest, AbortFreeAndDMAParameters) {
  pcisim::SimCard& card = PciSlot();
  EXPECT_EQ(AbortAcquisition(), STATUS_IDLE);
  EXPECT_EQ(FreeInternalMemory(), STATUS_SUCCESS);
  EXPECT_EQ(SetMessageWindow(1234), STATUS_SUCCESS);

  EXPECT_EQ(SetDMAParameters(-1, 0.1f), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetDMAParameters(5, -1.0f), STATUS_PARAM2_INVALID);
  EXPECT_EQ(Controller().GetImagesPerDMALimit(), 5u) << "the limit is kept";
  const float seconds = Controller().GetSecondsPerDMA();
  EXPECT_EQ(SetDMAParameters(6, std::nanf("")), STATUS_PARAM2_INVALID);
  EXPECT_EQ(Controller().GetSecondsPerDMA(), seconds);
  EXPECT_EQ(SetDMAParameters(7, 0.5f), STATUS_SUCCESS);
  EXPECT_EQ(Controller().GetSecondsPerDMA(), 0.5f);

  Acquire(card);
  EXPECT_EQ(FreeInternalMemory(), STATUS_ACQUIRING);
  EXPECT_EQ(AbortAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(mMicroStatus[0], kSlotIdle);
}

}  // namespace
