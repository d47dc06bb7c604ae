// Analogue head settings and the pure parts of the readout-port and speed
// lookups, against a controller that records its I2C transfers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AcqData.h"
#include "SlotWithSpeeds.h"
#include "CCDVoltageAdjust.h"
#include "DudColumnCorrector.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "RecordingHead.h"

namespace {

using Log = std::vector<std::string>;

class AnalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { KelvoUtility::SetTimeScale(0.001); }
  void TearDown() override {
    KelvoUtility::SetTimeScale(1.0);
    delete acq.mCCDVoltageAdjust;
    acq.mCCDVoltageAdjust = nullptr;
  }
  // Readout speed index 0 on AD channel 0 with the given channel text.
  void SelectChannel(const char* text, float speed, int channel = 0) {
    std::strcpy(acq.mADChannels[channel].mSpeedPrefix, text);
    acq.readout_index = 0;
    acq.readout_channel[0] = channel;
    acq.readout_speed[0] = speed;
    acq.number_readout_speeds = 1;
  }
  Log Take() {
    Log out;
    out.swap(head.log);
    return out;
  }

  RecordingHead head;
  AcqData acq;
};

TEST_F(AnalogueTest, JKChannelAmplitudeZeroWritesOnlyTheOffRegister) {
  SelectChannel("1J", 5.0f);
  acq.VertClockAmp = 0;
  head.setVSAmplitude(acq);
  EXPECT_EQ(Take(), (Log{"W 2C 10 00"}));

  acq.VertClockAmp = 2;
  head.setVSAmplitude(acq);
  EXPECT_EQ(Take(), (Log{"W 2C A0 96", "W 2C A1 96", "W 2C A2 96", "W 2C A3 96"}));
  acq.VertClockAmp = 5;  // (5 + 1) x 50 = 300 keeps its low byte
  head.setVSAmplitude(acq);
  EXPECT_EQ(Take().front(), "W 2C A0 2C");
}

TEST_F(AnalogueTest, AmplitudeDACCommandsOfOtherHeads) {
  head.productID = 4;
  SelectChannel("2A", 1.0f);
  const struct {
    int amplitude;
    const char* command;
  } cases[] = {{1, "B 0C 02 24 00"}, {2, "B 0C 02 27 F0"}, {3, "B 0C 02 2B F0"}, {4, "B 0C 02 2F F0"},
               {0, "B 0C 02 20 00"}, {7, "B 0C 02 20 00"}, {-1, "B 0C 02 20 00"}};
  for (const auto& c : cases) {
    acq.VertClockAmp = c.amplitude;
    head.setVSAmplitude(acq);
    EXPECT_EQ(Take(), (Log{c.command})) << c.amplitude;
  }
  acq.mMinVerticalClockVoltages = 4;
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 5);
  acq.mbNoVertClockVoltI2C = true;
  head.setVSAmplitude(acq);
  EXPECT_TRUE(Take().empty()) << "writing disabled";
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 4) << "the head's count is taken first";
  acq.mbNoVertClockVoltI2C = false;
  char model[] = "DV3150";
  acq.szHead = model;
  head.setVSAmplitude(acq);
  acq.szHead = nullptr;
  EXPECT_TRUE(Take().empty()) << "3150 heads have no amplitude DAC";
}

TEST_F(AnalogueTest, BrevanTypeVoltageBelowTheStepsIsHeldAtZero) {
  head.productID = 5;
  head.blockAnswers[0x2F] = 40;
  acq.mVerticalClockVoltageStep = 25;
  acq.VertClockAmp = 3;  // 40 - 75 would wrap as a byte
  head.setVSAmplitude(acq);
  EXPECT_EQ(Take(), (Log{"r 2F 01", "B 2F 00 00"}));
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 2) << "40 / 25 + 1";

  acq.VertClockAmp = 1;
  head.setBrevanTypeVerticalClockVoltage(acq);
  EXPECT_EQ(Take().back(), "B 2F 00 0F");
  head.blockAnswers[0x2F] = 250;
  head.GetBrevanTypeVerticalClockVoltage(acq);
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 5) << "at most the head's count";
  EXPECT_EQ(Take(), (Log{"r 2F 01"}));

  // A head without a step keeps its count instead of dividing by 0.
  acq.mVerticalClockVoltageStep = 0;
  acq.miNumberVerticalClockVoltages = 3;
  head.GetBrevanTypeVerticalClockVoltage(acq);
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 3);
}

TEST_F(AnalogueTest, HighCapacityHeadsTakeTheReferenceFromTheVoltageSet) {
  head.productID = 12;
  acq.mBrevanCapabilities.SetHeadModel("DU-762");
  acq.mEPROMVersion = 14;
  acq.mHighCapacity = 1;
  acq.mVerticalClockVoltages[20 + 11] = 100;
  acq.mVerticalClockVoltages[11] = 7;
  acq.mVerticalClockVoltageStep = 25;
  acq.VertClockAmp = 2;
  head.setBrevanTypeVerticalClockVoltage(acq);
  EXPECT_EQ(Take(), (Log{"B 2F 00 32"}));
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 5);

  // A USB Gatrix counts nothing; its negative step raises the voltage.
  head.productID = 15;
  acq.mBrevanCapabilities.SetHeadModel("");
  head.blockAnswers[0x2F] = 200;
  acq.mVerticalClockVoltageStep = -50;
  acq.miNumberVerticalClockVoltages = 3;
  head.setBrevanTypeVerticalClockVoltage(acq);
  EXPECT_EQ(Take(), (Log{"r 2F 01", "B 2F 00 FF"})) << "200 + 100 is held at 255";
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 3);
}

TEST_F(AnalogueTest, FalcorUltraVoltageSteps27FromItsReference) {
  for (int product : {18, 26}) {
    head.productID = product;
    head.registers[0x2C23] = 200;
    acq.VertClockAmp = 2;
    head.setVSAmplitude(acq);
    EXPECT_EQ(Take(), (Log{"R 2C 23", "W 2C 03 92"})) << product;
    acq.VertClockAmp = 8;
    head.setFalcorUltraVerticalClockVoltage(acq);
    EXPECT_EQ(Take().back(), "W 2C 03 00");
  }
}

TEST_F(AnalogueTest, VernierBlockOfTheSelectedSpeedAndGain) {
  // A PCI head with a j channel: 14 verniers per gain, 43 bytes an entry.
  SelectChannel("1j", 5.0f);
  acq.number_readout_speeds = 2;
  acq.readout_index = 1;
  acq.readout_channel[1] = 0;
  acq.mEPROMVersion = 10;
  acq.mExtCDSCap = 0x02;
  acq.mPreAmpGainIndex = 1;
  for (int i = 0; i < 1008; ++i) acq.mVerniers[i] = static_cast<uint8_t>(i);
  head.setVerniers(acq);
  Log log = Take();
  ASSERT_EQ(log.size(), 15u);
  EXPECT_EQ(log[0], "W 70 F8 01") << "bit 1 of the capacitor byte";
  EXPECT_EQ(log[1], "W 70 40 39") << "43 x 1 + 14 x 1 = 57";
  EXPECT_EQ(log[14], "W 70 4D 46");
  EXPECT_EQ(head.m_vernierChannel, 0);

  // The second amplifier's entries follow the first's.
  acq.mAmplifier = 1;
  acq.mPreAmpGainIndex = 0;
  head.setVerniers(acq);
  EXPECT_EQ(Take()[1], "W 70 40 81") << "43 x (1 + 2) = 129";
}

TEST_F(AnalogueTest, CarrowXLVerniersSplitAcrossTwoRegisterRanges) {
  head.productID = 22;
  head.SetUSBDevicePresent(true);
  SelectChannel("1A", 5.0f);
  for (int i = 0; i < 1008; ++i) acq.mVerniers[i] = static_cast<uint8_t>(100 + i);
  head.setVerniers(acq);
  Log log = Take();
  ASSERT_EQ(log.size(), 27u);
  EXPECT_EQ(log[20], "W 70 54 78");
  EXPECT_EQ(log[21], "W 70 E4 79");
  EXPECT_EQ(log[26], "W 70 E9 7E");
}

TEST_F(AnalogueTest, SixteenBitPciTransferTakesVernier24FromEntry38) {
  SelectChannel("2A", 1.0f);
  for (int i = 0; i < 1008; ++i) acq.mVerniers[i] = static_cast<uint8_t>(i);
  head.m_sixteenBitTransfer = 1;
  head.m_engineVersion = 99;
  head.setVerniers(acq);
  Log log = Take();
  ASSERT_EQ(log.size(), 43u);
  EXPECT_EQ(log[24], "W 70 58 26");
  head.m_engineVersion = 100;
  head.setVerniers(acq);
  EXPECT_EQ(Take()[24], "W 70 58 18");
}

TEST_F(AnalogueTest, VernierBlockPastTheTableIsNotSent) {
  SelectChannel("2A", 1.0f);
  acq.number_readout_speeds = 64;
  acq.readout_index = 30;
  acq.readout_channel[30] = 0;
  acq.mAmplifier = 1;  // entry 94 of 43 bytes lies far past the table
  head.setVerniers(acq);
  EXPECT_TRUE(Take().empty());
}

TEST_F(AnalogueTest, SpeedFiltersOfEarlyHeadsByChannelAndSpeed) {
  const struct {
    const char* channel;
    float speed;
    const char* a0;
    const char* a1;
  } cases[] = {{"2C", 3, "W 70 2B 01", "W 70 2C 00"}, {"2c", 1, "W 70 2B 01", "W 70 2C 01"},
               {"2C", 5, "W 70 2B 00", "W 70 2C 00"}, {"2D", 5, "W 70 2B 01", "W 70 2C 00"},
               {"2E", 3, "W 70 2B 00", "W 70 2C 01"}, {"2e", 1, "W 70 2B 01", "W 70 2C 01"},
               {"2D", 10, "W 70 2B 00", "W 70 2C 00"}};
  acq.mEPROMVersion = 1;
  for (const auto& c : cases) {
    SelectChannel(c.channel, c.speed);
    head.setFilters(acq);
    EXPECT_EQ(Take(), (Log{c.a0, c.a1})) << c.channel << " " << c.speed;
  }
  SelectChannel("2A", 3);
  head.setFilters(acq);
  EXPECT_TRUE(Take().empty()) << "other channels";
}

TEST_F(AnalogueTest, SpeedFiltersFromTheChannelsFilterWords) {
  acq.mEPROMVersion = 2;
  SelectChannel("2E", 3.0f);
  std::strcpy(acq.mADChannels[0].mCodeFile, "DV_2E.txt");  // speeds 10, 5, 3, 1
  acq.mADChannels[0].mFilter[2] = 2;
  acq.mADChannels[0].mFilter[6] = 1;
  head.setFilters(acq);
  EXPECT_EQ(Take(), (Log{"W 70 2B 00", "W 70 2C 01"}));
  acq.mAmplifier = 1;  // the second amplifier's words follow the list
  head.setFilters(acq);
  EXPECT_EQ(Take(), (Log{"W 70 2B 01", "W 70 2C 00"}));

  // The Brevan family's own filters (at a speed other than 1 MHz both
  // bits clear), the Mirela's from its own words, none on a USB Gatrix.
  const Log generic = {"W 70 2B 01", "W 70 2C 00"};
  for (int product : {5, 12, 22, 13, 21}) {
    head.productID = product;
    head.setFilters(acq);
    EXPECT_EQ(Take(), (Log{"W 70 2B 00", "W 70 2C 00"})) << product;
  }
  head.productID = 14;
  head.setFilters(acq);
  EXPECT_NE(Take(), generic);
  head.productID = 15;
  head.setFilters(acq);
  EXPECT_TRUE(Take().empty());
}

TEST_F(AnalogueTest, GatrixPreAmpPotIsWrittenOnlyWhenGainOrSpeedChanges) {
  head.productID = 15;
  for (int i = 0; i < 12; ++i) acq.mUSBGatrixEEPROMData.PAGAmpRst[i] = static_cast<uint8_t>(0x10 + i);
  acq.mPreAmpGainIndex = 2;
  acq.readout_index = 1;
  // The potentiometer writes among the pre-amp tuning's own.
  auto pot = [this] {
    Log out;
    for (const std::string& line : Take())
      if (line.rfind("W 2E", 0) == 0) out.push_back(line);
    return out;
  };
  head.AdjustAnaloguePreAmpGain(acq);
  EXPECT_EQ(pot(), (Log{"W 2E 03 15"}));
  head.AdjustAnaloguePreAmpGain(acq);
  EXPECT_TRUE(pot().empty());
  acq.readout_index = 3;
  head.AdjustAnaloguePreAmpGain(acq);
  EXPECT_EQ(pot(), (Log{"W 2E 03 1B"}));
  acq.readout_index = 4;  // past the twelve entries
  head.AdjustAnaloguePreAmpGain(acq);
  EXPECT_TRUE(pot().empty());
  head.productID = 17;
  acq.mPreAmpGainIndex = 0;
  head.AdjustAnaloguePreAmpGain(acq);
  EXPECT_TRUE(pot().empty());
}

TEST_F(AnalogueTest, MirelaFrontEndFromTheChannelTablesAndADCToggle) {
  head.productID = 14;
  SelectChannel("4A", 0.1f, 1);  // speeds 0.2, 0.1, 0.05, 0.025: position 1
  std::strcpy(acq.mADChannels[1].mCodeFile, "DV_4A.txt");
  acq.mPreAmpGainIndex = 1;
  acq.mADChannels[1].mVGA[1][1] = 11;
  acq.mADChannels[1].mPxGA[1][1] = 22;
  acq.mADChannels[1].mClamp[1][1] = 33;
  head.AdjustAnaloguePreAmpGain(acq);
  EXPECT_EQ(Take(), (Log{"AFE 11 22 33", "W 70 FA 03"}));
  acq.mTestPattern.TestPattern = 1;
  head.AdjustAnaloguePreAmpGain(acq);
  EXPECT_EQ(Take().back(), "W 70 FA 02");
  acq.mTestPattern.TestPattern = 0;
  acq.readout_channel[0] = 0;
  std::strcpy(acq.mADChannels[0].mCodeFile, "DV_4A.txt");
  head.AdjustAnaloguePreAmpGain(acq);
  EXPECT_EQ(Take().back(), "W 70 FA 00");
}

TEST_F(AnalogueTest, R2LevelOnlyWhereTheHeadLetsItBeTrimmed) {
  head.productID = 5;
  acq.mCCDVoltageAdjust = TCCDVoltageAdjust::CreateCCDVoltageInstance(5);
  ASSERT_NE(acq.mCCDVoltageAdjust, nullptr);
  acq.mCCDVoltageAdjust->SetVoltage(0, 0x40);
  acq.mCCDVoltageAdjust->SetVoltage(1, 0x50);
  acq.mCCDVoltageAdjust->SetVoltageAdjustStatus(1);
  acq.mBrevanCapabilities.SetHeadModel("DU-897 413");
  acq.mEPROMVersion = 22;
  EXPECT_EQ(head.ChangeEMRegR2DCVoltage(acq), 0u);
  acq.mAmplifier = 1;
  EXPECT_EQ(head.ChangeEMRegR2DCVoltage(acq), 0u);
  EXPECT_EQ(Take(), (Log{"B 2E 02 40", "B 2E 02 50"}));
  acq.mEPROMVersion = 21;
  head.ChangeEMRegR2DCVoltage(acq);
  acq.mEPROMVersion = 22;
  acq.mCCDVoltageAdjust->SetVoltageAdjustStatus(0);
  head.ChangeEMRegR2DCVoltage(acq);
  acq.mCCDVoltageAdjust->SetVoltageAdjustStatus(1);
  acq.mBrevanCapabilities.SetHeadModel("DU-888");
  head.ChangeEMRegR2DCVoltage(acq);
  EXPECT_TRUE(Take().empty());
}

TEST_F(AnalogueTest, CameraVoltagesOfTheSelectedSetInTableOrder) {
  for (int i = 0; i < 40; ++i) acq.mVerticalClockVoltages[i] = static_cast<uint8_t>(i);
  acq.mHighCapacity = 1;
  EXPECT_EQ(head.SendCameraVoltages(acq), 20002u);
  const Log expected = {"B 2C 00 14", "B 2C 01 15", "B 2C 02 16", "B 2D 00 17", "B 2D 01 18",
                        "B 2D 02 19", "B 2D 03 1A", "B 2E 00 1B", "B 2E 01 1C", "B 2E 03 1D",
                        "B 2E 02 1E", "B 2F 00 1F", "B 2F 01 20", "B 2F 02 21", "B 2F 03 22"};
  EXPECT_EQ(Take(), expected);
}

TEST_F(AnalogueTest, ICCDADCConfigurationBySpeed) {
  SelectChannel("2A", 0.11f);
  EXPECT_EQ(head.ConfigureMAX133ADC(acq), 0xFFFFFFFFu);
  EXPECT_TRUE(Take().empty());
  head.SetCameraModel("Kelvo USB ICCD");
  EXPECT_EQ(head.ConfigureMAX133ADC(acq), 0u);
  acq.readout_speed[0] = 0.5f;
  EXPECT_EQ(head.ConfigureMAX133ADC(acq), 0u);
  EXPECT_EQ(Take(), (Log{"W 70 87 D9", "W 70 87 81"}));
}

TEST_F(AnalogueTest, PortMasksOfEachPortMode) {
  const struct {
    int ports;
    TPortMode::Mode mode;
    int port;  // single: TSinglePortSelected::Port, dual: TDualPortSelected::Port
    unsigned char bottom, top;
  } cases[] = {
      {2, TPortMode::AllPorts, 0, 3, 3},        {2, TPortMode::DualPort, TDualPortSelected::Bottom, 3, 0},
      {2, TPortMode::DualPort, TDualPortSelected::Top, 0, 3},
      {2, TPortMode::SinglePort, TSinglePortSelected::BottomRight, 2, 0},
      {2, TPortMode::SinglePort, TSinglePortSelected::TopLeft, 0, 1},
      {2, TPortMode::SinglePort, TSinglePortSelected::BottomLeft, 1, 0},
      {4, TPortMode::AllPorts, 0, 0x0F, 0x0F},  {4, TPortMode::DualPort, TDualPortSelected::Top, 0, 0x09},
      {4, TPortMode::SinglePort, TSinglePortSelected::TopRight, 0, 0x08},
      {1, TPortMode::DualPort, TDualPortSelected::Bottom, 2, 0},
      {8, TPortMode::AllPorts, 0, 0xFF, 0xFF},  {8, TPortMode::DualPort, TDualPortSelected::Bottom, 0x81, 0},
      // A half without ports has no mask; more than eight count as eight.
      {0, TPortMode::AllPorts, 0, 0, 0},        {0, TPortMode::SinglePort, TSinglePortSelected::TopRight, 0, 0},
      {12, TPortMode::SinglePort, TSinglePortSelected::BottomRight, 0x80, 0},
  };
  for (const auto& c : cases) {
    acq.mPortsAvailablePerSensorHalf = static_cast<uint8_t>(c.ports);
    acq.mPortMode.Set(c.mode);
    if (c.mode == TPortMode::DualPort) acq.mDualPortSelected.Set(static_cast<TDualPortSelected::Port>(c.port));
    if (c.mode == TPortMode::SinglePort) acq.mSinglePortSelected.Set(static_cast<TSinglePortSelected::Port>(c.port));
    unsigned char bottom = 0xAA, top = 0xAA;
    head.getSensorPortsAvailable(acq, bottom, top);
    EXPECT_EQ(bottom, c.bottom) << c.ports << " ports, mode " << c.mode << " port " << c.port;
    EXPECT_EQ(top, c.top) << c.ports << " ports, mode " << c.mode << " port " << c.port;
  }
}

TEST_F(AnalogueTest, FamilyPredicatesOfTheNewestHeads) {
  for (int id = -1; id <= 30; ++id) {
    head.productID = id;
    const bool cds16 = id == 17 || id == 18 || id == 21 || id == 22 || id == 26;
    EXPECT_EQ(head.Is16BitCDS(), cds16) << id;
    EXPECT_EQ(head.IsTimingSupported(), id == 17 || id == 18 || id == 26) << id;
    EXPECT_EQ(head.IsClockConfigurationSupported(), id == 22) << id;
  }
}

TEST_F(AnalogueTest, SpeedIndexAmongTheAmplifiersSpeeds) {
  // Amplifier 1 may read up to 3 MHz.
  SlotWithSpeeds slot(head, acq, {0.05f, 1.0f, 3.0f, 5.0f}, 3.0f);
  acq.number_readout_speeds = 4;
  acq.readout_index = 2;
  acq.readout_speed[2] = 3.0f;
  int index = -1;
  EXPECT_TRUE(head.GetSpeedIndex(acq, index));
  EXPECT_EQ(index, 2);
  acq.readout_speed[2] = 3.0001f;
  index = -1;
  EXPECT_FALSE(head.GetSpeedIndex(acq, index));
  EXPECT_EQ(index, -1) << "untouched when not found";
  acq.mAmplifier = 1;
  acq.readout_speed[2] = 1.0f;
  EXPECT_TRUE(head.GetSpeedIndex(acq, index));
  EXPECT_EQ(index, 1);
  acq.readout_speed[2] = 5.0f;
  EXPECT_FALSE(head.GetSpeedIndex(acq, index)) << "not among the selected amplifier's speeds";
  acq.mAmplifier = 0;

  // An index past the speed list, or a list with 0 MHz speeds, finds nothing.
  acq.number_readout_speeds = 2;
  index = -1;
  EXPECT_FALSE(head.GetSpeedIndex(acq, index));
  acq.readout_index = -1;
  EXPECT_FALSE(head.GetSpeedIndex(acq, index));
  acq.readout_index = 0;
  acq.readout_speed[0] = 0.0f;
  EXPECT_FALSE(head.GetSpeedIndex(acq, index));
  slot.ShutDown();
  acq.readout_speed[0] = 1.0f;
  EXPECT_FALSE(head.GetSpeedIndex(acq, index)) << "the list call failing";
  EXPECT_EQ(index, -1);
}

TEST_F(AnalogueTest, TablesWithoutASpeedIndexWriteNothing) {
  SlotWithSpeeds slot(head, acq, {1.0f, 3.0f});
  head.productID = 17;
  acq.mTimingChipEnabled = acq.mR2HVEnabled = acq.mPreHClockEnabled = 1;
  acq.number_readout_speeds = 1;
  acq.readout_speed[0] = 2.0f;
  head.SetupTimingChip(acq);
  head.SetupR2HV(acq);
  head.SetupPreHClock(acq);
  EXPECT_TRUE(Take().empty()) << "not even the shorten registers";

  acq.readout_speed[0] = 3.0f;
  acq.mTimingChipEnabled = acq.mR2HVEnabled = acq.mPreHClockEnabled = 0;
  head.SetupTimingChip(acq);
  head.SetupR2HV(acq);
  head.SetupPreHClock(acq);
  EXPECT_TRUE(Take().empty()) << "no tables";
}

TEST_F(AnalogueTest, R2HVAndPreHClockOfTheSelectedSpeed) {
  SlotWithSpeeds slot(head, acq, {1.0f, 3.0f});
  head.productID = 17;  // dual pre-amp: the analogue gain index picks the set
  acq.mR2HVEnabled = acq.mPreHClockEnabled = 1;
  acq.number_readout_speeds = 1;
  acq.readout_speed[0] = 3.0f;
  acq.mAnaloguePreAmpGainIndex = 2;
  acq.mAmplifier = 1;
  const uint8_t r2hv[4] = {1, 0x20, 0x30, 0x40};
  std::memcpy(acq.mR2HVSettings[1][1][2], r2hv, 4);
  for (int i = 0; i < 12; ++i) acq.mPreHClockSettings[1][1][i] = static_cast<uint16_t>(0x1100 + i);
  head.SetupR2HV(acq);
  head.SetupPreHClock(acq);
  Log log = Take();
  ASSERT_EQ(log.size(), 16u);
  EXPECT_EQ((Log(log.begin(), log.begin() + 4)), (Log{"W 70 55 01", "W 70 56 20", "W 70 57 30", "W 70 58 40"}));
  EXPECT_EQ(log[4], "B 70 C9 00 11");
  EXPECT_EQ(log[15], "B 70 D4 0B 11");

  acq.mAnaloguePreAmpGainIndex = 3;  // no such set in the tables
  head.SetupR2HV(acq);
  EXPECT_TRUE(Take().empty());
}

TEST_F(AnalogueTest, PotsVoltagesFromStructureVersion41) {
  acq.mPotsEnabled = true;
  const uint8_t sets[2][3][3] = {{{0x2C, 1, 0x11}, {0, 2, 0x22}, {0x2D, 3, 0x33}}, {{0x2E, 0, 0x44}, {0, 0, 0}, {0, 0, 0}}};
  for (int a = 0; a < 2; ++a)
    for (int i = 0; i < 3; ++i) std::memcpy(acq.mPotsVoltages[a][i], sets[a][i], 3);
  acq.mPotsVoltages[0][15][0] = 0x2F;
  acq.mEPROMVersion = 40;
  head.SetupPotsVoltages(acq);
  EXPECT_TRUE(Take().empty());
  acq.mEPROMVersion = 41;
  head.SetupPotsVoltages(acq);
  EXPECT_EQ(Take(), (Log{"W 2C 01 11", "W 2D 03 33", "W 2F 00 00"}));
  acq.mAmplifier = 1;
  head.SetupPotsVoltages(acq);
  EXPECT_EQ(Take(), (Log{"W 2E 00 44"}));
  acq.mPotsEnabled = false;
  head.SetupPotsVoltages(acq);
  EXPECT_TRUE(Take().empty());
}

TEST_F(AnalogueTest, ClockConfigurationsAndNoiseSuppression) {
  acq.mClockConfigsEnabled = 0;
  head.WriteClockConfigsToFPGA(acq);
  EXPECT_TRUE(Take().empty());
  acq.mClockConfigsEnabled = 1;
  for (int i = 0; i < 18; ++i) acq.mClockConfigs.vertical[i] = static_cast<uint8_t>(i + 1);
  for (int i = 0; i < 10; ++i) acq.mClockConfigs.horizontal[i] = static_cast<uint8_t>(0x80 + i);
  head.WriteClockConfigsToFPGA(acq);
  EXPECT_EQ(Take(), (Log{"B 70 AA 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12",
                         "B 70 AB 80 81 82 83 84 85 86 87 88 89"}));

  head.productID = 22;
  head.SetupLowFreqNoiseSuppression(true);
  EXPECT_TRUE(Take().empty());
  head.productID = 26;
  head.SetupLowFreqNoiseSuppression(true);
  head.SetupLowFreqNoiseSuppression(false);
  EXPECT_EQ(Take(), (Log{"W 72 5D 01", "W 72 FF 0F", "W 72 5D 00", "W 72 FF 0F"}));
}

// The "Dud" lists of the detector INI.
class SensorDefectsTest : public AnalogueTest {
 protected:
  void SetUp() override {
    AnalogueTest::SetUp();
    ini = KelvoTest::UniqueDir("sensor_defects") + "/detector.ini";
    acq.no_horizontal_pixels = 100;
  }
  void TearDown() override {
    dudColumnCorrector.SetNoOfDefectEntries(0);
    dudColumnCorrector.SetDummyDefectData(false);
    AnalogueTest::TearDown();
  }
  std::vector<int> Read(const std::string& text) {
    EXPECT_TRUE(KelvoTest::WriteFile(ini, text));
    head.SetDetectorIni(ini.c_str());
    EXPECT_EQ(head.ReadSensorDefects(acq), 0u);
    EXPECT_EQ(dudColumnCorrector.GetNoOfDefectEntries(), head.GetNumberSensorDefects());
    return std::vector<int>(head.GetSensorDefects(), head.GetSensorDefects() + head.GetNumberSensorDefects());
  }
  std::string ini;
};

TEST_F(SensorDefectsTest, RangesSingleColumnsAndEntriesOutsideTheSensor) {
  const struct {
    const char* list;
    std::vector<int> columns;
  } cases[] = {
      {"40-35", {35, 36, 37, 38, 39, 40}},
      {"0-3", {}},
      {"7,7,5-8", {7, 5, 6, 8}},
      {"99-101,100,12", {100, 12}},
      {"3,,x,4", {3, 4}},
      {" 9 - 10 ", {9, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(std::string("[System]\nDud=") + c.list + "\n"), c.columns) << c.list;
}

TEST_F(SensorDefectsTest, TheHeadsSectionComesBeforeSystemAndTheTableStopsAt1024) {
  char model[] = "DV887";
  acq.szHead = model;
  EXPECT_EQ(Read("[System]\nDud=5\n[DV887]\nDud=6\n"), (std::vector<int>{6}));
  EXPECT_EQ(Read("[System]\nDud=5\n[DV420]\nDud=6\n"), (std::vector<int>{5}));
  acq.szHead = nullptr;
  EXPECT_TRUE(Read("[System]\nDummyDud=1\n").empty());

  acq.no_horizontal_pixels = 4096;
  const std::vector<int> all = Read("[System]\nDud=1-2000,3000\n");
  ASSERT_EQ(all.size(), 1024u);
  EXPECT_EQ(all.back(), 1024);
}

}  // namespace
