// What the acquisition calls record that no exported call reads back: the
// spooling settings, the data type and the cosmic-ray filter settings, on
// slot 0 brought up over a simulated USB camera or classic PCI card, their
// records read directly. The DMA figures are read through libkelvo.so in
// AcquisitionCallsPciTest.cpp.
#include "Device.h"
#include "AcquisitionSlotFixture.h"

namespace {

using AcquisitionCallsSlotTest = AcquisitionSlotTest;

TEST_F(AcquisitionCallsSlotTest, SpoolMethodsSetTheirFields) {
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

TEST_F(AcquisitionCallsSlotTest, SpoolRefusalsLeaveTheRecordAsItWas) {
  PciSlot();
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
}

// What no exported call reads back: the data type the retrieval converts
// with, recorded in the slot and process-wide, and its mark for upload.
TEST_F(AcquisitionCallsSlotTest, DataTypeIsRecordedAndMarkedForUpload) {
  PciSlot();
  gNeedsUpload[0] = 0;
  for (int type : {18, 11, 2}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(SetDataType(type), STATUS_SUCCESS);
    EXPECT_EQ(data_type, type);
    EXPECT_EQ(Acq().data_type, type);
    EXPECT_EQ(gNeedsUpload[0], 1);
  }
}

// The filter settings taken at the edges of their ranges, which no exported
// call reads back.
TEST_F(AcquisitionCallsSlotTest, FilterSettingsAreRecordedAtTheEdgesOfTheirRanges) {
  PciSlot();
  EXPECT_EQ(SetFilterParameters(100, 0.0f, 100, 0.0f, 100, 0), STATUS_SUCCESS);
  EXPECT_EQ(mFilter.parameter1, 100);
  EXPECT_EQ(mFilter.parameter5, 100);
  EXPECT_EQ(mFilter.parameter6, 0);
}

}  // namespace
