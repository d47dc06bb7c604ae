// Count conversion set-up on slots brought up over the simulated cameras,
// with the settings record and the count-convert object set directly: a slot
// without capabilities, the wavelength inside a curve the test loads, with
// the upload mark and the prepared flag each, and the sensitivity the saved
// files' header asks of a table the internal routine fills.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "KelvoTestFiles.h"
#include "ProcessingRoutines.h"
#include "ProcessingSlotFixture.h"
#include "QECurveSample.h"
#include "ReadoutSpeedRoutines.h"

namespace {

class CountConvertCallsTest : public ProcessingSlotTest {
 protected:
  // Count conversion offered, the baseline clamp on, photon counting off
  // and the conventional amplifier selected: modes 1 and 2 available.
  static void ConventionalSettings() {
    Converter().SetAvailability(true);
    Acq().mBaselineClamp = 1;
    Acq().crop.SetCropModeEnabled(false);
    Counting().SetEnabled(false);
    Acq().mNumAmplifiers = 2;
    Acq().mAmplifier = 1;
    Acq().SetDualPreAmpPresent(false);
    std::strcpy(Acq().mHeadModel, "DU888");
  }
  // The curve above as the slot's QE curve.
  static void LoadCurve() {
    const std::string dir = KelvoTest::UniqueDir("count_convert_curve");
    ASSERT_TRUE(KelvoTest::WriteFile(dir + "/qe.txt", kCurve));
    ASSERT_TRUE(Converter().SetConfigDir((dir + "/").c_str()));
    ASSERT_EQ(Converter().SetSensor("CCD_qe"), 0);
  }
};

// Without capabilities, which no camera is, every call refuses.
TEST_F(CountConvertCallsTest, WithoutCapabilitiesEveryCallRefuses) {
  ASSERT_TRUE(Slot(kFalcorUltra));
  ConventionalSettings();
  RemoveCapabilities();
  EXPECT_EQ(IsCountConvertModeAvailable(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetCountConvertMode(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetCountConvertWavelength(400.0f), STATUS_UNSUPPORTED);
  float low = -1.0f;
  EXPECT_EQ(GetCountConvertWavelengthRange(&low, nullptr), STATUS_UNSUPPORTED);
  EXPECT_EQ(low, -1.0f);
}

TEST_F(CountConvertCallsTest, TheWavelengthStaysInsideTheQECurve) {
  ASSERT_TRUE(Slot(kFalcorUltra));
  ConventionalSettings();
  ClearMarks();
  EXPECT_EQ(SetCountConvertWavelength(400.0f), STATUS_PARAM1_INVALID) << "no curve loaded";
  EXPECT_EQ(Converter().GetDetectionWavelength(), 500.0f);
  EXPECT_EQ(gNeedsUpload[0], 1) << "a refused value leaves both marks set";
  EXPECT_FALSE(Controller().IsAcquisitionPrepared());
  EXPECT_EQ(SetCountConvertWavelength(0.0f), STATUS_SUCCESS);
  EXPECT_EQ(Converter().GetDetectionWavelength(), 0.0f);

  LoadCurve();
  float low = -1.0f, high = -1.0f;
  EXPECT_EQ(GetCountConvertWavelengthRange(&low, &high), STATUS_SUCCESS);
  EXPECT_EQ(low, 300.0f);
  EXPECT_EQ(high, 900.0f);
  EXPECT_EQ(GetCountConvertWavelengthRange(nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(SetCountConvertWavelength(650.0f), STATUS_SUCCESS);
  for (float refused : {950.0f, 299.5f, -1.0f, NAN}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(SetCountConvertWavelength(refused), STATUS_PARAM1_INVALID);
    EXPECT_EQ(Converter().GetDetectionWavelength(), 650.0f);
  }
  ClearMarks();
  EXPECT_EQ(SetCountConvertWavelength(650.0f), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 0) << "an equal value changes nothing";
  EXPECT_EQ(SetCountConvertWavelength(900.0f), STATUS_SUCCESS) << "the curve's ends are inside";
}

TEST_F(CountConvertCallsTest, SensitivityCountsSpeedPositionsFromTheChannelsLastEntry) {
  ASSERT_TRUE(Slot(kBrevan));
  AcqData& acq = Acq();
  TCountConvert& convert = Converter();
  for (unsigned s = 0; s < 4; ++s)
    for (unsigned p = 0; p < 3; ++p)
      for (unsigned o = 0; o < 2; ++o)
        ASSERT_EQ(ktsys_SetSensitivities(1.0f + s * 100.0f + p * 10.0f + o, s, p, o), STATUS_SUCCESS);
  for (int amplifier = 0; amplifier < acq.mNumAmplifiers; ++amplifier) {
    int speeds = 0;
    ASSERT_EQ(GetNumberHSSpeeds(0, amplifier, &speeds), STATUS_SUCCESS);
    const int first = readout::FirstEntryOf(acq, 0);
    for (int position = -1; position <= speeds; ++position) {
      SCOPED_TRACE(testing::Message() << "amplifier " << amplifier << " position " << position);
      const long long entry = static_cast<long long>(first) + speeds - position - 1;
      const float expected = entry >= 0 && entry < 4 ? convert.GetSensitivities(static_cast<int>(entry), 1, amplifier) : 0.0f;
      float sensitivity = -1.0f;
      EXPECT_EQ(GetSensitivity(0, position, amplifier, 1, &sensitivity), STATUS_SUCCESS);
      EXPECT_EQ(sensitivity, expected);
    }
  }
  const struct {
    int horzShift, amplifier, preAmp;
  } outside[] = {{INT_MIN, 0, 0}, {INT_MAX, 0, 0}, {0, 0, 3}, {0, 2, 0}, {0, 0, -1}};
  for (const auto& c : outside) {
    SCOPED_TRACE(testing::Message() << c.horzShift << " " << c.amplifier << " " << c.preAmp);
    float sensitivity = -1.0f;
    EXPECT_EQ(GetSensitivity(0, c.horzShift, c.amplifier, c.preAmp, &sensitivity), STATUS_SUCCESS);
    EXPECT_EQ(sensitivity, 0.0f);
  }
  EXPECT_EQ(GetSensitivity(0, 0, 0, 0, nullptr), STATUS_PARAM5_INVALID);
}

TEST_F(CountConvertCallsTest, AFalcorUltraTakesTheSpeedTableEntryOfThePosition) {
  ASSERT_TRUE(Slot(kFalcorUltra));
  // Two channels; the allowed lists of both amplifier types hold channel 0's
  // speeds but its slowest.
  GiveChannels(Acq(), {{10.0f, 5.0f, 3.0f, 1.0f}, {2.0f, 0.5f}});
  const float allowed[3] = {10.0f, 5.0f, 3.0f};
  std::copy(allowed, allowed + 3, Acq().mPatternSpeeds);
  std::copy(allowed, allowed + 3, Acq().mPatternHRSpeeds);
  for (unsigned s = 0; s < 8; ++s)
    for (unsigned o = 0; o < 2; ++o) ASSERT_EQ(ktsys_SetSensitivities(1.0f + s + o * 10.0f, s, 1, o), STATUS_SUCCESS);
  int offered = 0;
  for (int amplifier = 0; amplifier < Acq().mNumAmplifiers; ++amplifier) {
    int speeds = 0;
    ASSERT_EQ(GetNumberHSSpeeds(0, amplifier, &speeds), STATUS_SUCCESS);
    offered += speeds;
    for (int position = 0; position < speeds; ++position) {
      SCOPED_TRACE(testing::Message() << "amplifier " << amplifier << " position " << position);
      int entry = -1;
      ASSERT_EQ(ktsys_MapToAcqDataSpeedIndex(0, amplifier, position, entry), STATUS_SUCCESS);
      float sensitivity = -1.0f;
      EXPECT_EQ(GetSensitivity(0, position, amplifier, 1, &sensitivity), STATUS_SUCCESS);
      EXPECT_EQ(sensitivity, Converter().GetSensitivities(entry, 1, amplifier));
    }
    float sensitivity = -1.0f;
    EXPECT_EQ(GetSensitivity(0, speeds, amplifier, 1, &sensitivity), STATUS_SUCCESS);
    EXPECT_EQ(sensitivity, 0.0f) << "a position the camera does not offer";
  }
  EXPECT_GT(offered, 0);
}

}  // namespace
