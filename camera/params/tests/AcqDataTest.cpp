/*
 * Sets public fields of an AcqData record and checks what its methods derive from them: series
 * length, amplifier type, file-name suffix, averaging limits and the text dump. The records live
 * on the stack, so no settings carry over between tests. The port tests follow a cycle:
 * PerformPortModeConversion rewrites sub_images and the sensor size in place and holds a converter
 * in mPortConverter, and RevertPortModeConversion puts the old values back and drops it.
 */
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "AcqData.h"
#include "KelvoTestFiles.h"
#include "KelvoException.h"
#include "KelvoPlatformEmulation.h"

TEST(AcqData, FreshRecordHasItsDefaults) {
  AcqData acq;
  EXPECT_EQ(acq.getNumberInSeries(), 1);
  int type = -1;
  acq.getTypeAmplifier(0, &type);
  EXPECT_EQ(type, 1);
  EXPECT_TRUE(acq.IsCountConvertModeAvailable(false, 0));
  // Prefilled so that the empty result must come from GetAppendString writing a terminator.
  char suffix[AcqData::kTextLength] = "x";
  acq.GetAppendString(suffix);
  EXPECT_STREQ(suffix, "");
  EXPECT_EQ(acq.center_row, 256);
  // The default path is built from the working directory, so the expected text is too.
  char cwd[512] = {};
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(acq.pathToAcqFiles), std::string(cwd) + "/data");
  EXPECT_STREQ(acq.Operator, "Unknown");
  EXPECT_STREQ(acq.filePrefix, "data");
  EXPECT_EQ(acq.shutter.GetMode(), 3);
  EXPECT_EQ(acq.mICCDConfiguration.GetNoOfExternalOutputs(), 3u);
  EXPECT_TRUE(acq.mSpeedEnabled[7]);
  EXPECT_FALSE(acq.mSpeedEnabled[8]);
  EXPECT_EQ(acq.mEMCoefficients[15][4], -1.0f);
  EXPECT_TRUE(acq.LoadCameraFileFromComputer());
  EXPECT_TRUE(acq.LoadCameraFileFromCamera());
  acq.SetCameraFileSource(AcqData::CameraSource);
  EXPECT_FALSE(acq.LoadCameraFileFromComputer());
}

// Mode 3 answers number_in_series, mode 4 answers FKTracks, and mode 5 ignores both and answers 1.
TEST(AcqData, NumberInSeriesFollowsTheMode) {
  AcqData acq;
  acq.number_in_series = 7;
  acq.FKTracks = 3;
  acq.mode = 3;
  EXPECT_EQ(acq.getNumberInSeries(), 7);
  acq.mode = 4;
  EXPECT_EQ(acq.getNumberInSeries(), 3);
  acq.mode = 5;
  EXPECT_EQ(acq.getNumberInSeries(), 1);
}

// A Mirela head answers 2 or 3 for amplifier 0 or 1, whatever the EM flag says. The other rows
// answer 0 for amplifier 0 and 1 for amplifier 1, given two amplifiers or an EM register; the
// fresh record above answers 1 for amplifier 0.
TEST(AcqData, AmplifierTypes) {
  struct Case {
    const char* model;
    int amplifiers;
    bool em;
    int amplifier;
    int type;
  } cases[] = {
      {"Mirela 1", 2, true, 0, 2}, {"Mirela 1", 1, false, 1, 3}, {"", 2, false, 0, 0},
      {"", 2, false, 1, 1},         {"", 1, true, 0, 0},          {"", 1, false, 1, 1},
  };
  for (const Case& c : cases) {
    AcqData acq;
    std::strcpy(acq.mHeadModel, c.model);
    acq.mNumAmplifiers = c.amplifiers;
    acq.mbEMRegisterPresent = c.em;
    int type = -1;
    acq.getTypeAmplifier(c.amplifier, &type);
    EXPECT_EQ(type, c.type) << c.model << " " << c.amplifiers << " " << c.amplifier;
  }
}

TEST(AcqData, CountConvertOnTheEMOutputNeedsGainModeAndGain) {
  AcqData acq;
  acq.mbEMRegisterPresent = true;  // single EM amplifier
  acq.mEMGainMode = 2;
  acq.mPreAmpGainIndex = 1;
  acq.Gain = 10;
  EXPECT_TRUE(acq.IsCountConvertModeAvailable(false, 1));
  std::strcpy(acq.mHeadModel, "Falcor Ultra 888");
  EXPECT_FALSE(acq.IsCountConvertModeAvailable(false, 1));  // needs 20 there
  acq.Gain = 20;
  EXPECT_TRUE(acq.IsCountConvertModeAvailable(false, 2));
  // The gain of 20 is still enough here, so the refusal comes from the gain mode alone.
  acq.mEMGainMode = 1;
  EXPECT_FALSE(acq.IsCountConvertModeAvailable(false, 1));
  acq.mEMGainMode = 3;
  // Crop mode blocks the call whose first argument is false. The last line, with true, passes in
  // the same state, which also shows that gain mode 3 is accepted.
  acq.crop.SetCropModeEnabled(true);
  EXPECT_FALSE(acq.IsCountConvertModeAvailable(false, 1));
  EXPECT_TRUE(acq.IsCountConvertModeAvailable(true, 1));
}

// Date and time change from run to run, so a pattern is matched: a separator before each part, a
// day padded with a space, dots in the time, and 7 padded to three digits as 007.
TEST(AcqData, AppendStringWithDateTimeAndNumber) {
  AcqData acq;
  acq.bDate = acq.bTime = acq.bAutoIncrement = true;
  acq.increment = 7;
  acq.miIncrementFieldWidth = 3;
  char suffix[AcqData::kTextLength];
  acq.GetAppendString(suffix);
  EXPECT_TRUE(std::regex_match(std::string(suffix),
                               std::regex(R"(_[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}_[0-9]{2}\.[0-9]{2}\.[0-9]{2}_007)")))
      << suffix;
}

TEST(AcqData, AppendStringOfLongTextsStopsAt239Characters) {
  AcqData acq;
  std::memset(acq.Operator, 'o', AcqData::kTextLength - 1);
  acq.Operator[AcqData::kTextLength - 1] = '\0';
  acq.szHead = new char[AcqData::kTextLength];
  std::strcpy(acq.szHead, "HEAD");
  acq.bOperator = acq.bHead = acq.bComputerName = acq.bAutoIncrement = true;
  char suffix[AcqData::kTextLength + 16];
  // The 16 extra bytes hold a marker, so a write past the 240-byte limit shows up as a changed z.
  // The separator plus 239 letters already exceed the 239 characters that fit beside the
  // terminator.
  std::memset(suffix, 'z', sizeof suffix);
  acq.GetAppendString(suffix);
  EXPECT_EQ(std::strlen(suffix), AcqData::kTextLength - 1u);
  EXPECT_EQ(suffix[0], '_');
  EXPECT_EQ(suffix[AcqData::kTextLength], 'z');  // nothing written beyond the 240 bytes
}

TEST(AcqData, AppendStringNamesOperatorComputerAndHead) {
  AcqData acq;
  std::strcpy(acq.Operator, "ann");
  acq.szHead = new char[AcqData::kTextLength];
  std::strcpy(acq.szHead, "DV420");
  acq.bOperator = acq.bComputerName = acq.bHead = true;
  acq.cSeparator = '-';
  // The host name differs between machines, so it is read at run time. It stands between operator
  // and head, and the separator also precedes the first part.
  char host[256] = {};
  unsigned int size = sizeof host;
  ASSERT_NE(GetComputerName(host, &size), 0);
  char suffix[AcqData::kTextLength];
  acq.GetAppendString(suffix);
  EXPECT_EQ(std::string(suffix), std::string("-ann-") + host + "-DV420");
}

TEST(AcqData, AveragingSettersRejectOutOfRangeValues) {
  AcqData acq;
  EXPECT_TRUE(acq.SetAveragingFilterMode(6));
  EXPECT_FALSE(acq.SetAveragingFilterMode(7));
  unsigned int mode = 99;
  EXPECT_TRUE(acq.GetAveragingFilterMode(&mode));
  EXPECT_EQ(mode, 6u);
  EXPECT_FALSE(acq.GetAveragingFilterMode(nullptr));
  // Written past the setter to reach the getter's own range check, which answers false and also
  // stores 0 in the caller's variable.
  acq.mAveragingFilterMode = 9;
  EXPECT_FALSE(acq.GetAveragingFilterMode(&mode));
  EXPECT_EQ(mode, 0u);

  EXPECT_TRUE(acq.SetFrameCount(10));
  // A refused count does not keep the earlier 10: the field falls back to 1. The averaging factor
  // below behaves the same way.
  EXPECT_FALSE(acq.SetFrameCount(11));
  EXPECT_EQ(acq.mAveragingFrameCount, 1);
  EXPECT_TRUE(acq.SetAveragingFactor(10));
  EXPECT_FALSE(acq.SetAveragingFactor(0));
  EXPECT_EQ(acq.mAveragingFactor, 1);
}

TEST(AcqData, PortConversionOnceUntilReverted) {
  AcqData acq;
  acq.no_horizontal_pixels = acq.no_vertical_pixels = 1000;
  acq.no_subimages = 2;
  // TopRight mirrors both axes of the 1000 x 1000 sensor and reverses the list. New entry 0 comes
  // from old entry 1: left is 1001 - 400 = 601 and top is 1001 - 601 = 400. New entry 1 comes from
  // old entry 0: left is 1001 - 200 = 801 and bottom is 1001 - 100 = 901.
  acq.sub_images = new TSubImage[2]{{1, 100, 200, 1, 1, 1}, {301, 700, 400, 601, 1, 1}};
  acq.mSinglePortSelected.Set(TSinglePortSelected::TopRight);
  ASSERT_TRUE(acq.PerformPortModeConversion());
  EXPECT_EQ(acq.sub_images[0].left, 601);
  EXPECT_EQ(acq.sub_images[0].top, 400);
  EXPECT_EQ(acq.sub_images[1].left, 801);
  EXPECT_EQ(acq.sub_images[1].bottom, 901);
  // A second conversion would mirror the rectangles back, so it is refused while a converter is
  // held, and the first converter stays in place.
  IConvertPort* first = acq.mPortConverter;
  EXPECT_FALSE(acq.PerformPortModeConversion());
  EXPECT_EQ(acq.mPortConverter, first);
  acq.RevertPortModeConversion();
  EXPECT_EQ(acq.mPortConverter, nullptr);
  EXPECT_EQ(acq.sub_images[0].left, 1);
  EXPECT_EQ(acq.sub_images[1].top, 700);
}

// After a failure no converter is held and the width is still 512, not the 256 a dual-port halving
// would give.
TEST(AcqData, PortConversionThatFailsHoldsNoConverter) {
  AcqData acq;
  acq.mPortMode.Set(TPortMode::DualPort);
  acq.no_subimages = 2;
  acq.sub_images = new TSubImage[2]{};
  EXPECT_FALSE(acq.PerformPortModeConversion());
  EXPECT_EQ(acq.mPortConverter, nullptr);
  EXPECT_EQ(acq.no_horizontal_pixels, 512);
}

TEST(AcqData, DualAndAllPortsHalveTheSensorUntilReverted) {
  AcqData acq;
  // An odd width loses a pixel when halved: 1025 / 2 is 512. Doubling would give 1024, so the
  // revert has to bring back the saved value.
  acq.no_horizontal_pixels = 1025;
  acq.no_subimages = 1;
  acq.sub_images = new TSubImage[1]{{1, 512, 1025, 1, 1, 1}};
  acq.mPortMode.Set(TPortMode::DualPort);
  ASSERT_TRUE(acq.PerformPortModeConversion());
  EXPECT_EQ(acq.no_horizontal_pixels, 512);
  EXPECT_EQ(acq.sub_images[0].right, 512);
  acq.RevertPortModeConversion();
  EXPECT_EQ(acq.no_horizontal_pixels, 1025);

  acq.no_horizontal_pixels = 512;
  acq.mPortMode.Set(TPortMode::AllPorts);
  ASSERT_TRUE(acq.PerformPortModeConversion());
  EXPECT_EQ(acq.no_vertical_pixels, 256);
  EXPECT_EQ(acq.sub_images[0].top, 256);
  // Destroying the record with a conversion in force restores and frees it.
}

TEST(AcqData, PortSelectionRefusesUnknownValues) {
  TPortMode mode;
  EXPECT_THROW(mode.Set(TPortMode::Mode(3)), TKelvoException);
  EXPECT_TRUE(mode.IsSinglePortMode());
  TDualPortSelected dual;
  EXPECT_THROW(dual.Set(TDualPortSelected::Port(2)), TKelvoException);
  TSinglePortSelected single;
  single.Set(TSinglePortSelected::Port(3));
  EXPECT_TRUE(single.IsTopRight());
}

TEST(AcqData, SaveStructureWritesEveryFieldAndTheIntensifierSettings) {
  AcqData acq;
  acq.no_subimages = 1;
  // Six different numbers make a swapped field visible; the dump follows the order in which
  // TSubImage declares them.
  acq.sub_images = new TSubImage[1]{{1, 2, 3, 4, 5, 6}};
  const std::string path = KelvoTest::UniquePath("acqdata_dump.txt");
  acq.SaveStructure(path.c_str());
  const std::string text = KelvoTest::ReadFile(path);
  EXPECT_NE(text.find("acqdata->mode = 1\n"), std::string::npos);
  EXPECT_NE(text.find("acqdata->Operator = Unknown\n"), std::string::npos);
  EXPECT_NE(text.find("acqdata->sub_images[0] = 1 2 3 4 5 6\n"), std::string::npos);
  EXPECT_NE(text.find("acqdata->mbDualPreAmpPresent = 0\n"), std::string::npos);
  const auto iccd = text.find("ICCD Settings:");
  ASSERT_NE(iccd, std::string::npos);
  EXPECT_NE(text.find("DDG Lite Settings:", iccd), std::string::npos);
  std::remove(path.c_str());
}
