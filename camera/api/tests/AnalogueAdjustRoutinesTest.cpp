// The analogue adjustment routines on simulated cameras: the table entry
// each takes, and the refusals of entries outside the declared tables.
#include <cstring>

#include "AnalogueAdjustRoutines.h"
#include "ReadoutFixture.h"

namespace {

// Holds the six level tables the reset routine chooses from and reads the camera's I2C record
// back, so a test can show what a call sent or that a refused call sent nothing.
class AnalogueAdjustTest : public ReadoutTest {
 protected:
  static constexpr unsigned kAmpRSTDevice = 0x40;
  // The length of the write record serves as a bookmark: taken before a call, it lets WritesTo
  // leave out earlier writes.
  std::size_t Now() { return I2CWrites(Camera().Records()).size(); }
  std::vector<TI2CWrite> WritesTo(unsigned device, std::size_t before) {
    std::vector<TI2CWrite> out;
    for (const TI2CWrite& w : WritesSince(Camera(), before))
      if (w.device == device) out.push_back(w);
    return out;
  }

  // Rows are gain indexes and columns speed positions. All cells start at zero, so a level taken
  // from the wrong cell shows up in the bytes sent.
  int hs16[kAmpRSTGainRows][kAmpRSTSpeedPositions] = {};
  int hc16[kAmpRSTGainRows][kAmpRSTSpeedPositions] = {};
  int hs18[kAmpRSTGainRows][kAmpRSTSpeedPositions] = {};
  int hc18[kAmpRSTGainRows][kAmpRSTSpeedPositions] = {};
  unsigned short hs20[kAmpRSTGainRows][kAmpRSTSpeedPositions] = {};
  unsigned short hc20[kAmpRSTGainRows][kAmpRSTSpeedPositions] = {};
  unsigned int AmpRST(int channel) { return ktsys_AdjustAmpRST(channel, hs16, hc16, hs18, hc18, hs20, hc20); }
};

TEST_F(AnalogueAdjustTest, AmpResetLevelComesFromTheTableOfTheBitDepthAndAmplifier) {
  EXPECT_EQ(AmpRST(2), STATUS_NOT_INITIALISED);
  AcqData& acq = Head(kCarrowXL);
  GiveChannels(acq, {{3.0f, 1.0f}});
  std::strcpy(acq.mADChannels[0].mSpeedPrefix, "2A");
  acq.mBitsPerPixel = 18;
  acq.mAmplifier = 1;
  acq.mAnaloguePreAmpGainIndex = 1;  // the gain row of a dual pre-amp head
  // With 18 bits, amplifier 1 and gain row 1, the level must come from hc18[1][0]. It goes out
  // high byte first, 0x1234 as 0x12, 0x34; the different value in hs18 would expose a mix-up of
  // the amplifiers.
  hc18[1][0] = 0x1234;
  hs18[1][0] = 0x5678;
  std::size_t before = Now();
  ASSERT_EQ(AmpRST(2), STATUS_SUCCESS);
  EXPECT_EQ(WritesTo(kAmpRSTDevice, before), (std::vector<TI2CWrite>{{kAmpRSTDevice, {0x30, 0x12, 0x34}}}));

  before = Now();
  EXPECT_EQ(AmpRST(1), STATUS_PARAM1_INVALID) << "not the selected channel's number";
  acq.mAnaloguePreAmpGainIndex = kAmpRSTGainRows;
  EXPECT_EQ(AmpRST(2), STATUS_PARAM1_INVALID) << "a gain row beyond the table";
  // Back to a valid row, so that the missing 20-bit table of amplifier 1 is the only reason left
  // for the next refusal.
  acq.mAnaloguePreAmpGainIndex = 1;
  acq.mBitsPerPixel = 20;
  EXPECT_EQ(ktsys_AdjustAmpRST(2, hs16, hc16, hs18, hc18, hs20, nullptr), STATUS_PARAM1_INVALID) << "no table";
  EXPECT_TRUE(WritesTo(kAmpRSTDevice, before).empty());
}

TEST_F(AnalogueAdjustTest, ControllerTablesAreRefusedForEntriesOutsideTheirShape) {
  unsigned short samples[kAdjustCDSSettings] = {};
  unsigned char offsets[kAdjustAnalogueOffsets] = {};
  EXPECT_EQ(ktsys_AdjustCDSSamples(samples), STATUS_NOT_INITIALISED);
  AcqData& acq = Head(kCarrowXL);
  acq.mEPROMVersion = 41;
  GiveChannels(acq, {{20.0f, 19.0f, 18.0f, 17.0f, 16.0f, 15.0f, 14.0f, 13.0f, 12.0f, 11.0f, 10.0f, 9.0f, 8.0f, 7.0f,
                      6.0f, 5.0f},
                     {4.0f, 3.0f}});
  acq.readout_index = 0;
  EXPECT_EQ(ktsys_AdjustCDSSamples(samples), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_AdjustPAGOffset(offsets), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_AdjustCDSSamples(nullptr), STATUS_PARAM1_INVALID);
  // The two lists give 16 + 2 = 18 speeds, so 16 still names a speed but lies outside what the
  // adjustment tables cover.
  acq.readout_index = 16;
  unsigned short dividers[kAdjustDividers] = {};
  short digital[kAdjustDigitalOffsets] = {};
  EXPECT_EQ(ktsys_AdjustCDSSamples(samples), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_AdjustPAGDivider(dividers), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_AdjustPAGOffset(offsets), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_AdjustBinPAGOffset(offsets), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_AdjustDigitalPAGOffset(digital), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_AdjustDigitalPAGDynamicOffset(digital, digital, digital, digital, digital), STATUS_PARAM1_INVALID);
  // Takes a plain value rather than a table, so the entry that was just refused does not matter
  // here.
  EXPECT_EQ(ktsys_AdjustLowFreqNoiseSuppression(5), STATUS_SUCCESS);
}

TEST_F(AnalogueAdjustTest, FrontEndControlChecksItsCommandFirst) {
  EXPECT_EQ(ktsys_I2CFrontEndControl(2), STATUS_PARAM1_INVALID) << "before the slot check";
  // Command 0 passes the command check, so the missing camera is what refuses it.
  EXPECT_EQ(ktsys_I2CFrontEndControl(0), STATUS_NOT_INITIALISED);
  Head();
  EXPECT_EQ(ktsys_I2CFrontEndControl(1), STATUS_UNSUPPORTED) << "not a USB intensified camera";
}

}  // namespace
