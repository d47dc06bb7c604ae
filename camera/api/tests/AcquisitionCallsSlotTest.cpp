// What the acquisition calls record that no exported call reads back: the
// stem spooling off keeps, the upload mark of a spool method, the data type
// and the cosmic-ray filter settings, on slot 0 brought up over a simulated
// USB camera or classic PCI card, their records read directly. The DMA
// figures are read through libkelvo.so in AcquisitionCallsPciTest.cpp, and
// what each spool method records in the files it writes, in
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

// Spooling off without a path keeps the stem, which no later choice can
// show: spooling on again needs a stem of its own. The refusals and the
// stems taken show in the files a series is spooled to
// (SpoolEndToEndTest.cpp).
TEST_F(AcquisitionCallsSlotTest, SpoolOffWithoutAPathKeepsTheStem) {
  PciSlot();
  char stem[] = "kept";
  ASSERT_EQ(SetSpool(1, 3, stem, 0), STATUS_SUCCESS);
  EXPECT_EQ(SetSpool(0, 5, nullptr, 0), STATUS_SUCCESS);
  EXPECT_FALSE(Acq().bSpool);
  EXPECT_STREQ(Acq().filePrefix, "kept");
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
