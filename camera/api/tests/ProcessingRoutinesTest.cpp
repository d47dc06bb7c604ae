// The internal routines of the processing objects and test patterns on slots
// brought up over the simulated cameras.
#include <cmath>
#include <cstring>

#include "I2cAddress.h"
#include "ProcessingRoutines.h"
#include "ProcessingSlotFixture.h"

namespace {

// Brings one simulated USB camera up in slot 0 for each test and calls the internal routines
// directly on that slot, covering sensitivities, noise filter modes and test patterns. The
// routines act on per-slot state, so what a setter stored is read back through its getter, through
// the slot's record or from the simulated camera's register. Output variables start at values the
// routine should not answer, which lets a check tell a written zero from an untouched variable.
// Where a test shuts the slot down, it does so last, because from then on the routines answer only
// that nothing is initialised.
class ProcessingRoutinesTest : public ProcessingSlotTest {};

// Writing and reading treat a bad index differently: a write is refused with the code of the
// offending parameter, while a read succeeds and answers 0.
TEST_F(ProcessingRoutinesTest, SensitivitiesOutsideTheTableOrBelowZeroAreRefused) {
  ASSERT_TRUE(Slot(kFalcorUltra));
  ASSERT_EQ(ktsys_SetSensitivities(2.5f, 7, 2, 1), STATUS_SUCCESS);
  const struct {
    float value;
    unsigned speed, gain, output;
    unsigned int code;
  } refused[] = {{-1.0f, 7, 2, 1, STATUS_PARAM1_INVALID}, {NAN, 7, 2, 1, STATUS_PARAM1_INVALID},
                 {1.0f, 8, 2, 1, STATUS_PARAM2_INVALID},  {1.0f, 0x80000000u, 2, 1, STATUS_PARAM2_INVALID},
                 {1.0f, 7, 3, 1, STATUS_PARAM3_INVALID},  {1.0f, 7, 2, 2, STATUS_PARAM4_INVALID},
                 {-1.0f, 9, 9, 9, STATUS_PARAM1_INVALID}};
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.speed << " " << c.gain << " " << c.output);
    EXPECT_EQ(ktsys_SetSensitivities(c.value, c.speed, c.gain, c.output), c.code);
  }
  float value = -1.0f;
  EXPECT_EQ(ktsys_GetSensitivities(&value, 7, 2, 1), STATUS_SUCCESS);
  EXPECT_EQ(value, 2.5f) << "the table is unchanged";
  EXPECT_EQ(ktsys_GetSensitivities(&value, 8, 0, 0), STATUS_SUCCESS);
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(ktsys_GetSensitivities(&value, 0xFFFFFFFFu, 0, 0), STATUS_SUCCESS);
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(ktsys_GetSensitivities(nullptr, 0, 0, 0), STATUS_PARAM1_INVALID);
}

TEST_F(ProcessingRoutinesTest, TheNoiseFilterAnswersItsModes) {
  ASSERT_TRUE(Slot(kFalcorUltra));
  float valid = -1.0f;
  // The return value here is a flag, not a status: 1 when the threshold is accepted as given, 0
  // when it was replaced. For mode 2, 60 comes back as 50 with 0, and 30 comes back as 30 with 1.
  // An unknown mode answers 0 with a threshold of 0. Only a null pointer yields a status code.
  EXPECT_EQ(ktsys_GetValidThresholdSetting(2, 60.0f, &valid), 0u);
  EXPECT_EQ(valid, 50.0f);
  EXPECT_EQ(ktsys_GetValidThresholdSetting(2, 30.0f, &valid), 1u);
  EXPECT_EQ(valid, 30.0f);
  EXPECT_EQ(ktsys_GetValidThresholdSetting(9, 30.0f, &valid), 0u);
  EXPECT_EQ(valid, 0.0f);
  EXPECT_EQ(ktsys_GetValidThresholdSetting(2, 30.0f, nullptr), STATUS_PARAM3_INVALID);

  unsigned int count = 0;
  EXPECT_EQ(ktsys_GetMaxNumFilters(&count), STATUS_SUCCESS);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(ktsys_GetMaxNumFilters(nullptr), STATUS_PARAM1_INVALID);

  // Four bytes longer than the routine may fill, so that the first byte past kModeNameLength can
  // show an overrun.
  char name[kModeNameLength + 4];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(ktsys_GetModeNameStr(3, name), STATUS_SUCCESS);
  EXPECT_STREQ(name, "Interquartile Range");
  EXPECT_EQ(name[kModeNameLength], 'x') << "no more than the name's buffer is written";
  // An unknown mode is no error here: the name becomes empty, replacing the text of the call
  // before.
  EXPECT_EQ(ktsys_GetModeNameStr(7, name), STATUS_SUCCESS);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(ktsys_GetModeNameStr(0, nullptr), STATUS_PARAM1_INVALID);

  // The two kinds of filtering end at different modes: real time at 3, post-processing at 4.
  EXPECT_EQ(ktsys_IsRealTimeModeAvailable(3), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_IsRealTimeModeAvailable(4), STATUS_UNAVAILABLE);
  EXPECT_EQ(ktsys_IsPostProcessModeAvailable(4), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_IsPostProcessModeAvailable(5), STATUS_UNAVAILABLE);
}

// A missing object and a missing camera are told apart: STATUS_UNAVAILABLE while the slot is up,
// STATUS_NOT_INITIALISED once it is shut down.
TEST_F(ProcessingRoutinesTest, WithoutTheObjectsTheRoutinesAreUnavailable) {
  ASSERT_TRUE(Slot(kFalcorUltra, false));
  float value = 0.0f;
  unsigned int count = 0;
  char name[kModeNameLength];
  EXPECT_EQ(ktsys_SetSensitivities(1.0f, 0, 0, 0), STATUS_UNAVAILABLE);
  EXPECT_EQ(ktsys_GetSensitivities(&value, 0, 0, 0), STATUS_UNAVAILABLE);
  EXPECT_EQ(ktsys_GetMaxNumFilters(&count), STATUS_UNAVAILABLE);
  EXPECT_EQ(ktsys_GetValidThresholdSetting(2, 30.0f, &value), STATUS_UNAVAILABLE);
  EXPECT_EQ(ktsys_IsRealTimeModeAvailable(0), STATUS_UNAVAILABLE);
  EXPECT_EQ(ktsys_IsPostProcessModeAvailable(0), STATUS_UNAVAILABLE);
  EXPECT_EQ(ktsys_GetModeNameStr(0, name), STATUS_UNAVAILABLE);
  EXPECT_EQ(SetPhotonCounting(1), STATUS_UNAVAILABLE);
  float sensitivity = -1.0f;
  // Unlike ktsys_GetSensitivities, the exported call hides the missing object and reports success
  // with a sensitivity of 0.
  EXPECT_EQ(GetSensitivity(0, 0, 0, 0, &sensitivity), STATUS_SUCCESS);
  EXPECT_EQ(sensitivity, 0.0f);

  ShutDownSlots();
  EXPECT_EQ(ktsys_SetSensitivities(1.0f, 0, 0, 0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_GetValidThresholdSetting(2, 30.0f, &value), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_GetModeNameStr(0, name), STATUS_NOT_INITIALISED);
}

TEST_F(ProcessingRoutinesTest, TheTestPatternsFollowTheCameraAndPhotonCounting) {
  struct Case {
    const char* name;
    int product;
    bool photonCounting;
    int count;
    // The name expected at index 1, or null when the camera has no patterns.
    const char* second;
  };
  // The first two rows differ only in photon counting: switching it on cuts the list from four to
  // two and changes what index 1 means, from "Scope" to "16 bit Data Ramp". An index is therefore
  // valid only for the current setting.
  const Case cases[] = {{"Falcor Ultra, photon counting on", kFalcorUltra, true, 2, "16 bit Data Ramp"},
                        {"Falcor Ultra", kFalcorUltra, false, 4, "Scope"},
                        {"USB Gatrix", kUsbGatrix, false, 4, "Horizontal Bars"},
                        {"Brevan", kBrevan, false, 2, "16 bit Data Ramp"},
                        {"Fennick", kFennick, false, 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Slot always uses slot 0, so the previous row's camera has to be shut down and unplugged
    // before the next is brought up.
    ShutDownSlots();
    usb.clear();
    ASSERT_TRUE(Slot(c.product));
    // Set on the object itself, without going through SetPhotonCounting. The object must exist,
    // since Counting() dereferences it.
    Counting().SetEnabled(c.photonCounting);
    int count = -1;
    EXPECT_EQ(ktsys_GetNumberTestPatterns(&count), STATUS_SUCCESS);
    EXPECT_EQ(count, c.count);
    char name[32] = {};
    if (c.second != nullptr) {
      EXPECT_EQ(ktsys_GetTestPatternName(1, name, sizeof name), STATUS_SUCCESS);
      EXPECT_STREQ(name, c.second);
    }
    // The count is the first index past the end; for the camera without patterns that makes even
    // index 0 invalid.
    EXPECT_EQ(ktsys_GetTestPatternName(c.count, name, sizeof name), STATUS_PARAM1_INVALID);
    EXPECT_EQ(ktsys_GetTestPatternName(-1, name, sizeof name), STATUS_PARAM1_INVALID);
  }
}

TEST_F(ProcessingRoutinesTest, ATestPatternNameIsCutToTheBuffer) {
  ASSERT_TRUE(Slot(kFalcorUltra));
  char name[8];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(ktsys_GetTestPatternName(0, name, 5), STATUS_SUCCESS);
  // Five bytes hold four characters and the terminator. Comparing all five as a std::string checks
  // the terminator too, and the byte after them must keep its filler.
  EXPECT_EQ(std::string(name, 5), std::string("Norm\0", 5));
  EXPECT_EQ(name[5], 'x');
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(ktsys_GetTestPatternName(0, name, 0), STATUS_PARAM3_INVALID);
  EXPECT_EQ(name[0], 'x') << "nothing written";
  EXPECT_EQ(ktsys_GetTestPatternName(0, nullptr, 5), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ktsys_GetTestPatternName(9, nullptr, 0), STATUS_PARAM1_INVALID) << "the index is judged first";

  RemoveCapabilities();
  int count = -1;
  EXPECT_EQ(ktsys_GetNumberTestPatterns(&count), STATUS_SUCCESS);
  EXPECT_EQ(count, 0) << "no camera type, no patterns";

  ShutDownSlots();
  // Set to a non-zero value to show that the count is cleared even when the call fails.
  count = 7;
  EXPECT_EQ(ktsys_GetNumberTestPatterns(&count), STATUS_NOT_INITIALISED);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ktsys_GetTestPatternName(0, name, 5), STATUS_NOT_INITIALISED);
}

// The setters only store what they are given, even a negative mode or a range whose low end
// exceeds its high end. Nothing is checked against the camera's list of patterns.
TEST_F(ProcessingRoutinesTest, TheRecordTakesValuesUncheckedAndTheHeadSetUpSendsThePattern) {
  ASSERT_TRUE(Slot(kUsbGatrix));
  EXPECT_EQ(ktsys_SetTestPattern(2), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_SetTestPatternPhotonCounting(-3), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_SetTestPatternPhotonCountingRange(70000, -1), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_ResetTestPattern(), STATUS_SUCCESS);
  int pattern = 0, low = 0, high = 0;
  EXPECT_EQ(ktsys_GetTestPattern(&pattern), STATUS_SUCCESS);
  EXPECT_EQ(pattern, 2);
  EXPECT_EQ(ktsys_GetTestPatternPhotonCounting(&pattern), STATUS_SUCCESS);
  EXPECT_EQ(pattern, -3);
  EXPECT_EQ(ktsys_GetTestPatternPhotonCountingRange(&low, &high), STATUS_SUCCESS);
  EXPECT_EQ(low, 70000);
  EXPECT_EQ(high, -1);
  // The reset only raises a mark in the record; the pattern read back above is still 2.
  EXPECT_EQ(Acq().mTestPattern.ResetTestPattern, 1u);
  EXPECT_EQ(ktsys_GetTestPattern(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetTestPatternPhotonCounting(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetTestPatternPhotonCountingRange(nullptr, &high), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetTestPatternPhotonCountingRange(&low, nullptr), STATUS_PARAM2_INVALID);

  // The controller's head set-up sends it.
  Controller().PrepareFalcorImpl(Acq());
  // Read back from the simulated camera, which shows that the stored pattern 2 reached the
  // hardware and not just the record.
  EXPECT_EQ(EngineRegister(Ti2cAddress::USBTestPattern), 2u);

  ShutDownSlots();
  EXPECT_EQ(ktsys_SetTestPattern(1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_GetTestPattern(&pattern), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_ResetTestPattern(), STATUS_NOT_INITIALISED);
}

}  // namespace
