#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AcqData.h"
#include "DigitalPreAmp.h"
#include "DualPreAmp.h"
#include "Micro.h"
#include "SimulatedCameras.h"
#include "SlotControllerForTest.h"

namespace {

// Products whose controllers offer the digital pre-amp gains: sorted by
// gain, and in table order.
constexpr int kCarrowLR = 26;
constexpr int kMirela = 14;

// Hands a controller its CDS sample and divider tables as the head EEPROM's
// conversion does (entries past those given are 0).
void SetTables(Micro& micro, std::vector<unsigned short> samples, std::vector<unsigned short> dividers) {
  samples.resize(64);
  dividers.resize(64);
  micro.SetCDSControl(0, samples.data(), dividers.data(), nullptr, nullptr, nullptr, nullptr);
}

// Injects what no simulated camera can make a controller answer: its CDS
// and divider counts and its digital pre-amp object are fixed by the
// product in the controller's own code, so tables it cannot use and a
// missing digital object come only from this stand-in.
class UnusableGainTables final : public Micro {
 public:
  int numberCDS = 4;
  int numberDividers = 16;
  bool withoutDigital = false;
  void GetNumberCDSSamples(int* n) override { *n = numberCDS; }
  void GetNumberPAGDividers(int* n) override { *n = numberDividers; }
  TDigitalPreAmp* GetDigitalPreAmp() override { return withoutDigital ? nullptr : Micro::GetDigitalPreAmp(); }
  void InitializeAFE() override {}
  void PrepareAFE(unsigned short, unsigned short, unsigned short) override {}
  unsigned int SetCustomModeShutter(bool) override { return STATUS_SUCCESS; }
  void PrepareFalcor(AcqData&) override {}
};

TEST(AFraction, ComparesByValue) {
  EXPECT_TRUE(TAFraction(1, 2) == TAFraction(2, 4));
  EXPECT_TRUE(TAFraction(1, 2) < TAFraction(2, 3));
  EXPECT_TRUE(TAFraction(3, 2) > TAFraction(1, 1));
  EXPECT_TRUE(TAFraction(3, 2) != TAFraction(1, 1));
  EXPECT_FLOAT_EQ(TAFraction().GetFraction(), 1.0f);
  EXPECT_FLOAT_EQ(TAFraction(65535, 65535).GetFraction(), 1.0f);
  EXPECT_TRUE(TAFraction(65535, 65534) > TAFraction(65534, 65535));
}

// The real controller of a simulated camera that sorts its gains.
class DigitalPreAmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(camera.Ready());
    micro = simcam::NewSlotController(0);
    pag = std::make_unique<TDigitalPreAmp>(micro.get());
    // Four CDS settings of four dividers each: speed 0 offers dividers
    // {2, 4} with 4 CDS samples.
    SetTables(*micro, {4, 4}, {2, 4, 0, 0, 8, 0, 0, 0});
  }
  simcam::TSimulatedUsbCamera camera{kCarrowLR};
  simcam::TSlotController micro;
  std::unique_ptr<TDigitalPreAmp> pag;
};

TEST_F(DigitalPreAmpTest, SortedDistinctGains) {
  ASSERT_EQ(pag->GetNumberPreAmpGains(), 3);
  EXPECT_FLOAT_EQ(pag->GetPreAmpGain(0), 0.5f);
  EXPECT_FLOAT_EQ(pag->GetPreAmpGain(1), 1.0f);
  EXPECT_FLOAT_EQ(pag->GetPreAmpGain(2), 2.0f);
  EXPECT_FLOAT_EQ(pag->GetPreAmpGain(3), 0.0f);
  EXPECT_FLOAT_EQ(pag->GetPreAmpGain(-1), 0.0f);
}

TEST_F(DigitalPreAmpTest, MirelaKeepsTableOrder) {
  simcam::TSimulatedUsbCamera mirelaCamera(kMirela);
  ASSERT_TRUE(mirelaCamera.Ready());
  simcam::TSlotController mirela = simcam::NewSlotController(1);
  ASSERT_TRUE(mirela->IsMirelaPresent());
  SetTables(*mirela, {4}, {2, 4, 0, 0});
  TDigitalPreAmp mirelaPag(mirela.get());
  ASSERT_EQ(mirelaPag.GetNumberPreAmpGains(), 2);
  EXPECT_FLOAT_EQ(mirelaPag.GetPreAmpGain(0), 2.0f);
  EXPECT_FLOAT_EQ(mirelaPag.GetPreAmpGain(1), 1.0f);
}

TEST_F(DigitalPreAmpTest, EqualFractionsAppearOnce) {
  // 2/4 and 2/2; then a second group giving 1/2 again through 4/8.
  SetTables(*micro, {2, 4}, {4, 2, 0, 0, 8, 0, 0, 0});
  ASSERT_EQ(pag->GetNumberPreAmpGains(), 2);
  EXPECT_FLOAT_EQ(pag->GetPreAmpGain(0), 0.5f);
  EXPECT_FLOAT_EQ(pag->GetPreAmpGain(1), 1.0f);
  EXPECT_TRUE(pag->IsPreAmpGainAvailable(0, 1, 0)) << "4/8 is the same gain as 2/4";
  EXPECT_FALSE(pag->IsPreAmpGainAvailable(0, 1, 1));
}

TEST_F(DigitalPreAmpTest, AvailabilityMinimumAndHardwareIndex) {
  EXPECT_TRUE(pag->IsPreAmpGainAvailable(0, 0, 1));
  EXPECT_TRUE(pag->IsPreAmpGainAvailable(0, 0, 2));
  EXPECT_FALSE(pag->IsPreAmpGainAvailable(0, 0, 0));
  EXPECT_TRUE(pag->IsPreAmpGainAvailable(0, 1, 0));
  EXPECT_FALSE(pag->IsPreAmpGainAvailable(0, 0, 3));
  EXPECT_FLOAT_EQ(pag->GetMinPreAmpGain(0), 1.0f);
  EXPECT_FLOAT_EQ(pag->GetMinPreAmpGain(1), 0.5f);
  EXPECT_FLOAT_EQ(pag->GetMinPreAmpGain(5), 999.0f);
  EXPECT_EQ(pag->ConvertIndex(0, 0, 2), 0);  // gain 2 is divider 2 at position 0
  EXPECT_EQ(pag->ConvertIndex(0, 0, 1), 1);
  EXPECT_EQ(pag->ConvertIndex(0, 1, 0), 4);
  EXPECT_EQ(pag->ConvertIndex(0, 1, 2), 3) << "not offered: speed x 4 - 1";
}

TEST_F(DigitalPreAmpTest, UnusableTablesGiveNoGains) {
  UnusableGainTables tables;
  TDigitalPreAmp unusable(&tables);
  tables.numberCDS = 0;
  EXPECT_EQ(unusable.GetNumberPreAmpGains(), 0);
  tables.numberCDS = 2;
  tables.numberDividers = -5;
  EXPECT_EQ(unusable.GetNumberPreAmpGains(), 0);
}

// The real controller of a simulated camera with the digital pre-amp.
class DualPreAmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(camera.Ready());
    micro = simcam::NewSlotController(0);
    ASSERT_TRUE(micro->IsDigitalPreAmpPresent(0));
    ASSERT_NE(micro->GetDigitalPreAmp(), nullptr);
    SetTables(*micro, {4, 4}, {1, 2, 4, 0, 1, 2, 4, 0});
    acq.number_readout_speeds = 2;
    acq.readout_speed[0] = 1.0f;
    acq.readout_speed[1] = 5.0f;
    acq.mPatternSpeeds[3] = 5.0f;
  }
  simcam::TSimulatedUsbCamera camera{kCarrowLR};
  simcam::TSlotController micro;
  AcqData acq;
};

TEST_F(DualPreAmpTest, ThreeCandidatesFromTheOfferedGains) {
  for (int k = 0; k < 3; ++k) acq.mDualPreAmpGainCodes[0][3][k] = static_cast<uint8_t>(k + 1);
  TDualPreAmp dual(micro.get(), &acq);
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
  SetTables(*micro, {4, 4}, {4, 0, 0, 0, 4, 0, 0, 0});
  TDualPreAmp dual(micro.get(), &acq);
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
  UnusableGainTables withoutDigital;
  withoutDigital.withoutDigital = true;
  TDualPreAmp dual(&withoutDigital, &acq);
  EXPECT_FALSE(dual.IsPreAmpGainAvailable(0, 0, 0));
  EXPECT_EQ(dual.GetNumberOfEntries(), 0);
}

TEST_F(DualPreAmpTest, AnalogueCodeAtTheLastPosition) {
  acq.mAmplifier = 1;
  acq.mPatternHRSpeeds[7] = 5.0f;
  acq.readout_index = 1;
  acq.mDualPreAmpGainCodes[1][7][2] = 0xFE;
  TDualPreAmp dual(micro.get(), &acq);
  EXPECT_EQ(dual.GetAnaloguePreAmpGain(2), 2);  // position 47, low two bits
  EXPECT_EQ(dual.GetAnaloguePreAmpGain(3), 0);  // position 48
  acq.mAmplifier = 0;
  acq.mDualPreAmpGainCodes[0][3][0] = 3;
  EXPECT_EQ(dual.GetAnaloguePreAmpGain(0), 3) << "EM list, group 3";
}
}  // namespace
