/*
 * Checks how readout speeds, in MHz, get from a code file name or a pattern file into a speed
 * table, and from the channels into one common list. ChannelSpeeds covers the first step;
 * GenerateReadoutSpeeds then merges the channels' speeds in ascending order, drops duplicates and
 * switched-off positions, and changes the channels to match. The tests of speed availability
 * therefore fill the channels, set mNumChannels and generate before they ask. These calls leave
 * results in AcqData, so each test works on its own object.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AcqData.h"
#include "KelvoTestFiles.h"

namespace {

std::vector<float> Speeds(AcqData& acq, const char* codeFile, int* bits) {
  float speeds[ADChannel::kMaxSpeeds + 4] = {};
  int count = -1;
  acq.ChannelSpeeds(const_cast<char*>(codeFile), &count, speeds, bits);
  return std::vector<float>(speeds, speeds + count);
}

// Fills a channel without a code file. The bit depth matters as much as the speeds, since it
// decides which channel keeps a shared one.
void SetChannel(AcqData& acq, int c, std::vector<float> speeds, int bits) {
  acq.mADChannels[c].SetSpeeds(static_cast<int>(speeds.size()), speeds.data());
  acq.mADChannels[c].mBits = bits;
}

}  // namespace

TEST(ReadoutSpeeds, SpeedTablesByCodeFileName) {
  // The directory and extension do not count, and _2a equals _2A. A name without a suffix gives
  // the same result as _2A, while x_7A gives no speeds but still 14 bits.
  struct Case {
    const char* file;
    std::vector<float> speeds;
    int bits;
  } cases[] = {
      {"x_2A", {5}, 14},
      {"x_2a", {5}, 14},
      {"x", {5}, 14},
      {"/dir/cam_2E.cod", {10, 5, 3, 1}, 14},
      {"x_4L", {20, 10}, 14},
      {"x_4C", {0.1f, 0.05f, 0.033f}, 16},
      {"x_4a", {0.2f, 0.1f, 0.05f, 0.025f}, 18},
      {"x_1B", {5}, 16},
      {"x_3G", {0.05f}, 16},
      {"x_7A", {}, 14},
      {"x__4x", {5, 2.5f, 1, 0.05f}, 16},
  };
  for (const Case& c : cases) {
    AcqData acq;
    int bits = 0;
    EXPECT_EQ(Speeds(acq, c.file, &bits), c.speeds) << c.file;
    EXPECT_EQ(bits, c.bits) << c.file;
  }
}

class PatternFile : public ::testing::Test {
protected:
  void SetUp() override {
    dir = KelvoTest::UniqueDir("patterns");
    std::strcpy(acq.mDetectorINI, (dir + "/detector.ini").c_str());
  }
  void Write(const std::string& name, const std::string& text) { KelvoTest::WriteFile(Path(name), text); }
  // Pattern files are named by their full path, as the configuration
  // directory and the detector INI give them.
  std::string Path(const std::string& name) const { return dir + "/" + name; }

  std::string dir;
  AcqData acq;
};

TEST_F(PatternFile, SpeedsInFileOrderWithoutConventionalEntries) {
  // Of the four opening speed tags only 10 and 5.5 survive: the -HR entry is left out for this
  // file name and 27 is over the limit. The lower-case tag counts, and the closing tag does not
  // add a second 10.
  Write("head_2Z.pat",
        "// readout patterns\n"
        "Digitization = 16\n"
        "<HS-EXP2Z10>\n"
        "data\n"
        "<\\HS-EXP2Z10>\n"
        "<HS-EXP2Z3-HR>\n"
        "<hs-exp2z5.5>\n"
        "<HS-EXP2Z27>\n"
        "<NOID10>\n"
        "12\n"
        "<NOID3-HR>\n"
        "4\n");
  int bits = 0;
  EXPECT_EQ(Speeds(acq, Path("head_2Z.pat").c_str(), &bits), (std::vector<float>{10, 5.5f}));  // 27 is above 11 MHz
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(acq.mPatternSpeeds[0], 10.0f);
  EXPECT_EQ(acq.mPatternSpeeds[1], 5.5f);
  EXPECT_EQ(acq.mInversionDelays.GetNumberOfInversionDelays(10), 12);
  EXPECT_EQ(acq.mHRInversionDelays.GetNumberOfSpeeds(), 0);
}

TEST_F(PatternFile, ConventionalEntriesIncludedAndSorted) {
  // With this file name the -HR entries count. mPatternHRSpeeds keeps the file order 3, 1, while
  // the returned list is sorted; without a Digitization line the bit depth is 14.
  Write("head_2N.pat", "<HS-EXP2N10>\n<HS-EXP2N3-HR>\n<HS-EXP2N1-HR>\n<HS-EXP2N5-HR>\n<NOID3-HR>\n4\n");
  int bits = 0;
  // 5 MHz is above the conventional limit of 3.4 MHz.
  EXPECT_EQ(Speeds(acq, Path("head_2N.pat").c_str(), &bits), (std::vector<float>{1, 3, 10}));
  EXPECT_EQ(bits, 14);
  EXPECT_EQ(acq.mPatternHRSpeeds[0], 3.0f);
  EXPECT_EQ(acq.mPatternHRSpeeds[1], 1.0f);
  EXPECT_EQ(acq.mHRInversionDelays.GetNumberOfInversionDelays(3), 4);
}

TEST_F(PatternFile, MissingFileGivesNoSpeeds) {
  int bits = 0;
  EXPECT_TRUE(Speeds(acq, Path("absent_3Q.pat").c_str(), &bits).empty());
  EXPECT_EQ(bits, 14);
}

TEST_F(PatternFile, SpeedsBeyondTheCapacitiesAreNotWritten) {
  std::string text;
  // The speeds run from 0.5 to 10, all under 11 MHz, so only the capacity can cut the list; entry
  // 7 is 8 * 0.5 = 4.
  for (int i = 1; i <= 20; ++i) text += "<HS-EXP4Q" + std::to_string(i * 0.5) + ">\n";
  Write("big_4Q.pat", text);
  float speeds[ADChannel::kMaxSpeeds + 4];
  std::fill(std::begin(speeds), std::end(speeds), -7.0f);
  float sentinel = acq.mPatternHRSpeeds[0];
  int count = 0;
  int bits = 0;
  acq.ReadSpeedsFromPatternFile(Path("big_4Q.pat").c_str(), &count, speeds, &bits, false);
  EXPECT_EQ(count, ADChannel::kMaxSpeeds);
  EXPECT_EQ(speeds[ADChannel::kMaxSpeeds], -7.0f);
  EXPECT_EQ(acq.mPatternSpeeds[7], 4.0f);
  EXPECT_EQ(acq.mPatternHRSpeeds[0], sentinel);
}

TEST(ReadoutSpeeds, SharedSpeedGoesToTheDeeperChannel) {
  AcqData acq;
  acq.mNumChannels = 2;
  // Both channels have 5 and the 16-bit one keeps it. Channel 0 is left with 3 alone, and its
  // freed second place is zeroed.
  SetChannel(acq, 0, {5, 3}, 14);
  SetChannel(acq, 1, {1, 5}, 16);
  acq.readout_index = -1;
  acq.GenerateReadoutSpeeds();
  ASSERT_EQ(acq.number_readout_speeds, 3);
  EXPECT_EQ(std::vector<float>(acq.readout_speed, acq.readout_speed + 3), (std::vector<float>{1, 3, 5}));
  EXPECT_EQ(std::vector<int>(acq.readout_channel, acq.readout_channel + 3), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(acq.mADChannels[0].mNumSpeeds, 1);
  EXPECT_EQ(acq.mADChannels[0].mDataHSSpeeds[0], 3.0f);
  EXPECT_EQ(acq.mADChannels[0].mBinHSSpeeds[1], 0.0f);
  // The index -1 becomes 2, the last and fastest speed, and the shift time is its period: 1 / 5
  // MHz = 2e-7 s.
  EXPECT_EQ(acq.readout_index, 2);
  EXPECT_FLOAT_EQ(acq.data_h_shift_speed, 2e-7f);
  EXPECT_EQ(acq.dummy_h_shift_speed, acq.data_h_shift_speed);
}

TEST(ReadoutSpeeds, ShallowerChannelLosesItsDuplicate) {
  AcqData acq;
  acq.mNumChannels = 2;
  SetChannel(acq, 0, {5}, 16);
  SetChannel(acq, 1, {5, 10}, 14);
  // 7 lies beyond the two remaining speeds, so the index falls back to the last one, 1.
  acq.readout_index = 7;
  acq.GenerateReadoutSpeeds();
  ASSERT_EQ(acq.number_readout_speeds, 2);
  EXPECT_EQ(acq.readout_channel[0], 0);
  EXPECT_EQ(acq.mADChannels[1].mNumSpeeds, 1);
  EXPECT_EQ(acq.mADChannels[1].mDataHSSpeeds[0], 10.0f);
  EXPECT_EQ(acq.readout_index, 1);
  EXPECT_FLOAT_EQ(acq.data_h_shift_speed, 1e-7f);
}

TEST(ReadoutSpeeds, DisabledPositionLeavesListAndChannel) {
  AcqData acq;
  acq.mNumChannels = 1;
  SetChannel(acq, 0, {1, 3, 5, 10}, 14);
  acq.mSpeedEnabled[2] = false;
  acq.GenerateReadoutSpeeds();
  EXPECT_EQ(std::vector<float>(acq.readout_speed, acq.readout_speed + acq.number_readout_speeds),
            (std::vector<float>{1, 3, 10}));
  EXPECT_EQ(acq.mADChannels[0].GetSpeedIndex(5), -1);
}

TEST(ReadoutSpeeds, PositionsBeyondTheSwitchesCountAsEnabled) {
  AcqData acq;
  acq.mNumChannels = 2;
  std::vector<float> a, b;
  for (int i = 0; i < 16; ++i) {
    a.push_back(1.0f + i);
    b.push_back(100.0f + i);
  }
  SetChannel(acq, 0, a, 14);
  SetChannel(acq, 1, b, 14);
  // The merged list has 32 speeds. Positions 8 to 15, the speeds 9 to 16, drop out; positions from
  // 16 on have no switch, so 100 follows 8 and 32 - 8 = 24 remain.
  acq.GenerateReadoutSpeeds();  // switches 8 to 15 are off
  EXPECT_EQ(acq.number_readout_speeds, 24);
  EXPECT_EQ(acq.readout_speed[7], 8.0f);
  EXPECT_EQ(acq.readout_speed[8], 100.0f);
}

TEST(ReadoutSpeeds, LimitCountsAsUnavailableForTheCountButNotForTheChannel) {
  AcqData acq;
  acq.mNumChannels = 1;
  // The last two values sit exactly on the limits, 3.4 MHz for output 1 and 11 MHz for output 0:
  // the count leaves them out, the availability query lets them in.
  SetChannel(acq, 0, {1, 3.4f, 11}, 14);
  acq.GenerateReadoutSpeeds();
  EXPECT_EQ(acq.GetNumberHSSpeeds(0), 2);  // 11 equals the limit
  EXPECT_TRUE(acq.IsHSSpeedAvailable(0, 0, 2));
  EXPECT_EQ(acq.GetNumberHSSpeeds(1), 1);
  EXPECT_TRUE(acq.IsHSSpeedAvailable(0, 1, 1));
  EXPECT_FALSE(acq.IsHSSpeedAvailable(0, 1, 2));
  EXPECT_FALSE(acq.IsHSSpeedAvailable(4, 0, 0));
  std::strcpy(acq.mHeadModel, "Falcor Ultra");
  EXPECT_FALSE(acq.IsHSSpeedAvailable(0, 0, 0));  // not in the pattern file's conventional list
  acq.mPatternHRSpeeds[0] = 1;
  EXPECT_TRUE(acq.IsHSSpeedAvailable(0, 0, 0));
  acq.mPatternHRSpeeds[0] = 0;
  // With the register present, output 0 is looked up in mPatternSpeeds, so the HR entry is cleared
  // first to keep it from giving the match.
  acq.mbEMRegisterPresent = true;
  acq.mPatternSpeeds[3] = 1;
  EXPECT_TRUE(acq.IsHSSpeedAvailable(0, 0, 0));
}

TEST(ReadoutSpeeds, PreAmpGainNeedsItsOffsetTables) {
  AcqData acq;
  EXPECT_TRUE(acq.IsPreAmpGainAvailable(0, 0, 0, 99));  // classic heads: every gain
  acq.bFalcor = true;
  acq.mEPROMVersion = 30;
  acq.mNumberPreAmpGains = 2;
  acq.mPreAmpGain[1] = 2.0f;
  std::strcpy(acq.mADChannels[0].mCodeFile, "head_2E.cod");  // 10, 5, 3, 1
  acq.mNumChannels = 1;
  SetChannel(acq, 0, {10, 5, 3, 1}, 14);
  acq.GenerateReadoutSpeeds();  // 1, 3, 5, 10
  // Index 3 of the sorted list is 10 MHz, which the tables hold at position 0. Gains run from 0 to
  // mNumberPreAmpGains - 1, so gain 2 is refused.
  EXPECT_TRUE(acq.IsPreAmpGainAvailable(0, 0, 3, 1));
  EXPECT_FALSE(acq.IsPreAmpGainAvailable(0, 0, 3, 2));
  acq.mADChannels[0].mMax[1][0] = 0;  // 10 MHz is position 0 of the table
  EXPECT_FALSE(acq.IsPreAmpGainAvailable(0, 0, 3, 1));
  acq.mADChannels[0].mHRRange[0][3] = -1;  // 1 MHz, conventional output
  EXPECT_FALSE(acq.IsPreAmpGainAvailable(0, 0, 0, 0));
  acq.mEPROMVersion = 4;
  // Index 1 is 3 MHz, whose table entries were not changed above, so the refusal comes from the
  // EPROM version.
  EXPECT_FALSE(acq.IsPreAmpGainAvailable(0, 0, 1, 0));
}

TEST(ReadoutSpeeds, SortAscending) {
  float speeds[] = {5, 1, 10, 3, 3};
  AcqData::SortSpeeds(5, speeds);
  EXPECT_EQ(std::vector<float>(speeds, speeds + 5), (std::vector<float>{1, 3, 3, 5, 10}));
}
