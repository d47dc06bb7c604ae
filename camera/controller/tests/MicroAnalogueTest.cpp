// Analogue head settings and the pure parts of the readout-port and speed
// lookups, on the slot's controller over a simulated PCI card or USB camera.
// The transfers are read from the controller's own I2C log, which tells
// register writes from block writes as the wire of a USB camera cannot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AcqData.h"
#include "EngineRequests.h"
#include "SlotWithSpeeds.h"
#include "CCDVoltageAdjust.h"
#include "ControllerFixture.h"
#include "ControllerI2CLog.h"
#include "DudColumnCorrector.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"

namespace {

using Log = std::vector<std::string>;

// The Mirela front end's register writes (block writes of its serial
// register, "B 70 D2 hh ll") as "AFE register value"; the word sent is
// value << 5 | register << 1 with its bits in reverse order. Other lines are
// kept as they are.
Log FrontEnd(const Log& log) {
  // Undoes the bit order of the wire so tests can compare plain numbers. "B 70 D2 45 90" gives
  // 0x4590, reversed 0x09A2: bits 1 to 3 hold register 1 and the bits from 5 up hold 77, hence
  // "AFE 1 77".
  Log out;
  for (const std::string& line : log) {
    unsigned high = 0, low = 0;
    // A line counts as a front-end write only if both data bytes are read; anything else falls
    // through unchanged, so the order between front-end writes and other transfers survives in the
    // result.
    if (std::sscanf(line.c_str(), "B 70 D2 %2X %2X", &high, &low) != 2) {
      out.push_back(line);
      continue;
    }
    const unsigned sent = high << 8 | low;
    unsigned word = 0;
    for (int bit = 0; bit < 16; ++bit) word |= ((sent >> bit) & 1u) << (15 - bit);
    out.push_back("AFE " + std::to_string((word >> 1) & 7) + " " + std::to_string(word >> 5));
  }
  return out;
}

// Fixture that drives one controller on slot 0 and judges it by its logged transfers. A test picks
// the head with Pci() or Usb(), fills acq, calls a setter and compares Take() with the expected
// lines. The acq structure is not reset when the head changes, so settings made earlier in a test
// still apply to the next controller.
class AnalogueTest : public ControllerFolderTest {
 protected:
  AnalogueTest() : ControllerFolderTest("analogue") {}
  // The INI with the logging switches and the time scale must be in place before Pci() builds the
  // first controller. Every test therefore starts on the PCI card unless it calls Usb() itself.
  void SetUp() override {
    ControllerFolderTest::SetUp();
    WriteIni("LogI2C=1\nHexI2C=1\n");
    i2cLog.Open(dir + "/I2CLog0.txt");
    KelvoUtility::SetTimeScale(0.001);
    Pci();
  }
  void TearDown() override {
    // The controller goes first, while the simulated hardware and the log are still there. The
    // time scale is process-wide state and is put back for tests that follow.
    micro.reset();
    KelvoUtility::SetTimeScale(1.0);
    // The fixture owns this object once a test has created it. Deleting null is harmless, so tests
    // that never make one need nothing special.
    delete acq.mCCDVoltageAdjust;
    acq.mCCDVoltageAdjust = nullptr;
    ControllerFolderTest::TearDown();
  }
  // The controller of slot 0 over the simulated PCI card (a head without a
  // USB camera's product).
  void Pci() {
    // The old controller is destroyed before the next one is built, so two never share slot 0. The
    // card itself is started once and reused.
    micro.reset();
    if (card == nullptr) card = &StartPciCard(world);
    micro = OpenPciController(ini);
    Ready();
  }
  // The controller of slot 0 over a simulated USB camera of the product.
  void Usb(unsigned product) {
    micro.reset();
    // One simulated device serves the whole test: the first call plugs it in, later calls only
    // change its product id. A camera value of 0 means that none has been added yet.
    if (camera == 0) camera = sim.add_device(1, kVendor, product, 0x0100);
    else sim.set_identity(camera, kVendor, product, 0x0100);
    micro = std::make_unique<ControllerUnderTest>(ini, 0);
    Ready();
  }
  // Common end of Pci() and Usb(). It drops whatever the start-up logged, so the first Take() of a
  // test holds only the transfers of the calls under test. The assertion leaves this function
  // only; the calling test would run on.
  void Ready() {
    ASSERT_NE(micro, nullptr);
    micro->m_falcorGeneration = 1;
    Take();
  }
  // The register a pot answers its reads from once the controller selected
  // it for reading.
  static constexpr unsigned kPotReadBack = 0x20;
  // A byte of a register of the USB camera's head.
  void SetRegister(unsigned device, unsigned reg, unsigned char value) {
    // Needs an earlier Usb() call, since the value goes to the device that call added.
    sim.set_i2c_register(camera, 0, device, reg, &value, 1);
  }
  // Readout speed index 0 on AD channel 0 with the given channel text.
  void SelectChannel(const char* text, float speed, int channel = 0) {
    // Builds a speed list of one entry and resets the readout index to 0. Tests that need a longer
    // list or another index must change them after this call. The text has to fit the prefix
    // array, as strcpy does not check.
    std::strcpy(acq.mADChannels[channel].mSpeedPrefix, text);
    acq.readout_index = 0;
    acq.readout_channel[0] = channel;
    acq.readout_speed[0] = speed;
    acq.number_readout_speeds = 1;
  }
  // The transfers the controller logged since the last call.
  Log Take() { return i2cLog.Take(); }

  // Declared before the controller, so it is destroyed after it; members go in reverse order of
  // declaration.
  pcisim::SimPciWorld world;
  pcisim::SimCard* card = nullptr;
  int camera = 0;
  std::unique_ptr<ControllerUnderTest> micro;
  ControllerI2CLog i2cLog;
  AcqData acq;
};

// On a J channel the amplitude sets four registers, A0 to A3, to the same value, (amplitude + 1) x
// 50. Amplitude 2 gives 150, which is 0x96. Amplitude 0 does not use the formula, which would give
// 50, but writes register 10 instead.
TEST_F(AnalogueTest, JKChannelAmplitudeZeroWritesOnlyTheOffRegister) {
  SelectChannel("1J", 5.0f);
  acq.VertClockAmp = 0;
  micro->setVSAmplitude(acq);
  EXPECT_EQ(Take(), (Log{"W 2C 10 00"}));

  acq.VertClockAmp = 2;
  micro->setVSAmplitude(acq);
  EXPECT_EQ(Take(), (Log{"W 2C A0 96", "W 2C A1 96", "W 2C A2 96", "W 2C A3 96"}));
  acq.VertClockAmp = 5;  // (5 + 1) x 50 = 300 keeps its low byte
  micro->setVSAmplitude(acq);
  EXPECT_EQ(Take().front(), "W 2C A0 2C");
}

// Amplitudes 1 to 4 each have a command of their own. Values outside that range, below as well as
// above, send the same command as amplitude 0.
TEST_F(AnalogueTest, AmplitudeDACCommandsOfOtherHeads) {
  Usb(4);
  SelectChannel("2A", 1.0f);
  const struct {
    int amplitude;
    const char* command;
  } cases[] = {{1, "B 0C 02 24 00"}, {2, "B 0C 02 27 F0"}, {3, "B 0C 02 2B F0"}, {4, "B 0C 02 2F F0"},
               {0, "B 0C 02 20 00"}, {7, "B 0C 02 20 00"}, {-1, "B 0C 02 20 00"}};
  for (const auto& c : cases) {
    acq.VertClockAmp = c.amplitude;
    micro->setVSAmplitude(acq);
    EXPECT_EQ(Take(), (Log{c.command})) << c.amplitude;
  }
  // Changing the minimum does nothing by itself: the count is still 5 here and becomes 4 only in
  // the next setVSAmplitude call, even though that call sends nothing.
  acq.mMinVerticalClockVoltages = 4;
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 5);
  acq.mbNoVertClockVoltI2C = true;
  micro->setVSAmplitude(acq);
  EXPECT_TRUE(Take().empty()) << "writing disabled";
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 4) << "the head's count is taken first";
  acq.mbNoVertClockVoltI2C = false;
  char model[] = "DV3150";
  acq.szHead = model;
  micro->setVSAmplitude(acq);
  // The pointer refers to a local array, while acq lives on into TearDown, so it is cleared before
  // the array goes out of scope.
  acq.szHead = nullptr;
  EXPECT_TRUE(Take().empty()) << "3150 heads have no amplitude DAC";
}

// The reference is read back from the pot, then amplitude x step is subtracted. With 40 and step
// 25, amplitude 1 writes 15 (0x0F), while amplitude 3 would need -35 and writes 0. The number of
// voltages is how many steps fit into the reference, plus one for amplitude 0.
TEST_F(AnalogueTest, BrevanTypeVoltageBelowTheStepsIsHeldAtZero) {
  Usb(5);
  SetRegister(0x2F, kPotReadBack, 40);
  acq.mVerticalClockVoltageStep = 25;
  acq.VertClockAmp = 3;  // 40 - 75 would wrap as a byte
  micro->setVSAmplitude(acq);
  EXPECT_EQ(Take(), (Log{"r 2F 01", "B 2F 00 00"}));
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 2) << "40 / 25 + 1";

  acq.VertClockAmp = 1;
  SetRegister(0x2F, kPotReadBack, 40);
  micro->setBrevanTypeVerticalClockVoltage(acq);
  EXPECT_EQ(Take().back(), "B 2F 00 0F");
  // 250 / 25 + 1 would be 11 voltages, which is cut to 5. The log that follows shows that the Get
  // call reads the pot but writes nothing to it.
  SetRegister(0x2F, kPotReadBack, 250);
  micro->GetBrevanTypeVerticalClockVoltage(acq);
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 5) << "at most the head's count";
  EXPECT_EQ(Take(), (Log{"r 2F 01"}));

  // A head without a step keeps its count instead of dividing by 0.
  acq.mVerticalClockVoltageStep = 0;
  acq.miNumberVerticalClockVoltages = 3;
  micro->GetBrevanTypeVerticalClockVoltage(acq);
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 3);
}

// For this head the reference comes from the stored voltages, so no pot read is logged. High
// capacity selects the second set of 20, whose entry 11 is 100, and 100 - 2 x 25 = 50 (0x32). The
// 7 in the first set is there to expose a wrong choice of set: it would end at 0.
TEST_F(AnalogueTest, HighCapacityHeadsTakeTheReferenceFromTheVoltageSet) {
  Usb(12);
  acq.mBrevanCapabilities.SetHeadModel("DU-762");
  acq.mEPROMVersion = 14;
  acq.mHighCapacity = 1;
  acq.mVerticalClockVoltages[20 + 11] = 100;
  acq.mVerticalClockVoltages[11] = 7;
  acq.mVerticalClockVoltageStep = 25;
  acq.VertClockAmp = 2;
  micro->setBrevanTypeVerticalClockVoltage(acq);
  EXPECT_EQ(Take(), (Log{"B 2F 00 32"}));
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 5);

  // A USB Gatrix counts nothing; its negative step raises the voltage.
  Usb(15);
  // The amplitude of 2 is still set from the first half, while the head model is cleared. The
  // reference now comes from the pot, and subtracting 2 x -50 from 200 gives 300 before the limit.
  acq.mBrevanCapabilities.SetHeadModel("");
  SetRegister(0x2F, kPotReadBack, 200);
  acq.mVerticalClockVoltageStep = -50;
  acq.miNumberVerticalClockVoltages = 3;
  micro->setBrevanTypeVerticalClockVoltage(acq);
  EXPECT_EQ(Take(), (Log{"r 2F 01", "B 2F 00 FF"})) << "200 + 100 is held at 255";
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 3);
}

// The reference is read from register 23 and the result written to register 03. Amplitude 2 gives
// 200 - 54 = 146 (0x92); amplitude 8 would subtract 216, more than the reference, and is held at
// 0.
TEST_F(AnalogueTest, FalcorUltraVoltageSteps27FromItsReference) {
  for (int product : {18, 26}) {
    Usb(product);
    SetRegister(0x2C, 0x23, 200);
    acq.VertClockAmp = 2;
    micro->setVSAmplitude(acq);
    EXPECT_EQ(Take(), (Log{"R 2C 23", "W 2C 03 92"})) << product;
    acq.VertClockAmp = 8;
    micro->setFalcorUltraVerticalClockVoltage(acq);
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
  // Each byte holds its own index, wrapping at 256, so a value in the log shows directly which
  // table position was read.
  for (int i = 0; i < 1008; ++i) acq.mVerniers[i] = static_cast<uint8_t>(i);
  micro->setVerniers(acq);
  Log log = Take();
  // One capacitor write comes first, then 14 verniers to registers 40 to 4D. Position 57 goes to
  // register 40 and position 57 + 13 = 70 (0x46) to 4D.
  ASSERT_EQ(log.size(), 15u);
  EXPECT_EQ(log[0], "W 70 F8 01") << "bit 1 of the capacitor byte";
  EXPECT_EQ(log[1], "W 70 40 39") << "43 x 1 + 14 x 1 = 57";
  EXPECT_EQ(log[14], "W 70 4D 46");
  EXPECT_EQ(micro->m_vernierChannel, 0);

  // The second amplifier's entries follow the first's.
  acq.mAmplifier = 1;
  // The gain index returns to 0 so that only the entry moves the block. The entry is the readout
  // index plus the number of speeds for the second amplifier, here 1 + 2.
  acq.mPreAmpGainIndex = 0;
  micro->setVerniers(acq);
  EXPECT_EQ(Take()[1], "W 70 40 81") << "43 x (1 + 2) = 129";
}

// No capacitor write leads here, so line i of the log is vernier i. Verniers 0 to 20 go up from
// register 40 and end at 54; 21 to 26 continue at E4 up to E9. The values start at 100, so vernier
// 20 shows as 120 (0x78).
TEST_F(AnalogueTest, CarrowXLVerniersSplitAcrossTwoRegisterRanges) {
  Usb(22);
  SelectChannel("1A", 5.0f);
  for (int i = 0; i < 1008; ++i) acq.mVerniers[i] = static_cast<uint8_t>(100 + i);
  micro->setVerniers(acq);
  Log log = Take();
  ASSERT_EQ(log.size(), 27u);
  EXPECT_EQ(log[20], "W 70 54 78");
  EXPECT_EQ(log[21], "W 70 E4 79");
  EXPECT_EQ(log[26], "W 70 E9 7E");
}

// With the 16-bit transfer on, engine version 99 sends position 38 (0x26) as vernier 24, while
// version 100 sends position 24 (0x18). The register, 40 + 24 = 58, is the same in both cases, so
// only the source of the value depends on the version.
TEST_F(AnalogueTest, SixteenBitPciTransferTakesVernier24FromEntry38) {
  SelectChannel("2A", 1.0f);
  for (int i = 0; i < 1008; ++i) acq.mVerniers[i] = static_cast<uint8_t>(i);
  micro->m_sixteenBitTransfer = 1;
  micro->m_engineVersion = 99;
  micro->setVerniers(acq);
  Log log = Take();
  ASSERT_EQ(log.size(), 43u);
  EXPECT_EQ(log[24], "W 70 58 26");
  micro->m_engineVersion = 100;
  micro->setVerniers(acq);
  EXPECT_EQ(Take()[24], "W 70 58 18");
}

// Entry 94 would start at byte 94 x 43 = 4042, while the tests fill a table of 1008. The block is
// dropped as a whole, and no capacitor write goes out either.
TEST_F(AnalogueTest, VernierBlockPastTheTableIsNotSent) {
  SelectChannel("2A", 1.0f);
  acq.number_readout_speeds = 64;
  acq.readout_index = 30;
  acq.readout_channel[30] = 0;
  acq.mAmplifier = 1;  // entry 94 of 43 bytes lies far past the table
  micro->setVerniers(acq);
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
  // At structure version 1 the two filter bits follow from the channel letter and the speed. From
  // version 2, as the next test shows, they come from words stored with the channel.
  acq.mEPROMVersion = 1;
  for (const auto& c : cases) {
    SelectChannel(c.channel, c.speed);
    micro->setFilters(acq);
    EXPECT_EQ(Take(), (Log{c.a0, c.a1})) << c.channel << " " << c.speed;
  }
  SelectChannel("2A", 3);
  micro->setFilters(acq);
  EXPECT_TRUE(Take().empty()) << "other channels";
}

// The word is found by the position of the speed in the code file's list: 3 MHz is position 2. Bit
// 0 of the word goes to register 2B and bit 1 to 2C, so word 2 gives 00 and 01. The second
// amplifier adds the four speeds of the list, 2 + 4 = 6, and finds word 1.
TEST_F(AnalogueTest, SpeedFiltersFromTheChannelsFilterWords) {
  acq.mEPROMVersion = 2;
  SelectChannel("2E", 3.0f);
  std::strcpy(acq.mADChannels[0].mCodeFile, "DV_2E.txt");  // speeds 10, 5, 3, 1
  acq.mADChannels[0].mFilter[2] = 2;
  acq.mADChannels[0].mFilter[6] = 1;
  micro->setFilters(acq);
  EXPECT_EQ(Take(), (Log{"W 70 2B 00", "W 70 2C 01"}));
  acq.mAmplifier = 1;  // the second amplifier's words follow the list
  micro->setFilters(acq);
  EXPECT_EQ(Take(), (Log{"W 70 2B 01", "W 70 2C 00"}));

  // The Brevan family's own filters (at a speed other than 1 MHz both
  // bits clear), the Mirela's from its own words, none on a USB Gatrix.
  const Log generic = {"W 70 2B 01", "W 70 2C 00"};
  // The second amplifier and its word 1 are still selected, so a head that used the channel's
  // words would send the generic pair instead of two zeros.
  for (int product : {5, 12, 22, 13, 21}) {
    Usb(product);
    micro->setFilters(acq);
    EXPECT_EQ(Take(), (Log{"W 70 2B 00", "W 70 2C 00"})) << product;
  }
  Usb(14);
  micro->setFilters(acq);
  EXPECT_NE(Take(), generic);
  Usb(15);
  micro->setFilters(acq);
  EXPECT_TRUE(Take().empty());
}

// The table holds three gains for each speed, so the entry is 3 x readout index + gain. Index 1
// with gain 2 is entry 5 (0x15), index 3 is entry 11 (0x1B), and index 4 would be entry 14, beyond
// the last. A repeated call with the same gain and speed leaves the pot alone.
TEST_F(AnalogueTest, GatrixPreAmpPotIsWrittenOnlyWhenGainOrSpeedChanges) {
  Usb(15);
  for (int i = 0; i < 12; ++i) acq.mUSBGatrixEEPROMData.PAGAmpRst[i] = static_cast<uint8_t>(0x10 + i);
  acq.mPreAmpGainIndex = 2;
  acq.readout_index = 1;
  // The potentiometer writes among the pre-amp tuning's own.
  auto pot = [this] {
    Log out;
    // Take() empties the log even when no line matches, so each call of the helper sees only the
    // transfers since the previous one.
    for (const std::string& line : Take())
      if (line.rfind("W 2E", 0) == 0) out.push_back(line);
    return out;
  };
  micro->AdjustAnaloguePreAmpGain(acq);
  EXPECT_EQ(pot(), (Log{"W 2E 03 15"}));
  micro->AdjustAnaloguePreAmpGain(acq);
  EXPECT_TRUE(pot().empty());
  acq.readout_index = 3;
  micro->AdjustAnaloguePreAmpGain(acq);
  EXPECT_EQ(pot(), (Log{"W 2E 03 1B"}));
  acq.readout_index = 4;  // past the twelve entries
  micro->AdjustAnaloguePreAmpGain(acq);
  EXPECT_TRUE(pot().empty());
  Usb(17);
  acq.mPreAmpGainIndex = 0;
  micro->AdjustAnaloguePreAmpGain(acq);
  EXPECT_TRUE(pot().empty());
}

// The slot's controller makes no front-end object yet, so the values the
// channel tables give the front end send nothing: only the ADC toggle goes.
TEST_F(AnalogueTest, MirelaFrontEndFromTheChannelTablesAndADCToggle) {
  Usb(14);
  SelectChannel("4A", 0.1f, 1);  // speeds 0.2, 0.1, 0.05, 0.025: position 1
  std::strcpy(acq.mADChannels[1].mCodeFile, "DV_4A.txt");
  acq.mPreAmpGainIndex = 1;
  // Three different values make the targets visible: the VGA value arrives in register 1, the PxGA
  // value in registers 4 to 7 and the clamp in register 2.
  acq.mADChannels[1].mVGA[1][1] = 11;
  acq.mADChannels[1].mPxGA[1][1] = 22;
  acq.mADChannels[1].mClamp[1][1] = 33;
  // The first set-up powers the front end up (configuration, its own gains
  // and clamp, second configuration), then sends the channel's values.
  micro->AdjustAnaloguePreAmpGain(acq);
  const Log sent = Take();
  ASSERT_GT(sent.size(), 1u);
  EXPECT_EQ(sent[1], "B 70 D2 45 90") << "register 1 <- 77 as a bit-reversed word";
  // The first eight writes are the power-up values and the next six are the channel's. The ADC
  // toggle goes last, after the front end has its settings.
  EXPECT_EQ(FrontEnd(sent), (Log{"AFE 0 128", "AFE 1 77", "AFE 2 255", "AFE 3 0", "AFE 4 31", "AFE 5 31",
                                 "AFE 6 31", "AFE 7 31", "AFE 1 11", "AFE 4 22", "AFE 5 22", "AFE 6 22",
                                 "AFE 7 22", "AFE 2 33", "W 70 FA 03"}));
  // The test pattern clears bit 0 of the toggle register and leaves bit 1, which is set for AD
  // channel 1. The front-end values are unchanged and are not sent again.
  acq.mTestPattern.TestPattern = 1;
  micro->AdjustAnaloguePreAmpGain(acq);
  EXPECT_EQ(Take(), (Log{"W 70 FA 02"})) << "the front end already holds the values";
  acq.mTestPattern.TestPattern = 0;
  // The channel change needs a code file for channel 0 as well, because the speed position is
  // looked up in the new channel's list. Only the last transfer is compared, as the toggle follows
  // any front-end writes.
  acq.readout_channel[0] = 0;
  std::strcpy(acq.mADChannels[0].mCodeFile, "DV_4A.txt");
  micro->AdjustAnaloguePreAmpGain(acq);
  EXPECT_EQ(Take().back(), "W 70 FA 00");
}

// The voltage is picked by amplifier and sent to register 02 of device 2E. TearDown deletes the
// object created here.
TEST_F(AnalogueTest, R2LevelOnlyWhereTheHeadLetsItBeTrimmed) {
  Usb(5);
  acq.mCCDVoltageAdjust = TCCDVoltageAdjust::CreateCCDVoltageInstance(5);
  ASSERT_NE(acq.mCCDVoltageAdjust, nullptr);
  acq.mCCDVoltageAdjust->SetVoltage(0, 0x40);
  acq.mCCDVoltageAdjust->SetVoltage(1, 0x50);
  acq.mCCDVoltageAdjust->SetVoltageAdjustStatus(1);
  acq.mBrevanCapabilities.SetHeadModel("DU-897 413");
  acq.mEPROMVersion = 22;
  EXPECT_EQ(micro->ChangeEMRegR2DCVoltage(acq), 0u);
  acq.mAmplifier = 1;
  EXPECT_EQ(micro->ChangeEMRegR2DCVoltage(acq), 0u);
  EXPECT_EQ(Take(), (Log{"B 2E 02 40", "B 2E 02 50"}));
  // Three calls each break one condition while the others hold: structure version 21, adjust
  // status 0, then another head model. The single check at the end covers all three, so a transfer
  // from any of them fails it.
  acq.mEPROMVersion = 21;
  micro->ChangeEMRegR2DCVoltage(acq);
  acq.mEPROMVersion = 22;
  acq.mCCDVoltageAdjust->SetVoltageAdjustStatus(0);
  micro->ChangeEMRegR2DCVoltage(acq);
  acq.mCCDVoltageAdjust->SetVoltageAdjustStatus(1);
  acq.mBrevanCapabilities.SetHeadModel("DU-888");
  micro->ChangeEMRegR2DCVoltage(acq);
  EXPECT_TRUE(Take().empty());
}

TEST_F(AnalogueTest, CameraVoltagesOfTheSelectedSetInTableOrder) {
  // Each entry holds its index, so the bytes in the log name the table position. High capacity
  // starts at entry 20 (0x14). The order is that of the table, which is why register 03 of device
  // 2E comes before 02, and entry 31 lands in 2F 00, the register the vertical clock amplitude
  // also writes.
  for (int i = 0; i < 40; ++i) acq.mVerticalClockVoltages[i] = static_cast<uint8_t>(i);
  acq.mHighCapacity = 1;
  EXPECT_EQ(micro->SendCameraVoltages(acq), 20002u);
  const Log expected = {"B 2C 00 14", "B 2C 01 15", "B 2C 02 16", "B 2D 00 17", "B 2D 01 18",
                        "B 2D 02 19", "B 2D 03 1A", "B 2E 00 1B", "B 2E 01 1C", "B 2E 03 1D",
                        "B 2E 02 1E", "B 2F 00 1F", "B 2F 01 20", "B 2F 02 21", "B 2F 03 22"};
  EXPECT_EQ(Take(), expected);
}

// Without an ICCD model name the call returns all ones and sends nothing, whatever the speed. With
// it, one register is written, and its value differs between 0.11 and 0.5 MHz.
TEST_F(AnalogueTest, ICCDADCConfigurationBySpeed) {
  SelectChannel("2A", 0.11f);
  EXPECT_EQ(micro->ConfigureMAX133ADC(acq), 0xFFFFFFFFu);
  EXPECT_TRUE(Take().empty());
  micro->SetCameraModel("Kelvo USB ICCD");
  EXPECT_EQ(micro->ConfigureMAX133ADC(acq), 0u);
  acq.readout_speed[0] = 0.5f;
  EXPECT_EQ(micro->ConfigureMAX133ADC(acq), 0u);
  EXPECT_EQ(Take(), (Log{"W 70 87 D9", "W 70 87 81"}));
}

// Bit 0 stands for the left port of a half and the highest port bit for the right one. With four
// ports, dual mode at the top takes both ends, 0x01 | 0x08 = 0x09, and top right alone is 0x08.
// The half that is not selected gets 0.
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
    // Only the selection that belongs to the mode is set. The other keeps its value from earlier
    // cases and must not affect the result.
    if (c.mode == TPortMode::DualPort) acq.mDualPortSelected.Set(static_cast<TDualPortSelected::Port>(c.port));
    if (c.mode == TPortMode::SinglePort) acq.mSinglePortSelected.Set(static_cast<TSinglePortSelected::Port>(c.port));
    // Starts from a pattern that no case expects, so a mask the call fails to write is noticed.
    unsigned char bottom = 0xAA, top = 0xAA;
    micro->getSensorPortsAvailable(acq, bottom, top);
    EXPECT_EQ(bottom, c.bottom) << c.ports << " ports, mode " << c.mode << " port " << c.port;
    EXPECT_EQ(top, c.top) << c.ports << " ports, mode " << c.mode << " port " << c.port;
  }
}

// Id -1 stands for the PCI card, the rest are USB product ids. The heads with timing support are a
// subset of the 16-bit CDS ones; clock configuration belongs to 22 alone, and 21 has neither.
TEST_F(AnalogueTest, FamilyPredicatesOfTheNewestHeads) {
  for (int id = -1; id <= 30; ++id) {
    if (id < 0) Pci();
    else Usb(static_cast<unsigned>(id));
    const bool cds16 = id == 17 || id == 18 || id == 21 || id == 22 || id == 26;
    EXPECT_EQ(micro->Is16BitCDS(), cds16) << id;
    EXPECT_EQ(micro->IsTimingSupported(), id == 17 || id == 18 || id == 26) << id;
    EXPECT_EQ(micro->IsClockConfigurationSupported(), id == 22) << id;
  }
}

// The lookup takes the speed at the readout index and searches for it in the selected amplifier's
// list. The match is close to exact: 3.0001 does not count as 3.0. The second amplifier's list
// ends at 3 MHz, so 5 MHz is found for the first amplifier's list only.
TEST_F(AnalogueTest, SpeedIndexAmongTheAmplifiersSpeeds) {
  // Amplifier 1 may read up to 3 MHz.
  SlotWithSpeeds slot(*micro, acq, {0.05f, 1.0f, 3.0f, 5.0f}, 3.0f);
  acq.number_readout_speeds = 4;
  acq.readout_index = 2;
  acq.readout_speed[2] = 3.0f;
  int index = -1;
  EXPECT_TRUE(micro->GetSpeedIndex(acq, index));
  EXPECT_EQ(index, 2);
  acq.readout_speed[2] = 3.0001f;
  index = -1;
  EXPECT_FALSE(micro->GetSpeedIndex(acq, index));
  EXPECT_EQ(index, -1) << "untouched when not found";
  acq.mAmplifier = 1;
  acq.readout_speed[2] = 1.0f;
  EXPECT_TRUE(micro->GetSpeedIndex(acq, index));
  EXPECT_EQ(index, 1);
  acq.readout_speed[2] = 5.0f;
  EXPECT_FALSE(micro->GetSpeedIndex(acq, index)) << "not among the selected amplifier's speeds";
  acq.mAmplifier = 0;

  // An index past the speed list, or a list with 0 MHz speeds, finds nothing.
  acq.number_readout_speeds = 2;
  index = -1;
  EXPECT_FALSE(micro->GetSpeedIndex(acq, index));
  acq.readout_index = -1;
  EXPECT_FALSE(micro->GetSpeedIndex(acq, index));
  acq.readout_index = 0;
  acq.readout_speed[0] = 0.0f;
  EXPECT_FALSE(micro->GetSpeedIndex(acq, index));
  // The speed set next is in the list and would be found, so only the failing list call can
  // explain the result.
  slot.ShutDown();
  acq.readout_speed[0] = 1.0f;
  EXPECT_FALSE(micro->GetSpeedIndex(acq, index)) << "the list call failing";
  EXPECT_EQ(index, -1);
}

TEST_F(AnalogueTest, TablesWithoutASpeedIndexWriteNothing) {
  Usb(17);
  SlotWithSpeeds slot(*micro, acq, {1.0f, 3.0f});
  acq.mTimingChipEnabled = acq.mR2HVEnabled = acq.mPreHClockEnabled = 1;
  acq.number_readout_speeds = 1;
  // 2 MHz lies in neither place of the list, so there is no row to read in any of the three tables
  // and the enabled flags make no difference.
  acq.readout_speed[0] = 2.0f;
  micro->SetupTimingChip(acq);
  micro->SetupR2HV(acq);
  micro->SetupPreHClock(acq);
  EXPECT_TRUE(Take().empty()) << "not even the shorten registers";

  // Now the speed is found, which leaves the cleared flags as the only reason for silence.
  acq.readout_speed[0] = 3.0f;
  acq.mTimingChipEnabled = acq.mR2HVEnabled = acq.mPreHClockEnabled = 0;
  micro->SetupTimingChip(acq);
  micro->SetupR2HV(acq);
  micro->SetupPreHClock(acq);
  EXPECT_TRUE(Take().empty()) << "no tables";
}

TEST_F(AnalogueTest, R2HVAndPreHClockOfTheSelectedSpeed) {
  Usb(17);
  SlotWithSpeeds slot(*micro, acq, {1.0f, 3.0f});  // dual pre-amp: the analogue gain index picks the set
  acq.mR2HVEnabled = acq.mPreHClockEnabled = 1;
  acq.number_readout_speeds = 1;
  acq.readout_speed[0] = 3.0f;
  acq.mAnaloguePreAmpGainIndex = 2;
  acq.mAmplifier = 1;
  const uint8_t r2hv[4] = {1, 0x20, 0x30, 0x40};
  std::memcpy(acq.mR2HVSettings[1][1][2], r2hv, 4);
  // The twelve words go to consecutive registers C9 to D4, low byte first: 0x1100 is logged as 00
  // 11 and the last, 0x110B, as 0B 11. With the four R2HV writes that makes 16 lines.
  for (int i = 0; i < 12; ++i) acq.mPreHClockSettings[1][1][i] = static_cast<uint16_t>(0x1100 + i);
  micro->SetupR2HV(acq);
  micro->SetupPreHClock(acq);
  Log log = Take();
  ASSERT_EQ(log.size(), 16u);
  EXPECT_EQ((Log(log.begin(), log.begin() + 4)), (Log{"W 70 55 01", "W 70 56 20", "W 70 57 30", "W 70 58 40"}));
  EXPECT_EQ(log[4], "B 70 C9 00 11");
  EXPECT_EQ(log[15], "B 70 D4 0B 11");

  acq.mAnaloguePreAmpGainIndex = 3;  // no such set in the tables
  micro->SetupR2HV(acq);
  EXPECT_TRUE(Take().empty());
}

// Each row is device, register and value, and the amplifier selects the table. A row with device 0
// is skipped even if its other bytes are set, and it does not end the table: row 2 and row 15 are
// still sent.
TEST_F(AnalogueTest, PotsVoltagesFromStructureVersion41) {
  acq.mPotsEnabled = true;
  const uint8_t sets[2][3][3] = {{{0x2C, 1, 0x11}, {0, 2, 0x22}, {0x2D, 3, 0x33}}, {{0x2E, 0, 0x44}, {0, 0, 0}, {0, 0, 0}}};
  for (int a = 0; a < 2; ++a)
    for (int i = 0; i < 3; ++i) std::memcpy(acq.mPotsVoltages[a][i], sets[a][i], 3);
  acq.mPotsVoltages[0][15][0] = 0x2F;
  acq.mEPROMVersion = 40;
  micro->SetupPotsVoltages(acq);
  EXPECT_TRUE(Take().empty());
  acq.mEPROMVersion = 41;
  micro->SetupPotsVoltages(acq);
  EXPECT_EQ(Take(), (Log{"W 2C 01 11", "W 2D 03 33", "W 2F 00 00"}));
  acq.mAmplifier = 1;
  micro->SetupPotsVoltages(acq);
  EXPECT_EQ(Take(), (Log{"W 2E 00 44"}));
  acq.mPotsEnabled = false;
  micro->SetupPotsVoltages(acq);
  EXPECT_TRUE(Take().empty());
}

TEST_F(AnalogueTest, ClockConfigurationsAndNoiseSuppression) {
  acq.mClockConfigsEnabled = 0;
  micro->WriteClockConfigsToFPGA(acq);
  EXPECT_TRUE(Take().empty());
  acq.mClockConfigsEnabled = 1;
  // The two blocks use separate value ranges, so a byte from the wrong table would show. Each
  // table goes out as one block write, 18 bytes to AA and 10 to AB.
  for (int i = 0; i < 18; ++i) acq.mClockConfigs.vertical[i] = static_cast<uint8_t>(i + 1);
  for (int i = 0; i < 10; ++i) acq.mClockConfigs.horizontal[i] = static_cast<uint8_t>(0x80 + i);
  micro->WriteClockConfigsToFPGA(acq);
  EXPECT_EQ(Take(), (Log{"B 70 AA 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12",
                         "B 70 AB 80 81 82 83 84 85 86 87 88 89"}));

  Usb(22);
  micro->SetupLowFreqNoiseSuppression(true);
  EXPECT_TRUE(Take().empty());
  Usb(26);
  micro->SetupLowFreqNoiseSuppression(true);
  micro->SetupLowFreqNoiseSuppression(false);
  // Switching on and off differ only in the value for register 5D; the write to register FF
  // follows both times.
  EXPECT_EQ(Take(), (Log{"W 72 5D 01", "W 72 FF 0F", "W 72 5D 00", "W 72 FF 0F"}));
}

// The "Dud" lists of the detector INI.
class SensorDefectsTest : public AnalogueTest {
 protected:
  void SetUp() override {
    AnalogueTest::SetUp();
    acq.no_horizontal_pixels = 100;
  }
  void TearDown() override {
    // The corrector is shared by the whole program and would carry these columns into later tests.
    dudColumnCorrector.SetNoOfDefectEntries(0);
    dudColumnCorrector.SetDummyDefectData(false);
    AnalogueTest::TearDown();
  }
  // Replaces the INI text, reads the list again and checks that the corrector was given the same
  // number of columns as the controller holds. The columns are returned as a copy, so a later read
  // does not change them.
  std::vector<int> Read(const std::string& text) {
    EXPECT_TRUE(KelvoTest::WriteFile(ini, text));
    EXPECT_EQ(micro->ReadSensorDefects(acq), 0u);
    EXPECT_EQ(dudColumnCorrector.GetNoOfDefectEntries(), micro->GetNumberSensorDefects());
    return std::vector<int>(micro->GetSensorDefects(), micro->GetSensorDefects() + micro->GetNumberSensorDefects());
  }
};

// Columns count from 1 to 100 here. A range that leaves the sensor at either end is dropped whole,
// so 99-101 does not even yield 99. Reversed ranges are turned round, repeated columns keep their
// first place, and empty or non-numeric entries are passed over.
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
  // The section of a different head is ignored, so the list falls back to the System section.
  EXPECT_EQ(Read("[System]\nDud=5\n[DV420]\nDud=6\n"), (std::vector<int>{5}));
  acq.szHead = nullptr;
  EXPECT_TRUE(Read("[System]\nDummyDud=1\n").empty());

  // The sensor is widened so that 1-2000 lies inside it. Unlike a range that leaves the sensor,
  // one that overfills the table is cut: columns 1 to 1024 stay, and 3000 finds no room.
  acq.no_horizontal_pixels = 4096;
  const std::vector<int> all = Read("[System]\nDud=1-2000,3000\n");
  ASSERT_EQ(all.size(), 1024u);
  EXPECT_EQ(all.back(), 1024);
}

}  // namespace
