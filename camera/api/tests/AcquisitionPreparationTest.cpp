// Preparing acquisitions through libkelvo.so on a simulated USB camera
// brought up with Initialize: what a preparation sends the camera, the
// filter modes that do not fit the acquisition mode, the background the
// data type needs, and the FIFO and missed-trigger figures.
#include <string>
#include <vector>

#include "LoadedAcquisitionFixture.h"

namespace {

// Every test starts from a camera already brought up, with three more library calls looked up
// beside the fixture's own. Tests then change settings and prepare, either through Prepare, whose
// result tells whether settings were uploaded and whether the preparation was made afresh, or
// through call.PrepareAcquisition where a refusal is expected. Settings carry over from one
// preparation to the next within a test, so the order of steps matters.
class AcquisitionPreparationTest : public LoadedAcquisitionTest {
 protected:
  void SetUp() override {
    LoadedAcquisitionTest::SetUp();
    // A fatal assertion inside BringUp returns only from BringUp, so the macro is needed to stop
    // SetUp as well.
    ASSERT_NO_FATAL_FAILURE(BringUp());
    getFilterMode = KELVO_LOOK_UP_CALL(kelvo.handle, GetFilterMode);
    fifoUsage = KELVO_LOOK_UP_CALL(kelvo.handle, GetFIFOUsage);
    missedTriggers = KELVO_LOOK_UP_CALL(kelvo.handle, GetNumberMissedExternalTriggers);
    // Stops before a test can call through a null pointer.
    ASSERT_TRUE(getFilterMode != nullptr && fifoUsage != nullptr && missedTriggers != nullptr);
  }
  decltype(&::GetFilterMode) getFilterMode = nullptr;
  decltype(&::GetFIFOUsage) fifoUsage = nullptr;
  decltype(&::GetNumberMissedExternalTriggers) missedTriggers = nullptr;
};

TEST_F(AcquisitionPreparationTest, ASinglePreparesAndASecondPreparationWithNothingChangedKeepsTheSize) {
  ASSERT_NO_FATAL_FAILURE(SetSeries(1, 1));
  const TPreparation first = Prepare();
  EXPECT_TRUE(first.uploaded) << "the settings waiting since the bring-up";
  EXPECT_TRUE(first.afresh);
  const TPreparation second = Prepare();
  EXPECT_FALSE(second.uploaded) << "nothing to upload in single-scan mode";
  EXPECT_FALSE(second.afresh) << "the first preparation is not spent yet";
}

TEST_F(AcquisitionPreparationTest, FilterModesThatDoNotFitTheModeAreSwitchedOff) {
  struct Case {
    const char* name;
    int filter, mode, accumulations, series;
  };
  // Mode 3 with 2 accumulations is refused because the two-image filter takes a series of single
  // images; mode 2 needs more than one accumulation for it.
  const Case cases[] = {{"single-image filter in fast kinetics", 1, 4, 1, 1},
                        {"two-image filter, accumulation of 1", 2, 2, 1, 1},
                        {"two-image filter, series of accumulations", 2, 3, 2, 5},
                        {"two-image filter, single scan", 2, 1, 1, 1},
                        {"two-image filter, fast kinetics", 2, 4, 1, 1}};
  ASSERT_NO_FATAL_FAILURE(SetSeries(1, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again on each pass, since the refused preparation before it left the filter at 0.
    ASSERT_EQ(call.SetFilterMode(c.filter), STATUS_SUCCESS);
    ASSERT_EQ(call.SetAcquisitionMode(c.mode), STATUS_SUCCESS);
    ASSERT_EQ(call.SetNumberAccumulations(c.accumulations), STATUS_SUCCESS);
    ASSERT_EQ(call.SetNumberKinetics(c.series), STATUS_SUCCESS);
    EXPECT_EQ(call.PrepareAcquisition(), STATUS_INVALID_FILTER_MODE);
    // Starts at -1 so that the 0 expected below can only come from the call.
    int mode = -1;
    EXPECT_EQ(getFilterMode(&mode), STATUS_SUCCESS);
    EXPECT_EQ(mode, 0);
  }
}

TEST_F(AcquisitionPreparationTest, DataTypesNeedABackgroundOfOneImage) {
  ASSERT_NO_FATAL_FAILURE(SetSeries(1, 1));
  Prepare();
  ASSERT_EQ(call.SetDataType(2), STATUS_SUCCESS);
  EXPECT_EQ(call.PrepareAcquisition(), STATUS_DATA_SIZE_MISMATCH);
  std::vector<kelvo32> background(kPixels, 100);
  // The short size is accepted here and refused only by the preparation that follows.
  ASSERT_EQ(kelvo.SetBackground(background.data(), kPixels - 1), STATUS_SUCCESS);
  EXPECT_EQ(call.PrepareAcquisition(), STATUS_DATA_SIZE_MISMATCH) << "one value short";
  ASSERT_EQ(kelvo.SetBackground(background.data(), kPixels), STATUS_SUCCESS);
  EXPECT_TRUE(Prepare().uploaded) << "the upload stayed pending";
  // Types above 2 also need a reference, which none of these set.
  ASSERT_EQ(call.SetDataType(11), STATUS_SUCCESS);
  // The background still holds kPixels values, so this refusal comes from the reference.
  EXPECT_EQ(call.PrepareAcquisition(), STATUS_DATA_SIZE_MISMATCH);
}

TEST_F(AcquisitionPreparationTest, FIFOUsageAndMissedTriggers) {
  const unsigned char full[3] = {0xFF, 0xFF, 0xFF};
  ASSERT_EQ(camera->Sim().set_i2c_register(camera->Device(), 0, 0x70, 0x81, full, 3), 0);
  int usage = -1;
  EXPECT_EQ(fifoUsage(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(fifoUsage(&usage), STATUS_SUCCESS);
  // The largest level, 16777215, reads as 99 rather than 100.
  EXPECT_EQ(usage, 99) << "a full 24-bit level";

  WORD missed[3] = {9, 9, 9};
  struct Case {
    unsigned int first, last;
    WORD* array;
    unsigned int size, result;
  };
  // Sizes match last - first + 1 in the first three rows, leaving one bad argument each: 3 - 0 + 1
  // = 4 in the first. The fourth needs 3 values but offers 2.
  const Case cases[] = {{0, 3, missed, 4, STATUS_PARAM1_INVALID},
                        {3, 2, missed, 0, STATUS_PARAM2_INVALID},
                        {1, 3, nullptr, 3, STATUS_PARAM3_INVALID},
                        {1, 3, missed, 2, STATUS_PARAM4_INVALID},
                        {1, 0xFFFFFFFFu, missed, 0, STATUS_PARAM4_INVALID}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(missedTriggers(c.first, c.last, c.array, c.size), c.result);
  }
  // The 9 put there beforehand shows that no refused call wrote to the first element.
  EXPECT_EQ(missed[0], 9);
}

}  // namespace
