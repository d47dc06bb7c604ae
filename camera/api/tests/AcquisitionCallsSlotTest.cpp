// What the acquisition calls record that no exported call reads back: the
// spooling settings a refusal keeps, the upload mark of a spool method, the
// data type and the cosmic-ray filter settings, on slot 0 brought up over a
// simulated USB camera or classic PCI card, their records read directly.
// The DMA figures are read through libkelvo.so in AcquisitionCallsPciTest.cpp
// and each spool method's record in the files it writes, in
// SpoolEndToEndTest.cpp.
#include "Device.h"
#include "AcquisitionSlotFixture.h"

namespace {

using AcquisitionCallsSlotTest = AcquisitionSlotTest;

// Choosing a spool method marks nothing for upload to the camera. What each
// method records shows in the files it writes (SpoolEndToEndTest.cpp).
TEST_F(AcquisitionCallsSlotTest, SpoolMethodsMarkNothingForUpload) {
  UsbSlot();
  char stem[] = "/tmp/spool_stem";
  for (const int method : {0, 2, 3, 4, 8, 9, 12}) {
    SCOPED_TRACE(method);
    gNeedsUpload[0] = 0;
    ASSERT_EQ(SetSpool(1, method, stem, 0), STATUS_SUCCESS);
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
