// The EM gain calls on simulated USB cameras whose settings carry EM
// registers with and without calibration.
#include "CountConvert.h"
#include "HeadSetupFixture.h"

namespace {

class EMGainCallsTest : public HeadSetupTest {
 protected:
  // A Brevan head with an EM register, up in slot 0.
  AcqData& EMHead(int bits, int maxGain, bool calibrated, int product = kBrevan) {
    AcqData* acq = UsbHead(product);
    EXPECT_NE(acq, nullptr);
    GiveEMRegister(*acq, bits, maxGain, calibrated);
    RebuildCapabilities();
    return *acq;
  }
  static std::pair<int, int> Range() {
    int low = -1, high = -1;
    EXPECT_EQ(GetEMGainRange(&low, &high), STATUS_SUCCESS);
    return {low, high};
  }
};

TEST_F(EMGainCallsTest, RangeFollowsTheModeTheCalibrationAndTheAdvancedSetting) {
  AcqData& acq = EMHead(12, 1000, false);
  EXPECT_EQ(Range(), std::make_pair(1, 255)) << "mode 0 without calibration";
  ASSERT_EQ(SetEMGainMode(1), STATUS_SUCCESS);
  EXPECT_EQ(Range(), std::make_pair(1, 4095)) << "mode 1 without calibration: the register's width";
  EXPECT_EQ(SetEMGainMode(2), STATUS_UNSUPPORTED) << "no real gain without calibration";

  GiveEMRegister(acq, 12, 1000, true);
  RebuildCapabilities();
  ASSERT_EQ(SetEMGainMode(2), STATUS_SUCCESS);
  EXPECT_EQ(Range(), std::make_pair(2, 300)) << "capped without the advanced range";
  ASSERT_EQ(SetEMAdvanced(1), STATUS_SUCCESS);
  EXPECT_EQ(Range(), std::make_pair(2, 1000));
  EXPECT_EQ(gNeedsUpload[0], 1) << "the advanced range reaches the head with the next upload";

  // The slot's settings own the conversion object: the test's replaces the
  // one Initialize made.
  TCountConvert* convert = TCountConvert::CreateInstance(kBrevan, "");
  ASSERT_NE(convert, nullptr);
  delete acq.GetCountConvertInstance();
  acq.SetCountConvertInstance(convert);
  convert->SetAvailability(true);
  ASSERT_TRUE(convert->SetMode(1));
  EXPECT_EQ(Range(), std::make_pair(10, 1000)) << "count conversion raises the low end";
  std::strcpy(acq.mHeadModel, "Falcor Ultra 888");
  EXPECT_EQ(Range(), std::make_pair(20, 1000));
  ASSERT_EQ(SetEMGainMode(1), STATUS_SUCCESS);
  EXPECT_EQ(Range().first, 1) << "register modes keep their low end";
}

TEST_F(EMGainCallsTest, GainIsClampedIntoTheRangeAndWrittenAtOnce) {
  // The Falcor Ultra's gain DAC sits at 0x0D.
  AcqData& acq = EMHead(8, 255, false, kFalcorUltra);
  auto dacWrites = [&] {
    int n = 0;
    for (const TI2CWrite& w : I2CWrites(Camera().Records()))
      if (w.device == 0x0D) ++n;
    return n;
  };
  int before = dacWrites();
  EXPECT_EQ(SetEMCCDGain(300), STATUS_PARAM1_INVALID) << "above the range";
  EXPECT_EQ(acq.Gain, 255) << "applied as the top of the range";
  EXPECT_EQ(acq.mEMGainActive, 1);
  EXPECT_GT(dacWrites(), before) << "and written";

  before = dacWrites();
  EXPECT_EQ(SetEMCCDGain(-1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(acq.Gain, 255);
  EXPECT_EQ(dacWrites(), before) << "a negative gain writes nothing";

  EXPECT_EQ(SetEMCCDGain(0), STATUS_SUCCESS);
  EXPECT_EQ(acq.Gain, 0);
  EXPECT_EQ(acq.mEMGainActive, 0) << "0 switches the gain off";
  int gain = -1;
  EXPECT_EQ(GetEMCCDGain(&gain), STATUS_SUCCESS);
  EXPECT_EQ(gain, 0);

  // A gain between 0 and the low end is raised to it.
  GiveEMRegister(acq, 12, 1000, true);
  RebuildCapabilities();
  ASSERT_EQ(SetEMGainMode(2), STATUS_SUCCESS);
  EXPECT_EQ(SetEMCCDGain(1), STATUS_SUCCESS);
  EXPECT_EQ(acq.Gain, 2);
}

TEST_F(EMGainCallsTest, ModeChecksCapabilityBeforeRangeAndConvertsTheGain) {
  AcqData* plain = UsbHead(kBrevan);
  ASSERT_NE(plain, nullptr);
  plain->mbEMRegisterPresent = false;
  RebuildCapabilities();
  EXPECT_EQ(SetEMGainMode(7), STATUS_UNSUPPORTED) << "no EM register: the capability decides first";
  EXPECT_EQ(SetEMCCDGain(10), STATUS_UNAVAILABLE);
  int low = 0, high = 0;
  EXPECT_EQ(GetEMGainRange(&low, &high), STATUS_UNSUPPORTED);
  ShutDownSlots();
  usb.clear();

  AcqData& acq = EMHead(8, 255, false);
  EXPECT_EQ(SetEMGainMode(4), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetEMGainMode(-1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetEMGainMode(1), STATUS_UNSUPPORTED) << "an 8-bit register has no mode 1";
  EXPECT_EQ(acq.mEMGainMode, 0);

  GiveEMRegister(acq, 12, 1000, false);
  RebuildCapabilities();
  acq.mEMGainMode = 0;
  acq.Gain = 100;
  ASSERT_EQ(SetEMGainMode(1), STATUS_SUCCESS);
  EXPECT_EQ(acq.Gain, 1600) << "an 8-bit gain widened to 12 bits";
  int mode = -1;
  EXPECT_EQ(GetEMGainMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 1);
  ASSERT_EQ(SetEMGainMode(0), STATUS_SUCCESS);
  EXPECT_EQ(acq.Gain, 100);
}

TEST_F(EMGainCallsTest, RefusalsOfAnUninitialisedSlotAndOfNullOutputs) {
  EXPECT_EQ(SetEMGainMode(0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetEMCCDGain(0), STATUS_NOT_INITIALISED);
  int value = 0;
  EXPECT_EQ(GetEMGainMode(&value), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetEMAdvanced(&value), STATUS_NOT_INITIALISED);

  EMHead(12, 1000, true);
  int low = 0;
  EXPECT_EQ(GetEMGainRange(nullptr, &low), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetEMGainRange(&low, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(GetEMCCDGain(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetEMGainMode(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetEMAdvanced(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetEMAdvanced(2), STATUS_PARAM1_INVALID);
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(GetEMCCDGain(&value), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(SetEMGainMode(0), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
}

TEST_F(EMGainCallsTest, ClockCompensationIsADebugSwitch) {
  EXPECT_EQ(SetEMClockCompensation(1), STATUS_GENERAL_ERROR) << "no detector INI: not in debug mode";
  AcqData* acq = UsbHead(kBrevan, "Operation=4\nDebug=1\n");
  ASSERT_NE(acq, nullptr);
  const std::size_t before = I2CWrites(Camera().Records()).size();
  EXPECT_EQ(SetEMClockCompensation(1), STATUS_SUCCESS);
  EXPECT_TRUE(acq->bEMClockCompensation);
  EXPECT_EQ(WritesSince(Camera(), before).size(), 0u) << "switching on writes nothing";
  EXPECT_EQ(SetEMClockCompensation(0), STATUS_SUCCESS);
  EXPECT_FALSE(acq->bEMClockCompensation);
  EXPECT_EQ(WritesSince(Camera(), before),
            (std::vector<TI2CWrite>{{0x0D, {0x01, 0x2F, 0xFF}}, {0x0D, {0x02, 0x20, 0x00}}}));
  ShutDownSlots();
  EXPECT_EQ(SetEMClockCompensation(0), STATUS_NOT_INITIALISED) << "a slot without controller is left alone";
}

}  // namespace
