/*
 * Checks the voltage adjusters of two camera families: which class the factory builds for a
 * product number, how bad indexes and small or null buffers are answered, and how voltages and the
 * enable status pass through a profile file. The file tests write a uniquely named file, hand its
 * section and path to the adjuster and remove it at the end.
 */
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CCDVoltageAdjust.h"
#include "KelvoTestFiles.h"
#include "PrivateProfile.h"

TEST(CCDVoltageAdjust, FactoryPicksTheFamily) {
  struct Case {
    int product;
    const char* key0;
  } cases[] = {{17, "VOD_L"}, {18, "VOD_L"}, {5, "EMRegR2DCEM"}, {12, "EMRegR2DCEM"}};
  for (const Case& c : cases) {
    std::unique_ptr<TCCDVoltageAdjust> adjust(TCCDVoltageAdjust::CreateCCDVoltageInstance(c.product));
    ASSERT_NE(adjust, nullptr) << c.product;
    char key[31] = {};
    EXPECT_EQ(adjust->GetVoltageEEPROMString(0, key, sizeof key), 20002u);
    EXPECT_STREQ(key, c.key0);
  }
  // The temporary unique_ptr lives until the end of this full expression, so the cast pointer is
  // still valid when it is compared.
  EXPECT_NE(dynamic_cast<TFalcorUltraCCDVoltageAdjust*>(
                std::unique_ptr<TCCDVoltageAdjust>(TCCDVoltageAdjust::CreateCCDVoltageInstance(18)).get()),
            nullptr);
  EXPECT_EQ(TCCDVoltageAdjust::CreateCCDVoltageInstance(13), nullptr);
}

TEST(CCDVoltageAdjust, OnlyTwoVoltages) {
  TFalcorUltraCCDVoltageAdjust adjust;
  adjust.SetVoltage(1, 9);
  // Index 2 is one past the last voltage: the write is dropped without a report and the read below
  // gives 0.
  adjust.SetVoltage(2, 5);
  EXPECT_EQ(adjust.GetVoltage(2), 0);
  EXPECT_EQ(adjust.GetVoltage(0), 0);
  EXPECT_EQ(adjust.GetVoltage(1), 9);
  char key[31] = "keep";
  // A bad index still returns the success code and leaves the buffer as it was, so a caller can't
  // detect it from the result.
  EXPECT_EQ(adjust.GetVoltageEEPROMString(2, key, sizeof key), 20002u);
  EXPECT_STREQ(key, "keep");
  EXPECT_EQ(adjust.GetVoltageEEPROMString(0, nullptr, 5), 20067u);
  EXPECT_EQ(adjust.GetStatusVoltageEEPROMString(nullptr, 5), 20066u);
  EXPECT_EQ(adjust.GetStatusVoltageEEPROMString(key, 4), 20002u);
  EXPECT_STREQ(key, "VOD");  // cut to the room given
}

TEST(CCDVoltageAdjust, FileValuesKeepEightBitsAndAbsentKeysReadZero) {
  const std::string file = KelvoTest::UniquePath("voltages.ini");
  KelvoTest::WriteFile(file, "[Head]\nVOD_L=300\nVOD_H=12\nVOD_Enable=1\n[Other]\nx=1\n");
  TFalcorUltraCCDVoltageAdjust adjust;
  adjust.ReadCCDVoltageFromFile(const_cast<char*>("Head"), const_cast<char*>(file.c_str()));
  // Eight bits are kept, so 300 reads as 300 - 256 = 44.
  EXPECT_EQ(adjust.GetVoltage(0), 44);
  EXPECT_EQ(adjust.GetVoltage(1), 12);
  EXPECT_EQ(adjust.GetVoltageAdjustStatus(), 1);
  // Reading again into the same object replaces 44, 12 and 1 with zeros; absent keys don't keep
  // earlier values.
  adjust.ReadCCDVoltageFromFile(const_cast<char*>("Other"), const_cast<char*>(file.c_str()));
  EXPECT_EQ(adjust.GetVoltage(0), 0);
  EXPECT_EQ(adjust.GetVoltage(1), 0);
  EXPECT_EQ(adjust.GetVoltageAdjustStatus(), 0);
  std::remove(file.c_str());
}

TEST(CCDVoltageAdjust, WrittenValuesReadBackAndOtherKeysStay) {
  const std::string file = KelvoTest::UniquePath("voltages_out.ini");
  KelvoTest::WriteFile(file, "[Head]\nSerial=77\n");
  TBrevanCCDVoltageAdjust out;
  out.SetVoltage(0, 200);
  out.SetVoltage(1, 3);
  out.SetVoltageAdjustStatus(1);
  out.WriteCCDVoltageToFile(const_cast<char*>("Head"), const_cast<char*>(file.c_str()));
  TBrevanCCDVoltageAdjust in;
  in.ReadCCDVoltageFromFile(const_cast<char*>("Head"), const_cast<char*>(file.c_str()));
  EXPECT_EQ(in.GetVoltage(0), 200);
  EXPECT_EQ(in.GetVoltage(1), 3);
  EXPECT_EQ(in.GetVoltageAdjustStatus(), 1);
  EXPECT_EQ(GetPrivateProfileInt("Head", "Serial", 0, file.c_str()), 77);
  std::remove(file.c_str());
}
