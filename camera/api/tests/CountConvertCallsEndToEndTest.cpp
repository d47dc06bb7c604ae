// Count conversion through libkelvo.so on simulated USB cameras brought up
// with Initialize: the availability rule over the baseline clamp, photon
// counting, crop mode, the amplifier and the EM gain, each setting made
// through its own call on a head whose EEPROM offers count conversion and
// carries a calibrated EM register; the mode and the detection wavelength
// with what they mark for the next preparation; and a head that does not
// offer count conversion, on which every call refuses.
#include <cmath>
#include <functional>
#include <string>

#include "LoadedHeadSetupFixture.h"
#include "QECurveSample.h"

namespace {

#define KELVO_COUNT_CONVERT_CALLS(X)                                                              \
  X(IsCountConvertModeAvailable) X(SetCountConvertWavelength) X(GetCountConvertWavelengthRange) \
  X(SetOutputAmplifier) X(SetIsolatedCropMode) X(SetPhotonCounting) X(SetReadMode) X(SetFrameTransferMode) \
  X(SetAcquisitionMode)

struct TCountConvertCalls {
  KELVO_COUNT_CONVERT_CALLS(KELVO_CALL_MEMBER)
  std::string Resolve(void* handle) { return KELVO_MISSING_CALLS(KELVO_COUNT_CONVERT_CALLS, handle); }
};

class CountConvertCallsEndToEndTest : public LoadedHeadSetupTest {
 protected:
  static constexpr int kEMAmplifier = 0, kConventionalAmplifier = 1;

  // A camera of the product with a calibrated EM register and count
  // conversion offered, its sensor read through the outputs given (with
  // one, the EM amplifier), brought up alone and its head prepared (the
  // camera's model is the controller's then).
  void UpConverting(int product, int outputs) {
    if (kelvo.handle != nullptr) kelvo.ShutDown();
    usb.clear();
    ASSERT_TRUE(Plug(product, kEMModel) && camera->SetSensorOutputs(outputs) && GiveEMRegister(12, 1000, true) &&
                GiveCountConversion() && Up())
        << Log();
    ASSERT_EQ(convert.Resolve(kelvo.handle), "");
    Uploaded();
  }
  // The EM amplifier in the gain mode given with the pre-amp gain and gain
  // given.
  void EMSettings(int mode, int preAmp, int gain) {
    ASSERT_EQ(convert.SetOutputAmplifier(kEMAmplifier), STATUS_SUCCESS);
    ASSERT_EQ(calls.SetEMGainMode(mode), STATUS_SUCCESS);
    ASSERT_EQ(calls.SetPreAmpGain(preAmp), STATUS_SUCCESS);
    ASSERT_EQ(calls.SetEMCCDGain(gain), STATUS_SUCCESS);
  }

  TCountConvertCalls convert;
};

// Each case starts from the conventional amplifier of a two-output head with
// the baseline clamp on, photon counting and crop mode off: modes 1 and 2
// available.
TEST_F(CountConvertCallsEndToEndTest, AvailabilityFollowsTheRule) {
  struct Case {
    const char* name;
    int product, outputs;
    std::function<void()> settings;
    unsigned int mode1;
  };
  const Case cases[] = {
      {"conventional amplifier", kFalcorUltra, 2, [] {}, STATUS_SUCCESS},
      {"clamp off", kFalcorUltra, 2, [this] { ASSERT_EQ(calls.SetBaselineClamp(0), STATUS_SUCCESS); },
       STATUS_COUNT_CONVERT_MODE_UNAVAILABLE},
      {"photon counting on", kFalcorUltra, 2, [this] { ASSERT_EQ(convert.SetPhotonCounting(1), STATUS_SUCCESS); },
       STATUS_COUNT_CONVERT_MODE_UNAVAILABLE},
      {"crop mode on a head that drops its clamp in crop", kBrevan, 2,
       [this] { ASSERT_EQ(convert.SetIsolatedCropMode(1, 4, 4, 1, 1), STATUS_SUCCESS); },
       STATUS_COUNT_CONVERT_MODE_UNAVAILABLE},
      {"EM amplifier, real gain 15", kBrevan, 1, [this] { EMSettings(2, 1, 15); }, STATUS_SUCCESS},
      {"EM amplifier, real gain 15, a head that needs 20", kFalcorUltra, 1, [this] { EMSettings(2, 1, 15); },
       STATUS_COUNT_CONVERT_MODE_UNAVAILABLE},
      {"EM amplifier, first pre-amp gain", kBrevan, 1, [this] { EMSettings(2, 0, 50); },
       STATUS_COUNT_CONVERT_MODE_UNAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(UpConverting(c.product, c.outputs));
    if (c.outputs == 2) {
      ASSERT_EQ(convert.SetOutputAmplifier(kConventionalAmplifier), STATUS_SUCCESS);
    }
    ASSERT_EQ(calls.SetBaselineClamp(1), STATUS_SUCCESS);
    c.settings();
    EXPECT_EQ(convert.IsCountConvertModeAvailable(0), STATUS_SUCCESS);
    EXPECT_EQ(convert.IsCountConvertModeAvailable(1), c.mode1);
    EXPECT_EQ(convert.IsCountConvertModeAvailable(2), c.mode1);
    EXPECT_EQ(convert.IsCountConvertModeAvailable(3), STATUS_PARAM1_INVALID);
    EXPECT_EQ(convert.IsCountConvertModeAvailable(-1), STATUS_PARAM1_INVALID);
  }
}

// The mode is read back through the EM gain range, whose low end a mode
// that converts raises to the head's least gain (20) in real gain mode; the
// marks through whether the next preparation uploads.
TEST_F(CountConvertCallsEndToEndTest, TheModeIsJudgedBeforeItsRangeAndMarksTheSlotWhenItChanges) {
  // The EM amplifier at a real gain of 100, which conversion takes.
  ASSERT_NO_FATAL_FAILURE(UpConverting(kFalcorUltra, 1));
  ASSERT_EQ(calls.SetBaselineClamp(1), STATUS_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(EMSettings(2, 1, 100));
  auto lowestGain = [this] {
    int low = -1, high = -1;
    EXPECT_EQ(calls.GetEMGainRange(&low, &high), STATUS_SUCCESS);
    return low;
  };
  ASSERT_LT(lowestGain(), 20) << "no conversion yet";
  Uploaded();
  EXPECT_EQ(calls.SetCountConvertMode(1), STATUS_SUCCESS);
  EXPECT_EQ(lowestGain(), 20) << "mode 1";
  EXPECT_TRUE(UploadsAtPrepare()) << "marked, the acquisition no longer prepared";

  EXPECT_EQ(calls.SetCountConvertMode(1), STATUS_SUCCESS);
  EXPECT_FALSE(UploadsAtPrepare()) << "the current mode changes nothing";

  EXPECT_EQ(calls.SetCountConvertMode(3), STATUS_PARAM1_INVALID) << "the rule lets it through, the object refuses";
  EXPECT_EQ(lowestGain(), 20) << "mode 1 stays";
  EXPECT_TRUE(UploadsAtPrepare()) << "a refused value leaves both marks set";

  // With the clamp off the rule refuses before anything is marked.
  ASSERT_EQ(calls.SetCountConvertMode(0), STATUS_SUCCESS);
  ASSERT_EQ(calls.SetBaselineClamp(0), STATUS_SUCCESS);
  Uploaded();
  EXPECT_EQ(calls.SetCountConvertMode(3), STATUS_UNAVAILABLE);
  EXPECT_EQ(calls.SetCountConvertMode(2), STATUS_UNAVAILABLE);
  EXPECT_FALSE(UploadsAtPrepare());
  // A mode stored while the clamp was on can no longer be used.
  ASSERT_EQ(calls.SetBaselineClamp(1), STATUS_SUCCESS);
  ASSERT_EQ(calls.SetCountConvertMode(1), STATUS_SUCCESS);
  ASSERT_EQ(calls.SetBaselineClamp(0), STATUS_SUCCESS);
  EXPECT_EQ(calls.PrepareAcquisition(), STATUS_COUNT_CONVERT_MODE_UNAVAILABLE)
      << "the stored mode can no longer be used";
  EXPECT_EQ(calls.SetCountConvertMode(0), STATUS_SUCCESS);
  EXPECT_EQ(calls.PrepareAcquisition(), STATUS_SUCCESS);
}

TEST_F(CountConvertCallsEndToEndTest, AHeadWithoutCountConversionRefusesIt) {
  ASSERT_TRUE(Plug(kFalcorUltra) && Up()) << Log();
  ASSERT_EQ(convert.Resolve(kelvo.handle), "");
  // Offered, the calls would answer.
  EXPECT_EQ(convert.IsCountConvertModeAvailable(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(calls.SetCountConvertMode(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(convert.SetCountConvertWavelength(400.0f), STATUS_UNSUPPORTED);
  float low = -1.0f;
  EXPECT_EQ(convert.GetCountConvertWavelengthRange(&low, nullptr), STATUS_UNSUPPORTED);
  EXPECT_EQ(low, -1.0f);
}

// A Falcor Ultra head whose master file offers the crop, which the library
// crops in a frame-transfer series.
class CountConvertCropEndToEndTest : public CountConvertCallsEndToEndTest {
 protected:
  void FillFolder(const std::string& dir) override {
    LoadedHeadSetupTest::FillFolder(dir);
    EXPECT_TRUE(simcam::WriteMasterFile(dir, "SupportsAcceleratedCropMode = 1\n", "<KIHLIN>\n<\\KIHLIN>\n"));
  }
};

TEST_F(CountConvertCropEndToEndTest, AHeadThatKeepsItsClampInCropModeConvertsThere) {
  constexpr int kFalcorUltraClamp = 18;
  constexpr uint8_t kPipeline = 3;
  ASSERT_TRUE(Plug(kFalcorUltraClamp, kEMModel) && camera->SetSensorOutputs(2) && GiveCountConversion() &&
              camera->PatchEncoderPage(1, 81, &kPipeline, 1) && Up())
      << Log();
  ASSERT_EQ(convert.Resolve(kelvo.handle), "");
  ASSERT_EQ(convert.SetOutputAmplifier(kConventionalAmplifier), STATUS_SUCCESS);
  ASSERT_EQ(calls.SetBaselineClamp(1), STATUS_SUCCESS);
  ASSERT_EQ(convert.SetReadMode(4), STATUS_SUCCESS);
  ASSERT_EQ(convert.SetAcquisitionMode(3), STATUS_SUCCESS);
  ASSERT_EQ(convert.SetFrameTransferMode(1), STATUS_SUCCESS);
  ASSERT_EQ(convert.SetIsolatedCropMode(1, 4, 4, 1, 1), STATUS_SUCCESS);
  EXPECT_EQ(convert.IsCountConvertModeAvailable(1), STATUS_SUCCESS);
}

// A head whose sensor text names the QE curve "qe", whose file the
// configuration folder holds or not. The wavelength stored is read back by
// setting it again: the stored value answers success and marks nothing,
// where any other is refused or marks the slot.
class CountConvertCurveEndToEndTest : public CountConvertCallsEndToEndTest {
 protected:
  static constexpr int kFirstPage = 0, kSensorOffset = 55;

  void FillFolder(const std::string& dir) override {
    LoadedHeadSetupTest::FillFolder(dir);
    if (withCurve) {
      EXPECT_TRUE(KelvoTest::WriteFile(dir + "/qe.txt", kCurve));
    }
  }
  bool Stored(float wavelength) {
    Uploaded();
    return convert.SetCountConvertWavelength(wavelength) == STATUS_SUCCESS && !UploadsAtPrepare();
  }

  bool withCurve = false;
};

TEST_F(CountConvertCurveEndToEndTest, TheWavelengthStaysInsideTheQECurve) {
  const char sensor[5] = {'q', 'e', 0, 0, 0};
  ASSERT_TRUE(Plug(kFalcorUltra) && camera->PatchEncoderPage(kFirstPage, kSensorOffset, sensor, sizeof sensor) &&
              GiveCountConversion() && Up())
      << Log();
  ASSERT_EQ(convert.Resolve(kelvo.handle), "");
  Uploaded();
  EXPECT_EQ(convert.SetCountConvertWavelength(400.0f), STATUS_PARAM1_INVALID) << "no curve loaded";
  EXPECT_TRUE(UploadsAtPrepare()) << "a refused value leaves both marks set";
  EXPECT_TRUE(Stored(500.0f)) << "the wavelength a camera comes up with";
  EXPECT_EQ(convert.SetCountConvertWavelength(0.0f), STATUS_SUCCESS);
  EXPECT_TRUE(Stored(0.0f));

  withCurve = true;
  ASSERT_TRUE(UpAgain()) << Log();
  float low = -1.0f, high = -1.0f;
  EXPECT_EQ(convert.GetCountConvertWavelengthRange(&low, &high), STATUS_SUCCESS);
  EXPECT_EQ(low, 300.0f);
  EXPECT_EQ(high, 900.0f);
  EXPECT_EQ(convert.GetCountConvertWavelengthRange(nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(convert.SetCountConvertWavelength(650.0f), STATUS_SUCCESS);
  for (float refused : {950.0f, 299.5f, -1.0f, NAN}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(convert.SetCountConvertWavelength(refused), STATUS_PARAM1_INVALID);
    EXPECT_TRUE(Stored(650.0f));
  }
  Uploaded();
  EXPECT_EQ(convert.SetCountConvertWavelength(650.0f), STATUS_SUCCESS);
  EXPECT_FALSE(UploadsAtPrepare()) << "an equal value changes nothing";
  EXPECT_EQ(convert.SetCountConvertWavelength(900.0f), STATUS_SUCCESS) << "the curve's ends are inside";
}

}  // namespace
