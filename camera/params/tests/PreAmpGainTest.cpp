#include <gtest/gtest.h>

#include "AcqData.h"
#include "DigitalPreAmp.h"
#include "DualPreAmp.h"
#include "FakeController.h"

namespace {

TEST(AFraction, ComparesByValue) {
  EXPECT_TRUE(TAFraction(1, 2) == TAFraction(2, 4));
  EXPECT_TRUE(TAFraction(1, 2) < TAFraction(2, 3));
  EXPECT_TRUE(TAFraction(3, 2) > TAFraction(1, 1));
  EXPECT_TRUE(TAFraction(3, 2) != TAFraction(1, 1));
  EXPECT_FLOAT_EQ(TAFraction().GetFraction(), 1.0f);
  EXPECT_FLOAT_EQ(TAFraction(65535, 65535).GetFraction(), 1.0f);
  EXPECT_TRUE(TAFraction(65535, 65534) > TAFraction(65534, 65535));
}

class DigitalPreAmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Speed 0 offers dividers {2, 4} with 4 CDS samples.
    micro.dividers = {2, 4, 0, 0, 8, 0, 0, 0};
    micro.cdsSamples = {4, 4};
    micro.numberDividers = 8;
    micro.numberCDS = 2;
  }
  FakeController micro;
  TDigitalPreAmp pag{&micro};
};

TEST_F(DigitalPreAmpTest, SortedDistinctGains) {
  ASSERT_EQ(pag.GetNumberPreAmpGains(), 3);
  EXPECT_FLOAT_EQ(pag.GetPreAmpGain(0), 0.5f);
  EXPECT_FLOAT_EQ(pag.GetPreAmpGain(1), 1.0f);
  EXPECT_FLOAT_EQ(pag.GetPreAmpGain(2), 2.0f);
  EXPECT_FLOAT_EQ(pag.GetPreAmpGain(3), 0.0f);
  EXPECT_FLOAT_EQ(pag.GetPreAmpGain(-1), 0.0f);
}

TEST_F(DigitalPreAmpTest, MirelaKeepsTableOrder) {
  micro.mirela = true;
  micro.dividers = {2, 4, 0, 0};
  micro.cdsSamples = {4};
  micro.numberDividers = 4;
  micro.numberCDS = 1;
  ASSERT_EQ(pag.GetNumberPreAmpGains(), 2);
  EXPECT_FLOAT_EQ(pag.GetPreAmpGain(0), 2.0f);
  EXPECT_FLOAT_EQ(pag.GetPreAmpGain(1), 1.0f);
}

TEST_F(DigitalPreAmpTest, EqualFractionsAppearOnce) {
  // 2/4 and 2/2; then a second group giving 1/2 again through 4/8.
  micro.dividers = {4, 2, 0, 0, 8, 0, 0, 0};
  micro.cdsSamples = {2, 4};
  micro.numberDividers = 8;
  micro.numberCDS = 2;
  ASSERT_EQ(pag.GetNumberPreAmpGains(), 2);
  EXPECT_FLOAT_EQ(pag.GetPreAmpGain(0), 0.5f);
  EXPECT_FLOAT_EQ(pag.GetPreAmpGain(1), 1.0f);
  EXPECT_TRUE(pag.IsPreAmpGainAvailable(0, 1, 0)) << "4/8 is the same gain as 2/4";
  EXPECT_FALSE(pag.IsPreAmpGainAvailable(0, 1, 1));
}

TEST_F(DigitalPreAmpTest, AvailabilityMinimumAndHardwareIndex) {
  EXPECT_TRUE(pag.IsPreAmpGainAvailable(0, 0, 1));
  EXPECT_TRUE(pag.IsPreAmpGainAvailable(0, 0, 2));
  EXPECT_FALSE(pag.IsPreAmpGainAvailable(0, 0, 0));
  EXPECT_TRUE(pag.IsPreAmpGainAvailable(0, 1, 0));
  EXPECT_FALSE(pag.IsPreAmpGainAvailable(0, 0, 3));
  EXPECT_FLOAT_EQ(pag.GetMinPreAmpGain(0), 1.0f);
  EXPECT_FLOAT_EQ(pag.GetMinPreAmpGain(1), 0.5f);
  EXPECT_FLOAT_EQ(pag.GetMinPreAmpGain(5), 999.0f);
  EXPECT_EQ(pag.ConvertIndex(0, 0, 2), 0);  // gain 2 is divider 2 at position 0
  EXPECT_EQ(pag.ConvertIndex(0, 0, 1), 1);
  EXPECT_EQ(pag.ConvertIndex(0, 1, 0), 4);
  EXPECT_EQ(pag.ConvertIndex(0, 1, 2), 3) << "not offered: speed x 4 - 1";
}

TEST_F(DigitalPreAmpTest, UnusableTablesGiveNoGains) {
  micro.numberCDS = 0;
  EXPECT_EQ(pag.GetNumberPreAmpGains(), 0);
  micro.numberCDS = 2;
  micro.numberDividers = -5;
  EXPECT_EQ(pag.GetNumberPreAmpGains(), 0);
}

class DualPreAmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    micro.dividers = {1, 2, 4, 0, 1, 2, 4, 0};
    micro.cdsSamples = {4, 4};
    micro.numberDividers = 8;
    micro.numberCDS = 2;
    micro.digitalPreAmp = &digital;
    micro.digitalPreAmpPresent = true;
    acq.number_readout_speeds = 2;
    acq.readout_speed[0] = 1.0f;
    acq.readout_speed[1] = 5.0f;
    acq.mPatternSpeeds[3] = 5.0f;
  }
  FakeController micro;
  TDigitalPreAmp digital{&micro};
  AcqData acq;
};

TEST_F(DualPreAmpTest, ThreeCandidatesFromTheOfferedGains) {
  for (int k = 0; k < 3; ++k) acq.mDualPreAmpGainCodes[0][3][k] = static_cast<uint8_t>(k + 1);
  TDualPreAmp dual(&micro, &acq);
  ASSERT_TRUE(dual.IsPreAmpGainAvailable(1, 2, 0));
  ASSERT_EQ(dual.GetNumberOfEntries(), 3);
  EXPECT_FLOAT_EQ(dual.GetEntry(0).gain, 1.0f);
  EXPECT_FLOAT_EQ(dual.GetEntry(2).gain, 4.0f);
  EXPECT_EQ(dual.GetEntry(1).analogueCode, 2);
  dual.SetIndex(1, 2);
  EXPECT_EQ(acq.mAnaloguePreAmpGainIndex, 2u);
  EXPECT_EQ(acq.muiDigitalPreAmpIndex, 2u);
}

TEST_F(DualPreAmpTest, EqualCandidatesCollapse) {
  micro.dividers = {4, 0, 0, 0, 4, 0, 0, 0};
  TDualPreAmp dual(&micro, &acq);
  EXPECT_TRUE(dual.IsPreAmpGainAvailable(0, 0, 0));
  EXPECT_EQ(dual.GetNumberOfEntries(), 1);
  EXPECT_FALSE(dual.IsPreAmpGainAvailable(0, 1, 0));
  EXPECT_FALSE(dual.IsPreAmpGainAvailable(0, 2, 0));
  EXPECT_FALSE(dual.IsPreAmpGainAvailable(0, -1, 0));
  acq.mAnaloguePreAmpGainIndex = 7;
  dual.SetIndex(0, 2);
  EXPECT_EQ(acq.mAnaloguePreAmpGainIndex, 0u);
  EXPECT_EQ(acq.muiDigitalPreAmpIndex, 0u);
}

TEST_F(DualPreAmpTest, WithoutDigitalObjectTheListStays) {
  micro.digitalPreAmp = nullptr;
  TDualPreAmp dual(&micro, &acq);
  EXPECT_FALSE(dual.IsPreAmpGainAvailable(0, 0, 0));
  EXPECT_EQ(dual.GetNumberOfEntries(), 0);
}

TEST_F(DualPreAmpTest, AnalogueCodeAtTheLastPosition) {
  acq.mAmplifier = 1;
  acq.mPatternHRSpeeds[7] = 5.0f;
  acq.readout_index = 1;
  acq.mDualPreAmpGainCodes[1][7][2] = 0xFE;
  TDualPreAmp dual(&micro, &acq);
  EXPECT_EQ(dual.GetAnaloguePreAmpGain(2), 2);  // position 47, low two bits
  EXPECT_EQ(dual.GetAnaloguePreAmpGain(3), 0);  // position 48
  acq.mAmplifier = 0;
  acq.mDualPreAmpGainCodes[0][3][0] = 3;
  EXPECT_EQ(dual.GetAnaloguePreAmpGain(0), 3) << "EM list, group 3";
}
}  // namespace
