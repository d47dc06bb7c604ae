// The acquisition calls through libkelvo.so on a simulated USB camera
// brought up with Initialize: what a preparation sends the camera, the
// filter modes that do not fit the acquisition mode and the background the
// data type needs; the spooling, data type, background and cosmic-ray
// filter settings with their refusals; stopping, freeing and the DMA
// figures; and the FIFO and missed-trigger figures.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "LoadedAcquisitionFixture.h"

namespace {

// The calls these tests make besides an acquisition's.
#define KELVO_MORE_ACQUISITION_CALLS(X) \
  X(GetFilterMode) X(GetFIFOUsage) X(GetNumberMissedExternalTriggers) X(SetMessageWindow) X(SetSpoolThreadCount)

// Each test starts with the camera up, because SetUp does the bring-up. The calls listed in
// KELVO_MORE_ACQUISITION_CALLS are members of this class and are used without a prefix, while the
// acquisition's own calls go through call and the background calls through kelvo.
class AcquisitionCallsTest : public LoadedAcquisitionTest {
 protected:
  void SetUp() override {
    LoadedAcquisitionTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // The names that could not be found are compared with an empty string, so a failure prints
    // which calls are missing before a test can use one.
    ASSERT_EQ(KELVO_MISSING_CALLS(KELVO_MORE_ACQUISITION_CALLS, kelvo.handle), "");
  }
  // A series started whose frames the camera does not send: the slot
  // acquires until it is aborted.
  void Acquiring() {
    // An ASSERT leaves only the function it stands in, so callers wrap Acquiring in
    // ASSERT_NO_FATAL_FAILURE to stop as well. With no frame sent, the one-image series cannot
    // complete and the state holds for the refusals that follow.
    ASSERT_NO_FATAL_FAILURE(SetSeries(1));
    ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
    int status = 0;
    ASSERT_EQ(call.GetStatus(&status), STATUS_SUCCESS);
    ASSERT_EQ(status, STATUS_ACQUIRING);
  }
  KELVO_MORE_ACQUISITION_CALLS(KELVO_CALL_MEMBER)
};

TEST_F(AcquisitionCallsTest, ASinglePreparesAndASecondPreparationWithNothingChangedKeepsTheSize) {
  ASSERT_NO_FATAL_FAILURE(SetSeries(1, 1));
  const TPreparation first = Prepare();
  EXPECT_TRUE(first.uploaded) << "the settings waiting since the bring-up";
  EXPECT_TRUE(first.afresh);
  const TPreparation second = Prepare();
  EXPECT_FALSE(second.uploaded) << "nothing to upload in single-scan mode";
  EXPECT_FALSE(second.afresh) << "the first preparation is not spent yet";
}

// The setters take each value by itself; the conflict between filter and mode is found only by the
// preparation, which refuses and also resets the filter to 0.
TEST_F(AcquisitionCallsTest, FilterModesThatDoNotFitTheModeAreSwitchedOff) {
  struct Case {
    const char* name;
    int filter, mode, accumulations, series;
  };
  const Case cases[] = {{"single-image filter in fast kinetics", 1, 4, 1, 1},
                        {"two-image filter, accumulation of 1", 2, 2, 1, 1},
                        {"two-image filter, series of accumulations", 2, 3, 2, 5},
                        {"two-image filter, single scan", 2, 1, 1, 1},
                        {"two-image filter, fast kinetics", 2, 4, 1, 1}};
  ASSERT_NO_FATAL_FAILURE(SetSeries(1, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each row, since the refusal before it left the filter at 0. The second row sets
    // filter 2 while mode 4 of the first row is still in force, and the setter accepts it.
    ASSERT_EQ(call.SetFilterMode(c.filter), STATUS_SUCCESS);
    ASSERT_EQ(call.SetAcquisitionMode(c.mode), STATUS_SUCCESS);
    ASSERT_EQ(call.SetNumberAccumulations(c.accumulations), STATUS_SUCCESS);
    ASSERT_EQ(call.SetNumberKinetics(c.series), STATUS_SUCCESS);
    EXPECT_EQ(call.PrepareAcquisition(), STATUS_INVALID_FILTER_MODE);
    // Starts at -1 so that a call that wrote nothing is not taken for a filter switched off.
    int mode = -1;
    EXPECT_EQ(GetFilterMode(&mode), STATUS_SUCCESS);
    EXPECT_EQ(mode, 0);
  }
}

TEST_F(AcquisitionCallsTest, DataTypesNeedABackgroundOfOneImage) {
  ASSERT_NO_FATAL_FAILURE(SetSeries(1, 1));
  // Spends the upload left by the bring-up, so the one seen further down can only come from the
  // change of data type.
  Prepare();
  ASSERT_EQ(call.SetDataType(2), STATUS_SUCCESS);
  EXPECT_EQ(call.PrepareAcquisition(), STATUS_DATA_SIZE_MISMATCH);
  std::vector<kelvo32> background(kPixels, 100);
  // Any size above 0 is stored here; it is compared with the image only when an acquisition is
  // prepared.
  ASSERT_EQ(kelvo.SetBackground(background.data(), kPixels - 1), STATUS_SUCCESS);
  EXPECT_EQ(call.PrepareAcquisition(), STATUS_DATA_SIZE_MISMATCH) << "one value short";
  ASSERT_EQ(kelvo.SetBackground(background.data(), kPixels), STATUS_SUCCESS);
  // The two refused preparations did not use up the upload mark, so the first one to succeed still
  // sends the settings.
  EXPECT_TRUE(Prepare().uploaded) << "the upload stayed pending";
  // Types above 2 also need a reference, which none of these set.
  ASSERT_EQ(call.SetDataType(11), STATUS_SUCCESS);
  EXPECT_EQ(call.PrepareAcquisition(), STATUS_DATA_SIZE_MISMATCH);
}

TEST_F(AcquisitionCallsTest, SpoolRefusalsAndProgress) {
  std::string stem = File("kept");
  ASSERT_EQ(call.SetSpool(1, 3, &stem[0], 0), STATUS_SUCCESS);
  // A stem may be 239 characters long: 240 is refused, and longest is filled up to exactly 239. If
  // the folder took 30, 209 letters would be added. The check on the folder's length keeps that
  // subtraction from wrapping around.
  std::string longest = File(""), tooLong(240, 'a');
  ASSERT_LT(longest.size(), 200u) << "room in the stem for a name of its own";
  longest += std::string(239 - longest.size(), 'a');
  struct Case {
    int active, method;
    char* path;
    unsigned int result;
  };
  // Methods end at 12. An active value of 2 needs a path just as 1 does. With spooling off a null
  // path is accepted, but one that is given must still fit.
  const Case cases[] = {{1, 13, &stem[0], STATUS_PARAM2_INVALID},   {1, -1, &stem[0], STATUS_PARAM2_INVALID},
                        {1, 5, nullptr, STATUS_PARAM3_INVALID},     {2, 5, nullptr, STATUS_PARAM3_INVALID},
                        {1, 5, &tooLong[0], STATUS_PARAM3_INVALID}, {0, 5, &tooLong[0], STATUS_PARAM3_INVALID}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(call.SetSpool(c.active, c.method, c.path, 0), c.result);
  }
  // The refusals left method 3 and the stem: the series is spooled to a
  // folder under it.
  ASSERT_NO_FATAL_FAILURE(SetSeries(1));
  ASSERT_NO_FATAL_FAILURE(Acquire(1));
  EXPECT_EQ(SpooledUnder(stem), (std::vector<std::string>{"/Header.dat", "/SpoolDirectory0/SpoolData0.dat",
                                                          "/acquisitionmetadata.ini"}));
  // Off without a path writes nothing; the longest stem that fits is taken
  // whole.
  EXPECT_EQ(call.SetSpool(0, 5, nullptr, 0), STATUS_SUCCESS);
  // The files of the first series are still there, so the listing is compared with itself before
  // and after, not with an empty one.
  const std::vector<std::string> before = SpooledUnder(files);
  ASSERT_NO_FATAL_FAILURE(Acquire(1));
  EXPECT_EQ(SpooledUnder(files), before) << "spooling off";
  EXPECT_EQ(call.SetSpool(1, 0, &longest[0], 0), STATUS_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Acquire(1));
  EXPECT_EQ(SpooledUnder(longest), std::vector<std::string>{"0000000000.dat"});
  ASSERT_EQ(call.SetSpool(0, 0, nullptr, 0), STATUS_SUCCESS);

  int index = -1;
  EXPECT_EQ(call.GetSpoolProgress(&index), STATUS_SUCCESS);
  EXPECT_EQ(index, 0) << "idle";
  EXPECT_EQ(call.GetSpoolProgress(nullptr), STATUS_PARAM1_INVALID);
  ASSERT_NO_FATAL_FAILURE(Acquiring());
  EXPECT_EQ(call.SetSpool(1, 0, &stem[0], 0), STATUS_ACQUIRING);
  // The running acquisition is reported ahead of the missing support: the same call answers
  // STATUS_UNSUPPORTED once the series is aborted.
  EXPECT_EQ(SetSpoolThreadCount(2), STATUS_ACQUIRING);
  ASSERT_EQ(call.AbortAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(SetSpoolThreadCount(2), STATUS_UNSUPPORTED);
}

TEST_F(AcquisitionCallsTest, DataTypeAndBackground) {
  EXPECT_EQ(call.SetDataType(0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.SetDataType(19), STATUS_PARAM1_INVALID);
  for (int type : {18, 11, 2}) EXPECT_EQ(call.SetDataType(type), STATUS_SUCCESS) << type;

  // The sevens are a marker that shows whether a call wrote to the buffer.
  kelvo32 out[4] = {7, 7, 7, 7};
  EXPECT_EQ(kelvo.GetBackground(out, 0), STATUS_SUCCESS) << "no background: size 0 matches";
  EXPECT_EQ(out[0], 7);
  // A negative value and one above 65535 show that the background keeps signed 32-bit values.
  kelvo32 values[4] = {1, -2, 3, 70000};
  EXPECT_EQ(kelvo.SetBackground(values, 4), STATUS_SUCCESS);
  EXPECT_EQ(kelvo.SetBackground(values, 0), STATUS_PARAM2_INVALID);
  EXPECT_EQ(kelvo.SetBackground(nullptr, 4), STATUS_PARAM1_INVALID);
  // The size must equal the stored one exactly. The two refused SetBackground calls above left the
  // four values in place, as the last read shows.
  EXPECT_EQ(kelvo.GetBackground(out, 3), STATUS_PARAM2_INVALID);
  EXPECT_EQ(out[0], 7) << "a refused size writes nothing";
  EXPECT_EQ(kelvo.GetBackground(nullptr, 4), STATUS_PARAM1_INVALID);
  ASSERT_EQ(kelvo.GetBackground(out, 4), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<kelvo32>(out, out + 4), std::vector<kelvo32>(values, values + 4));

  // The loop above left type 2, which needs a background of a whole image, and four values are not
  // one. Type 1 lets the series start.
  ASSERT_EQ(call.SetDataType(1), STATUS_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Acquiring());
  EXPECT_EQ(call.SetDataType(1), STATUS_ACQUIRING);
  EXPECT_EQ(kelvo.SetBackground(values, 4), STATUS_ACQUIRING);
}

TEST_F(AcquisitionCallsTest, FilterSettingsRefuseOutOfRangeValuesByPosition) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int width;
    float sensitivity;
    int range;
    float accept;
    int smooth, noise;
    unsigned int result;
  };
  // Each refused row changes one argument of 3, 2.25, 5, 1.5, 10, 200, so the status names its
  // position. NaN needs a row of its own because it compares false with any bound. The last row
  // holds edge values that are still accepted.
  const Case cases[] = {
      {0, 2.25f, 5, 1.5f, 10, 200, STATUS_PARAM1_INVALID},   {101, 2.25f, 5, 1.5f, 10, 200, STATUS_PARAM1_INVALID},
      {3, -0.1f, 5, 1.5f, 10, 200, STATUS_PARAM2_INVALID},   {3, nan, 5, 1.5f, 10, 200, STATUS_PARAM2_INVALID},
      {3, 2.25f, 101, 1.5f, 10, 200, STATUS_PARAM3_INVALID}, {3, 2.25f, 5, -1.0f, 10, 200, STATUS_PARAM4_INVALID},
      {3, 2.25f, 5, 1.5f, 0, 200, STATUS_PARAM5_INVALID},    {3, 2.25f, 5, 1.5f, 10, -1, STATUS_PARAM6_INVALID},
      {100, 0.0f, 100, 0.0f, 100, 0, STATUS_SUCCESS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(call.SetFilterParameters(c.width, c.sensitivity, c.range, c.accept, c.smooth, c.noise), c.result);
  }

  EXPECT_EQ(call.SetFilterMode(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.SetFilterMode(2), STATUS_SUCCESS);
  int mode = -1;
  EXPECT_EQ(GetFilterMode(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetFilterMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 2);
  ASSERT_NO_FATAL_FAILURE(Acquiring());
  EXPECT_EQ(call.SetFilterMode(0), STATUS_ACQUIRING);
  EXPECT_EQ(GetFilterMode(&mode), STATUS_ACQUIRING);
}

TEST_F(AcquisitionCallsTest, AbortFreeAndDMAParameters) {
  EXPECT_EQ(call.AbortAcquisition(), STATUS_IDLE);
  EXPECT_EQ(call.FreeInternalMemory(), STATUS_SUCCESS);
  EXPECT_EQ(SetMessageWindow(1234), STATUS_SUCCESS);

  // Only the answers are checked here; what the refused and accepted values do to the images per
  // transfer is tested in AcquisitionCallsPciTest.cpp.
  EXPECT_EQ(call.SetDMAParameters(-1, 0.1f), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.SetDMAParameters(5, -1.0f), STATUS_PARAM2_INVALID);
  EXPECT_EQ(call.SetDMAParameters(6, std::nanf("")), STATUS_PARAM2_INVALID);
  EXPECT_EQ(call.SetDMAParameters(7, 0.5f), STATUS_SUCCESS);

  ASSERT_NO_FATAL_FAILURE(Acquiring());
  EXPECT_EQ(call.FreeInternalMemory(), STATUS_ACQUIRING);
  EXPECT_EQ(call.AbortAcquisition(), STATUS_SUCCESS);
  int status = 0;
  EXPECT_EQ(call.GetStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_IDLE);
}

TEST_F(AcquisitionCallsTest, FIFOUsageAndMissedTriggers) {
  const unsigned char full[3] = {0xFF, 0xFF, 0xFF};
  // Three bytes of 0xFF make 16777215, one short of 2^24, so the level is just under 100 percent
  // and 99 is expected.
  ASSERT_EQ(camera->Sim().set_i2c_register(camera->Device(), 0, 0x70, 0x81, full, 3), 0);
  int usage = -1;
  EXPECT_EQ(GetFIFOUsage(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetFIFOUsage(&usage), STATUS_SUCCESS);
  EXPECT_EQ(usage, 99) << "a full 24-bit level";

  WORD missed[3] = {9, 9, 9};
  struct Case {
    unsigned int first, last;
    WORD* array;
    unsigned int size, result;
  };
  // Triggers count from 1, and 1 to 3 needs room for three values. The last row asks for
  // 4294967295 values, which would be -1 as a signed 32-bit number and must not pass as fitting a
  // size of 0.
  const Case cases[] = {{0, 3, missed, 4, STATUS_PARAM1_INVALID},
                        {3, 2, missed, 0, STATUS_PARAM2_INVALID},
                        {1, 3, nullptr, 3, STATUS_PARAM3_INVALID},
                        {1, 3, missed, 2, STATUS_PARAM4_INVALID},
                        {1, 0xFFFFFFFFu, missed, 0, STATUS_PARAM4_INVALID}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(GetNumberMissedExternalTriggers(c.first, c.last, c.array, c.size), c.result);
  }
  EXPECT_EQ(missed[0], 9);
}

}  // namespace
