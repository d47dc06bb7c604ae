// EM clock compensation and amplifier restore over a simulated USB camera:
// which DAC channel takes which code for each head family, and when the
// calibration leaves the DAC alone.
#include <gtest/gtest.h>

#include "GainFixture.h"

namespace {

// A compensation line over an 8-bit gain register: register 0 sits at the
// normal point, register 1 at the minimum, register 255 at the maximum;
// 4095 DAC counts span scale offset counts above the baseline.
void Compensation(AcqData& acq, int normal, int minimum, int maximum, int scale) {
  ADChannel& channel = acq.mADChannels[0];
  channel.mNormal[0][0] = normal;
  channel.mMin[0][0] = minimum;
  channel.mMax[0][0] = maximum;
  channel.mRange[0][0] = scale;
  acq.mEPROMVersion = 6;
  acq.mBaseline = 1000;
  acq.mBaselineOffset = 0;
  acq.mGainDAC = 8;
  acq.mEMGainMode = 0;
  acq.mEMGainActive = 1;
}

TEST_F(GainTest, ClockCompensationTakesTheChannelOfItsSign) {
  // Register 0: v = 4095 - (1500 - 1000) x 4095 / 4095 = 3595, channel 1.
  Compensation(*acq, 1500, 1200, 2000, 4095);
  acq->Gain = 0;
  EXPECT_EQ(micro->setEMClockCompensation(*acq), 20002u);
  EXPECT_EQ(Writes(0x0D), (std::vector<Bytes>{{0x02, 0x20, 0x00}, {0x01, 0x2E, 0x0B}}));
  // A point past the full scale: v = 4095 - 6000 < 0, magnitude 1905 on channel 2.
  sim.clear_records();
  Compensation(*acq, 7000, 1200, 2000, 4095);
  EXPECT_EQ(micro->setEMClockCompensation(*acq), 20002u);
  EXPECT_EQ(Writes(0x0D), (std::vector<Bytes>{{0x01, 0x20, 0x00}, {0x02, 0x27, 0x71}}));
  EXPECT_EQ(sim.get_dac_code(camera, 0x0D, 0x02), 1905);
  EXPECT_EQ(sim.get_dac_code(camera, 0x0D, 0x01), 0);
}

TEST_F(GainTest, ClockCompensationInterpolatesBetweenRegisterOneAndTheTop) {
  Compensation(*acq, 1500, 1200, 2000, 4095);
  // Register 1 is the minimum's code, register 255 the maximum's.
  for (auto [gain, expected] : {std::pair<int, int>{1, 4095 - 200}, {255, 4095 - 1000}, {128, 3495}}) {
    acq->Gain = gain;
    micro->setEMClockCompensation(*acq);
    EXPECT_NEAR(sim.get_dac_code(camera, 0x0D, 0x01), expected, 1) << gain;
  }
  // The conventional output compensates at register 0 with its own point.
  acq->mAmplifier = 1;
  acq->mADChannels[0].mHROffset[0][0] = 1100;
  acq->mADChannels[0].mHRRange[0][0] = 4095;
  micro->setEMClockCompensation(*acq);
  EXPECT_EQ(sim.get_dac_code(camera, 0x0D, 0x01), 3995);
}

TEST_F(GainTest, BaselineFollowsTheSetPointWithTheTableOfTheRegister) {
  Compensation(*acq, 1500, 1200, 2000, 4095);
  acq->mEPROMVersion = 14;
  acq->mfBaselineTempCalibration = -60.0f;
  acq->mBaselineTempCalibration[0][0][1] = 2.0f;  // register 0
  acq->mBaselineTempCalibration[0][0][0] = 5.0f;
  micro->m_temperatureSetPoint = -50;
  acq->Gain = 0;
  micro->setEMClockCompensation(*acq);
  // Base 1000 + (-50 + 60) x 2 = 1020: v = 4095 - 480.
  EXPECT_EQ(sim.get_dac_code(camera, 0x0D, 0x01), 3615);
  acq->Gain = 1;
  micro->setEMClockCompensation(*acq);
  // Base 1050: register 1 at the minimum, 4095 - 150.
  EXPECT_EQ(sim.get_dac_code(camera, 0x0D, 0x01), 3945);
}

TEST_F(GainTest, OlderStructuresWriteTheRangeAdjustAndAnEightBitCode) {
  Compensation(*acq, 1100, 1050, 1200, 255);
  acq->mOffsetRangeAdjust = 0x1AB;
  acq->mEPROMVersion = 4;
  acq->Gain = 0;
  micro->setEMClockCompensation(*acq);
  // 255 - 100 x 255 / 255 = 155 = 0x9B in bits 4 to 11 of channel 1.
  EXPECT_EQ(Writes(0x0D), (std::vector<Bytes>{{0x02, 0x2A, 0xBF}, {0x01, 0x29, 0xB0}}));
  for (int version : {2, 0}) {
    sim.clear_records();
    acq->mEPROMVersion = version;
    EXPECT_EQ(micro->setEMClockCompensation(*acq), 20002u);
    EXPECT_EQ(Writes(0x0D), (std::vector<Bytes>{{0x02, 0x2A, 0xBF}})) << version;
  }
}

TEST_F(GainTest, UnprogrammedCalibrationLeavesTheDacAlone) {
  struct Case {
    int normal, minimum, maximum, scale;
  } cases[] = {{0, 1200, 2000, 4095}, {-1, 1200, 2000, 4095}, {1500, 0, 2000, 4095},
               {1500, 1200, -1, 4095}, {1500, 1200, 2000, 0}, {1500, 1200, 2000, -1}};
  for (const Case& c : cases) {
    sim.clear_records();
    Compensation(*acq, c.normal, c.minimum, c.maximum, c.scale);
    EXPECT_EQ(micro->setEMClockCompensation(*acq), 20002u);
    EXPECT_TRUE(Writes(0x0D).empty()) << c.normal << " " << c.minimum << " " << c.maximum << " " << c.scale;
  }
  // A head without the DAC.
  Compensation(*acq, 1500, 1200, 2000, 4095);
  acq->bEMClockCompensation = false;
  EXPECT_EQ(micro->setEMClockCompensation(*acq), 20002u);
  EXPECT_TRUE(Writes(0x0D).empty());
}

TEST_F(GainTest, CarrowAmplifierRestoreIsWrittenOnceAndRetriedAfterAFailure) {
  UseProduct(22);
  ADChannel& channel = acq->mADChannels[0];
  channel.mNormal[0][0] = 0x111;
  channel.mMin[0][0] = 0x222;
  channel.mMax[0][0] = 0x333;
  channel.mRange[0][0] = 0x444;
  channel.mHROffset[0][0] = 0x555;
  channel.mHRRange[0][0] = 0x666;
  struct Case {
    int bits, amplifier, value;
  } cases[] = {{16, 0, 0x111}, {16, 1, 0x222}, {18, 0, 0x333}, {18, 1, 0x444},
               {20, 0, 0x555}, {20, 1, 0x666}, {14, 1, 0x555}};
  for (const Case& c : cases) {
    acq->mBitsPerPixel = c.bits;
    acq->mAmplifier = c.amplifier;
    micro->m_ampRestoreCache = -1;
    sim.clear_records();
    EXPECT_EQ(micro->setCCDAmpRestore(*acq), 20002u);
    EXPECT_EQ(micro->setCCDAmpRestore(*acq), 20002u);
    const std::vector<Bytes> expected = {
        {0x30, static_cast<uint8_t>(c.value >> 8), static_cast<uint8_t>(c.value & 0xFF)}};
    EXPECT_EQ(Writes(0x40), expected) << c.bits << " " << c.amplifier;
  }
  sim.clear_records();
  micro->m_ampRestoreCache = -1;
  sim.set_i2c_nak(camera, 0, 0x40, 1);
  EXPECT_NE(micro->setCCDAmpRestore(*acq), 20002u);
  EXPECT_EQ(micro->setCCDAmpRestore(*acq), 20002u);
  EXPECT_EQ(Writes(0x40).size(), 2u);
  // Carrow LR in high capacity from structure version 42.
  UseProduct(26);
  acq->mEPROMVersion = 42;
  acq->mHighCapacity = 1;
  micro->setCCDAmpRestore(*acq);
  EXPECT_EQ(sim.get_dac_code(camera, 0x40, 0x30), 0x666);
  // Pellan CCD: its own DAC and command, the same cache.
  UseProduct(21);
  micro->m_ampRestoreCache = -1;
  EXPECT_EQ(micro->setPellanCCDAmpRestore(*acq), 20002u);
  EXPECT_EQ(Writes(0x41).back(), (Bytes{0x31, 0x05, 0x55}));
}

TEST_F(GainTest, FalcorUltraRestoreInterpolatesPerChannelAndCapsTheValue) {
  UseProduct(18);
  acq->mNumAmplifiers = 2;
  acq->mGainDAC = 12;
  acq->mEMGainMode = 1;
  ADChannel& channel = acq->mADChannels[0];
  channel.mNormal[0][0] = 1000;
  channel.mMin[0][0] = 1500;
  channel.mMax[0][0] = 5000;
  channel.mRange[0][0] = 4095;
  channel.mNormalADC2[0][0] = 900;
  channel.mMinADC2[0][0] = 1400;
  channel.mMaxADC2[0][0] = 2000;
  channel.mReservedADC2[0][0] = 4095;
  acq->Gain = 1;
  EXPECT_EQ(micro->setFalcorUltraAmpRestore(*acq), 20002u);
  EXPECT_EQ(sim.get_dac_code(camera, 0x0C, 0x04), 1500);
  EXPECT_EQ(sim.get_dac_code(camera, 0x0C, 0x08), 1400);
  acq->Gain = 4095;
  micro->setFalcorUltraAmpRestore(*acq);
  EXPECT_EQ(sim.get_dac_code(camera, 0x0C, 0x04), 4095);
  EXPECT_NEAR(sim.get_dac_code(camera, 0x0C, 0x08), 2000, 1);
  // Unchanged values are not written again.
  sim.clear_records();
  micro->setFalcorUltraAmpRestore(*acq);
  EXPECT_TRUE(Writes(0x0C).empty());
  // Fewer than two steps give no line: the channel keeps its value.
  channel.mRange[0][0] = 1;
  acq->Gain = 2000;
  micro->setFalcorUltraAmpRestore(*acq);
  EXPECT_EQ(sim.get_dac_code(camera, 0x0C, 0x04), 4095);
  int value = 77;
  micro->calcAmpRestoreValue(*acq, 1000, 5000, 1500, 1, value);
  EXPECT_EQ(value, 77);
  // Register 0 restores the normal value.
  acq->Gain = 0;
  micro->setFalcorUltraAmpRestore(*acq);
  EXPECT_EQ(sim.get_dac_code(camera, 0x0C, 0x04), 1000);
}

TEST_F(GainTest, EMGainWriteRunsTheRestoreOfItsFamilyFirst) {
  micro->m_falcorGeneration = 1;
  Compensation(*acq, 1500, 1200, 2000, 4095);
  acq->Gain = 0;
  EXPECT_EQ(micro->SetEMCCDGain(*acq), 20002u);
  const std::vector<usbsim_record> records = Records(USBSIM_OP_CONTROL);
  std::vector<int> devices;
  for (const usbsim_record& r : records)
    if (r.request == 0xB1 && (r.request_type & 0x80) == 0) devices.push_back(r.index);
  EXPECT_EQ(devices, (std::vector<int>{0x0D, 0x0D, 0x0C}));
  // Gated USB heads skip the compensation.
  sim.clear_records();
  micro->m_usbGatingPresent = true;
  micro->SetEMCCDGain(*acq);
  EXPECT_TRUE(Writes(0x0D).empty());
}

}  // namespace
