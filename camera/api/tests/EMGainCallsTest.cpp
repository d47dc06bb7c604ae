// The EM gain calls through libkelvo.so on simulated USB cameras whose head
// EEPROMs carry EM registers with and without calibration.
#include <utility>

#include "LoadedHeadSetupFixture.h"

namespace {

// The tests describe a head in its EEPROM first and bring the camera up afterwards, so a different
// EM register needs another bring-up. The helpers that return bool stop at their first failing
// step, and the getters check the call's status themselves so that tests can compare plain values.
class EMGainCallsTest : public LoadedHeadSetupTest {
 protected:
  // A camera of the product whose head has an EM register, brought up.
  bool EMHead(int bits, int maxGain, bool calibrated, int product = kBrevan) {
    return Plug(product, kEMModel) && GiveEMRegister(bits, maxGain, calibrated) && Up();
  }
  // The same camera brought up again with another EM register.
  bool EMHeadAgain(int bits, int maxGain, bool calibrated) {
    return GiveEMRegister(bits, maxGain, calibrated) && UpAgain();
  }
  std::pair<int, int> Range() {
    // -1 is in none of the expected ranges, so outputs left unwritten by a successful call are
    // noticed.
    int low = -1, high = -1;
    EXPECT_EQ(calls.GetEMGainRange(&low, &high), STATUS_SUCCESS);
    return {low, high};
  }
  int Gain() {
    int gain = -1;
    EXPECT_EQ(calls.GetEMCCDGain(&gain), STATUS_SUCCESS);
    return gain;
  }
  // Electron counts in real gain mode with the advanced range: the baseline
  // clamped and a gain the conversion takes.
  void ConvertCounts() {
    // The head must carry calibration, since mode 2 is refused without it, and count conversion
    // data. The conversion is switched on last, when the mode, the clamp and the gain it depends
    // on are in place.
    ASSERT_EQ(calls.SetEMGainMode(2), STATUS_SUCCESS);
    ASSERT_EQ(calls.SetEMAdvanced(1), STATUS_SUCCESS);
    ASSERT_EQ(calls.SetBaselineClamp(1), STATUS_SUCCESS);
    ASSERT_EQ(calls.SetEMCCDGain(100), STATUS_SUCCESS);
    ASSERT_EQ(calls.SetCountConvertMode(1), STATUS_SUCCESS);
  }
  int Mode() {
    int mode = -1;
    EXPECT_EQ(calls.GetEMGainMode(&mode), STATUS_SUCCESS);
    return mode;
  }
};

TEST_F(EMGainCallsTest, RangeFollowsTheModeTheCalibrationAndTheAdvancedSetting) {
  ASSERT_TRUE(EMHead(12, 1000, false)) << Log();
  // A 12-bit register comes up in mode 1.
  ASSERT_EQ(calls.SetEMGainMode(0), STATUS_SUCCESS);
  // Mode 0 works in 8-bit steps even on a 12-bit register, so its top is 2^8 - 1 = 255. Mode 1
  // uses the full width, 2^12 - 1 = 4095. The 1000 given to the head plays no part without
  // calibration.
  EXPECT_EQ(Range(), std::make_pair(1, 255)) << "mode 0 without calibration";
  ASSERT_EQ(calls.SetEMGainMode(1), STATUS_SUCCESS);
  EXPECT_EQ(Range(), std::make_pair(1, 4095)) << "mode 1 without calibration: the register's width";
  EXPECT_EQ(calls.SetEMGainMode(2), STATUS_UNSUPPORTED) << "no real gain without calibration";

  ASSERT_TRUE(EMHeadAgain(12, 1000, true)) << Log();
  // Takes the upload left by the bring-up, so that UploadsAtPrepare below answers for the settings
  // made after this point.
  Uploaded();
  ASSERT_EQ(calls.SetEMGainMode(2), STATUS_SUCCESS);
  // The calibrated maximum of 1000 is cut to 300 until the advanced range is on. The low end of 2
  // is the same in both cases.
  EXPECT_EQ(Range(), std::make_pair(2, 300)) << "capped without the advanced range";
  ASSERT_EQ(calls.SetEMAdvanced(1), STATUS_SUCCESS);
  EXPECT_EQ(Range(), std::make_pair(2, 1000));
  EXPECT_TRUE(UploadsAtPrepare()) << "the advanced range reaches the head with the next upload";
}

TEST_F(EMGainCallsTest, CountConversionRaisesTheLowEndOfTheRealGain) {
  ASSERT_TRUE(Plug(kBrevan, kEMModel) && GiveEMRegister(12, 1000, true) && GiveCountConversion() && Up()) << Log();
  ASSERT_EQ(calls.SetPreAmpGain(1), STATUS_SUCCESS);
  ConvertCounts();
  // The low end was 2 for the same register and calibration without conversion; the high end stays
  // at the calibrated 1000.
  EXPECT_EQ(Range(), std::make_pair(10, 1000)) << "count conversion raises the low end";
}

TEST_F(EMGainCallsTest, CountConversionOfAFalcorUltraRaisesTheLowEndFurther) {
  ASSERT_TRUE(Plug(kFalcorUltra, kEMModel) && GiveEMRegister(12, 1000, true) && GiveCountConversion() && Up())
      << Log();
  // The camera's model is the controller's once the head is prepared.
  Uploaded();
  ConvertCounts();
  // The register, calibration and settings match the Brevan's, which gave 10, so the camera's
  // model alone makes this 20.
  EXPECT_EQ(Range(), std::make_pair(20, 1000));
  ASSERT_EQ(calls.SetEMGainMode(1), STATUS_SUCCESS);
  EXPECT_EQ(Range().first, 1) << "register modes keep their low end";
}

TEST_F(EMGainCallsTest, GainIsClampedIntoTheRangeAndWrittenAtOnce) {
  // The Falcor Ultra's gain DAC sits at 0x0D.
  constexpr unsigned kGainDac = 0x0D;
  ASSERT_TRUE(EMHead(8, 255, false, kFalcorUltra)) << Log();
  ASSERT_EQ(calls.SetEMGainMode(0), STATUS_SUCCESS);
  // The bring-up and the mode change may already have written to this DAC, so only growth of the
  // count says anything about the gain call.
  std::size_t before = WritesTo(kGainDac);
  // The status does not mean that nothing happened: 300 is refused, yet 255 is stored and sent to
  // the head. A negative gain, tested next, is refused without any effect.
  EXPECT_EQ(calls.SetEMCCDGain(300), STATUS_PARAM1_INVALID) << "above the range";
  EXPECT_EQ(Gain(), 255) << "applied as the top of the range";
  EXPECT_GT(WritesTo(kGainDac), before) << "and written";

  before = WritesTo(kGainDac);
  EXPECT_EQ(calls.SetEMCCDGain(-1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Gain(), 255);
  EXPECT_EQ(WritesTo(kGainDac), before) << "a negative gain writes nothing";

  // 0 lies below the range's low end of 1 but is stored as it is, not raised.
  EXPECT_EQ(calls.SetEMCCDGain(0), STATUS_SUCCESS);
  EXPECT_EQ(Gain(), 0) << "0 switches the gain off";

  // A gain between 0 and the low end is raised to it.
  ASSERT_TRUE(EMHeadAgain(12, 1000, true)) << Log();
  ASSERT_EQ(calls.SetEMGainMode(2), STATUS_SUCCESS);
  // The range in mode 2 starts at 2, so 1 becomes 2. Unlike a gain above the range, this
  // adjustment is reported as success.
  EXPECT_EQ(calls.SetEMCCDGain(1), STATUS_SUCCESS);
  EXPECT_EQ(Gain(), 2);
}

TEST_F(EMGainCallsTest, ModeChecksCapabilityBeforeRangeAndConvertsTheGain) {
  ASSERT_TRUE(Plug(kBrevan) && Up()) << Log();
  // 7 is no valid mode either, so a range check made first would have answered
  // STATUS_PARAM1_INVALID.
  EXPECT_EQ(calls.SetEMGainMode(7), STATUS_UNSUPPORTED) << "no EM register: the capability decides first";
  EXPECT_EQ(calls.SetEMCCDGain(10), STATUS_UNAVAILABLE);
  int low = 0, high = 0;
  EXPECT_EQ(calls.GetEMGainRange(&low, &high), STATUS_UNSUPPORTED);

  // The first head was plugged without the EM model, so the model and the register are both put in
  // place before the camera comes up again.
  ASSERT_TRUE(SetModel(kEMModel) && EMHeadAgain(8, 255, false)) << Log();
  EXPECT_EQ(calls.SetEMGainMode(4), STATUS_PARAM1_INVALID);
  EXPECT_EQ(calls.SetEMGainMode(-1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(calls.SetEMGainMode(1), STATUS_UNSUPPORTED) << "an 8-bit register has no mode 1";
  // No mode has been set successfully since the bring-up, so this shows both that an 8-bit
  // register starts in mode 0 and that the three refusals left it alone.
  EXPECT_EQ(Mode(), 0);

  ASSERT_TRUE(EMHeadAgain(12, 1000, false)) << Log();
  ASSERT_EQ(calls.SetEMGainMode(0), STATUS_SUCCESS);
  ASSERT_EQ(calls.SetEMCCDGain(100), STATUS_SUCCESS);
  ASSERT_EQ(calls.SetEMGainMode(1), STATUS_SUCCESS);
  // Going from 8 to 12 bits multiplies by 2^4: 100 * 16 = 1600. Switching back to mode 0 divides
  // by 16 and restores 100.
  EXPECT_EQ(Gain(), 1600) << "an 8-bit gain widened to 12 bits";
  EXPECT_EQ(Mode(), 1);
  ASSERT_EQ(calls.SetEMGainMode(0), STATUS_SUCCESS);
  EXPECT_EQ(Gain(), 100);
}

TEST_F(EMGainCallsTest, RefusalsOfAnUninitialisedSlotAndOfNullOutputs) {
  // The camera is plugged and the library loaded, but nothing is initialised, so the refusals
  // below come from the slot and not from a missing camera.
  ASSERT_TRUE(Plug(kBrevan, kEMModel) && GiveEMRegister(12, 1000, true) && Loaded());
  EXPECT_EQ(calls.SetEMGainMode(0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(calls.SetEMCCDGain(0), STATUS_NOT_INITIALISED);
  int value = 0;
  EXPECT_EQ(calls.GetEMGainMode(&value), STATUS_NOT_INITIALISED);
  EXPECT_EQ(calls.GetEMAdvanced(&value), STATUS_NOT_INITIALISED);

  ASSERT_TRUE(Up()) << Log();
  int low = 0;
  EXPECT_EQ(calls.GetEMGainRange(nullptr, &low), STATUS_PARAM1_INVALID);
  EXPECT_EQ(calls.GetEMGainRange(&low, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(calls.GetEMCCDGain(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(calls.GetEMGainMode(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(calls.GetEMAdvanced(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(calls.SetEMAdvanced(2), STATUS_PARAM1_INVALID);

  kelvo.ShutDown();
  // A slot whose bring-up failed differs from one never brought up: its calls answer that the
  // camera does not respond.
  ASSERT_TRUE(UpFailed()) << Log();
  EXPECT_EQ(calls.GetEMCCDGain(&value), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(calls.SetEMGainMode(0), STATUS_CAMERA_NOT_RESPONDING);
}

TEST_F(EMGainCallsTest, ClockCompensationIsADebugSwitch) {
  // The EM clock compensation DAC; a Falcor head compensates the clock at
  // each gain write while the switch is on.
  constexpr unsigned kCompensationDac = 0x0D;
  ASSERT_TRUE(Plug(kFalcor) && GiveEMRegister(8, 255, false) && Loaded());
  // The slot is not up either, so debug mode is checked before the slot. At the end of the test,
  // with Debug=1 read, the same call on a shut-down slot answers STATUS_NOT_INITIALISED instead.
  EXPECT_EQ(calls.SetEMClockCompensation(1), STATUS_GENERAL_ERROR) << "no detector INI: not in debug mode";
  ASSERT_TRUE(Up("Operation=4\nDebug=1\n")) << Log();
  ASSERT_EQ(calls.SetEMGainMode(0), STATUS_SUCCESS);
  // Whether a gain write sets the compensation DAC.
  auto compensates = [&](int gain) {
    // Writes to other devices may accompany a gain change, so everything sent after this mark is
    // searched for the compensation DAC.
    const std::size_t before = Writes().size();
    EXPECT_EQ(calls.SetEMCCDGain(gain), STATUS_SUCCESS);
    for (const TI2CWrite& w : WritesSince(before))
      if (w.device == kCompensationDac) return true;
    return false;
  };

  std::size_t before = Writes().size();
  EXPECT_EQ(calls.SetEMClockCompensation(1), STATUS_SUCCESS);
  EXPECT_EQ(WritesSince(before).size(), 0u) << "switching on writes nothing";
  EXPECT_TRUE(compensates(10)) << "the next gain write compensates the clock";

  before = Writes().size();
  EXPECT_EQ(calls.SetEMClockCompensation(0), STATUS_SUCCESS);
  // Switching off acts at once and does not wait for a gain write. The comparison covers all I2C
  // writes of the call, so exactly these two must appear, in this order.
  EXPECT_EQ(WritesSince(before), (std::vector<TI2CWrite>{{kCompensationDac, {0x01, 0x2F, 0xFF}},
                                                         {kCompensationDac, {0x02, 0x20, 0x00}}}));
  EXPECT_FALSE(compensates(20)) << "switched off";
  kelvo.ShutDown();
  EXPECT_EQ(calls.SetEMClockCompensation(0), STATUS_NOT_INITIALISED) << "a slot without controller is left alone";
}

}  // namespace
