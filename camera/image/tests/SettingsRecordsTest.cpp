/*
 * Checks the stream records of the settings classes: user text, shutter, Corvella, spectrograph,
 * crop and ICCD. Each record starts with a version number, 65536 times the major part plus the
 * minor, and the reader uses it to decide which fields follow. The tests compare exact text, send
 * changed values through << and >>, and read hand-written records of other versions, often with a
 * further number behind them to show where reading stopped. Text lengths found in a stream are
 * tested beyond the size of the field that receives them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "ICCDConfiguration.h"
#include "TCorvellaSave.h"
#include "TCropSave.h"
#include "TICCDSave.h"
#include "TShutter.h"
#include "TSpectrographSave.h"
#include "TUserText.h"

namespace {

// Returns the bytes that << produces, which may contain zeros, so the result has to be handled as
// a std::string and not as a C string.
template <typename T>
std::string Written(const T& record) {
  std::ostringstream os;
  os << record;
  return os.str();
}

// Returns whether the stream is still good after the read. The record is passed by reference so
// that a test can look at what a refused or partial read left in it.
template <typename T>
bool ReadFrom(const std::string& text, T& record) {
  std::istringstream is(text);
  is >> record;
  return static_cast<bool>(is);
}

}  // namespace

TEST(UserText, DefaultRecordIsVersionCountAndZeroBytesAndReadsBackEmpty) {
  TUserText text;
  const std::string record = Written(text);
  // The count is the full capacity of 2048, not the length of the text, so an empty text still
  // writes 2048 zero bytes.
  EXPECT_EQ(record, "65538 2048\n" + std::string(2048, '\0'));

  // Starts with a text so that the empty result proves the old contents were replaced.
  TUserText back("old", 3);
  ASSERT_TRUE(ReadFrom(record, back));
  EXPECT_EQ(back.GetLength(), 0u);
  EXPECT_STREQ(back.GetBuffer(), "");
}

TEST(UserText, AddTextStopsAtCapacityAndAtAZeroByte) {
  TUserText text(std::string(2000, 'a').c_str(), 2000);
  // Returns how many bytes were taken: 2048 - 2000 leaves room for 48 of the 100.
  EXPECT_EQ(text.AddText(std::string(100, 'b').c_str(), 100), 48u);
  EXPECT_EQ(text.GetLength(), 2048u);

  const char withZero[] = {'x', 'y', '\0', 'z'};
  // All 4 bytes are reported as taken, but the length ends at the zero byte, so it is 2.
  EXPECT_EQ(text.SetText(withZero, 4), 4u);
  EXPECT_EQ(text.GetLength(), 2u);
}

TEST(UserText, GetTextCutsToTheDestinationAndTerminates) {
  TUserText text("abcdefghijklmnopqrst", 20);
  char out[10];
  std::memset(out, 'Z', sizeof out);
  // The returned count includes the terminator: 10 for nine characters and a zero, and 21 below
  // for the whole text of 20. A destination of size 0 gets nothing and gives 0.
  EXPECT_EQ(text.GetText(out, sizeof out), 10u);
  EXPECT_STREQ(out, "abcdefghi");
  EXPECT_EQ(text.GetText(out, 0), 0u);
  char whole[32];
  EXPECT_EQ(text.GetText(whole, sizeof whole), 21u);
  EXPECT_STREQ(whole, "abcdefghijklmnopqrst");
}

TEST(UserText, RecordRoundTripsAndIsFollowedByTheNextItem) {
  TUserText text("Image 1 to 10.", 14);
  TUserText back;
  // The number behind the record is found only if the reader consumes the whole field, including
  // the zero bytes after the text.
  std::istringstream is(Written(text) + "\n42");
  is >> back;
  int next = 0;
  is >> next;
  EXPECT_STREQ(back.GetBuffer(), "Image 1 to 10.");
  EXPECT_EQ(next, 42);
}

TEST(UserText, CountsFromTheStreamAreCheckedBeforeReading) {
  TUserText text;
  // Longer than the field: the first 2048 bytes are kept and the rest is
  // consumed, so the next item is still found.
  std::istringstream longer("65538 3000\n" + std::string(3000, 'q') + " 7");
  longer >> text;
  int next = 0;
  longer >> next;
  EXPECT_EQ(text.GetLength(), 2048u);
  EXPECT_EQ(next, 7);

  // A negative count, and counts larger than the bytes present, must fail the stream. The last one
  // is the largest signed 64-bit value, where adding to the count would overflow.
  EXPECT_FALSE(ReadFrom("65538 -5\nabc", text));
  EXPECT_FALSE(ReadFrom("65538 4000000000\nshort", text));
  EXPECT_FALSE(ReadFrom("65538 9223372036854775807\nshort", text));
}

TEST(Shutter, RecordRoundTripsAndVersionOneOneTakesOpeningFromClosing) {
  TShutter shutter;
  shutter.SetType(4);
  shutter.SetMode(1);
  shutter.SetCustomBgMode(5);
  shutter.SetCustomMode(6);
  shutter.SetClosingTime(12.5f);
  shutter.SetOpeningTime(7.25f);
  const std::string record = Written(shutter);
  // The type and the three modes are written as single raw bytes, not as digits, while the two
  // times are decimal text with closing first.
  EXPECT_EQ(record, std::string("65538 \x04 \x01 \x05 \x06 12.5 7.25"));
  TShutter back;
  ASSERT_TRUE(ReadFrom(record, back));
  EXPECT_EQ(back.GetType(), 4);
  EXPECT_EQ(back.GetMode(), 1);
  EXPECT_EQ(back.GetCustomBgMode(), 5);
  EXPECT_EQ(back.GetCustomMode(), 6);
  EXPECT_FLOAT_EQ(back.GetOpeningTime(), 7.25f);

  TShutter old;
  // The length 19 is needed because the record contains a zero byte, at which a plain C string
  // would end. It has to be adjusted whenever this literal changes.
  std::istringstream is(std::string("65537 \x01 \x02 \x02 \x00 30 99", 19));
  is >> old;
  EXPECT_FLOAT_EQ(old.GetClosingTime(), 30.0f);
  EXPECT_FLOAT_EQ(old.GetOpeningTime(), 30.0f);
  int next = 0;
  is >> next;
  EXPECT_EQ(next, 99) << "a 1.1 record has no opening time";
}

TEST(Shutter, DynamicControlKeepsAnAutomaticModeWhileOff) {
  TShutter shutter;
  ASSERT_TRUE(shutter.GetDynamicShutterControl());
  ASSERT_EQ(shutter.GetMode(), 0);
  // Mode 0 is automatic, 1 is open and 2 is closed.
  shutter.SetDynamicShutterControl(false);
  EXPECT_EQ(shutter.GetMode(), 2) << "an automatic mode becomes closed";
  shutter.SetMode(0);
  EXPECT_EQ(shutter.GetMode(), 2) << "only remembered while control is off";
  shutter.SetMode(1);
  EXPECT_EQ(shutter.GetMode(), 1) << "open is applied at once";
  shutter.SetMode(0);
  // Turning control on again applies the mode that was remembered last, here 0.
  shutter.SetDynamicShutterControl(true);
  EXPECT_EQ(shutter.GetMode(), 0);

  TShutter open;
  open.SetMode(1);
  open.SetDynamicShutterControl(false);
  EXPECT_EQ(open.GetMode(), 1) << "a fixed mode stays";
}

TEST(CorvellaSave, DefaultRecordCarriesModelAndBlazeTexts) {
  TCorvellaSave save;
  const std::string record = Written(save);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // line ends with the lines per millimetre field, a number, and then the blaze text, which has
  // the same characters by default.
  EXPECT_EQ(record.rfind("65540 0 0 500 0 0 1200 1200\n", 0), 0u) << record;
  EXPECT_NE(record.find(" VR240i\n"), std::string::npos) << record;
}

TEST(CorvellaSave, EveryRecordFieldRoundTrips) {
  TCorvellaSave save;
  save.IsActive = 1;
  save.WavePresent = 1;
  save.Wave = 632.5f;
  save.GratPresent = 1;
  save.GratIndex = 2;
  save.GratLines = 600;
  std::strcpy(save.GratBlaze, "500nm");
  std::strcpy(save.Model, "VR500i");
  // Every slot gets its own value, and the port states run the opposite way to the slits, so
  // swapped indexes or fields would be noticed.
  for (int i = 0; i < 4; ++i) {
    save.SlitPresent[i] = i + 1;
    save.SlitWidth[i] = 10.5f * (i + 1);
    save.PortState[i] = 4 - i;
  }
  save.FlipperPresent[0] = 1;
  save.FlipperPort[0] = 2;
  save.FlipperPresent[1] = 3;
  save.FlipperPort[1] = 4;
  save.FilterPresent = 1;
  save.FilterIndex = 5;
  // Contains spaces, so it can't be read as a single word; the record stores its length in front
  // of it.
  std::strcpy(save.FilterString, "ND 0.5 filter");
  save.AccessoryPresent = 1;
  save.PreModelValue = 77;

  TCorvellaSave back;
  // A value that the record doesn't hold, to prove that reading overwrites it.
  back.IsActive = 9;
  std::istringstream is(Written(save) + "\n123");
  is >> back;
  int next = 0;
  is >> next;
  EXPECT_EQ(next, 123);
  EXPECT_EQ(back.IsActive, 1);
  EXPECT_FLOAT_EQ(back.Wave, 632.5f);
  EXPECT_EQ(back.GratIndex, 2);
  EXPECT_FLOAT_EQ(back.GratLines, 600.0f);
  EXPECT_STREQ(back.GratBlaze, "500nm");
  EXPECT_STREQ(back.Model, "VR500i");
  EXPECT_STREQ(back.FilterString, "ND 0.5 filter");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(back.SlitPresent[i], i + 1);
    EXPECT_FLOAT_EQ(back.SlitWidth[i], 10.5f * (i + 1));
    EXPECT_EQ(back.PortState[i], 4 - i);
  }
  EXPECT_EQ(back.FlipperPresent[0], 1);
  EXPECT_EQ(back.FlipperPort[0], 2);
  EXPECT_EQ(back.FlipperPresent[1], 3);
  EXPECT_EQ(back.FlipperPort[1], 4);
  EXPECT_EQ(back.FilterIndex, 5);
  EXPECT_EQ(back.PreModelValue, 77);
}

TEST(CorvellaSave, OlderRecordsLeaveLaterFieldsAsTheyWere) {
  // Items 1 to 6 and, from 1.1, the integer before the model text.
  const std::string v11 = "65537 1 1 550 1 0 1200 300nm\n1 25\n0 0 0 0 0  0 0 0 0 0 0 50\n9\n";
  TCorvellaSave save;
  // These three fields come only in later versions, so the values set here must survive the read.
  std::strcpy(save.Model, "Previous");
  // The old record does supply slits 0 and 2, with widths 25 and 50, but not slit 1.
  save.SlitWidth[1] = 3.0f;
  save.FlipperPort[0] = 6;
  ASSERT_TRUE(ReadFrom(v11, save));
  EXPECT_FLOAT_EQ(save.Wave, 550.0f);
  EXPECT_STREQ(save.GratBlaze, "300nm");
  EXPECT_FLOAT_EQ(save.SlitWidth[0], 25.0f);
  EXPECT_FLOAT_EQ(save.SlitWidth[2], 50.0f);
  EXPECT_EQ(save.PreModelValue, 9);
  EXPECT_STREQ(save.Model, "Previous");
  EXPECT_FLOAT_EQ(save.SlitWidth[1], 3.0f);
  EXPECT_EQ(save.FlipperPort[0], 6);

  // A later minor version is left unread.
  TCorvellaSave later;
  // Version 1.5 is newer than the 1.4 that is written. Only the version number is consumed, so the
  // next integer read is the first field.
  std::istringstream is("65541 1 1 550");
  is >> later;
  EXPECT_EQ(later.IsActive, 0);
  int next = 0;
  is >> next;
  EXPECT_EQ(next, 1);
}

TEST(CorvellaSave, FilterTextLengthsBeyondTheFieldAreRefused) {
  // A length of 32 would leave no room for the terminator, -1 is negative, and the last doesn't
  // fit in 32 bits. Forty characters follow, so a length of 32 is refused for its size and not for
  // missing data.
  for (const char* length : {"32", "-1", "999999999999"}) {
    const std::string record = std::string("65540 0 0 500 0 0 1200 1200\n0 10\n0 0 0 0 ") + length +
                               " " + std::string(40, 'f') + " 0 0 0 0 0 0 10\n0 VR240i\n";
    TCorvellaSave save;
    EXPECT_FALSE(ReadFrom(record, save)) << length;
    // Even after a refusal the field has to hold a terminated string.
    EXPECT_LT(std::strlen(save.FilterString), sizeof save.FilterString);
  }
}

TEST(CorvellaSave, OverlongBlazeTextIsCut) {
  const std::string record = "65540 0 0 500 0 0 1200 " + std::string(50, 'b') +
                             "\n0 10\n0 0 0 0 0  0 0 0 0 0 0 10\n0 VR240i\n0 10\n0 10\n0 0 ";
  TCorvellaSave save;
  ASSERT_TRUE(ReadFrom(record, save));
  // The field keeps 31 characters and a terminator. The other 19 are still consumed, or the fields
  // behind them would be misread and the model would not come out right.
  EXPECT_EQ(std::string(save.GratBlaze), std::string(31, 'b'));
  EXPECT_STREQ(save.Model, "VR240i");
}

TEST(SpectrographSave, RecordRoundTripsAndOldVersionsStopEarly) {
  TSpectrographSave save;
  save.IsActive = 1;
  save.Setting1 = 1.5f;
  save.Setting2 = 2.5f;
  save.Setting3 = 3.5f;
  save.Setting4 = 4.5f;
  std::strcpy(save.Description, "Mono 1");
  const std::string record = Written(save);
  // No separator follows the description, so "Mono 1" runs straight into 3.5. The 6 in front of it
  // is what tells the reader where the text ends.
  EXPECT_EQ(record, "65537 1 1.5 2.5\n6 Mono 13.5 4.5\n");
  TSpectrographSave back;
  ASSERT_TRUE(ReadFrom(record, back));
  EXPECT_STREQ(back.Description, "Mono 1");
  EXPECT_FLOAT_EQ(back.Setting3, 3.5f);
  EXPECT_FLOAT_EQ(back.Setting4, 4.5f);

  TSpectrographSave empty;
  // With a length of 0 the reader must go on to the remaining settings without taking any
  // characters for the text.
  ASSERT_TRUE(ReadFrom(Written(TSpectrographSave()), empty));
  EXPECT_STREQ(empty.Description, "");

  TSpectrographSave v10;
  // Version 1.0 ends after the description, so the third setting keeps its default of 999.
  ASSERT_TRUE(ReadFrom("65536 1 7 8\n0 ", v10));
  EXPECT_FLOAT_EQ(v10.Setting1, 7.0f);
  EXPECT_FLOAT_EQ(v10.Setting3, 999.0f);

  TSpectrographSave v00;
  // Version 0 supplies only the active flag; the 7 is ignored and the first setting keeps its
  // default of 500.
  ASSERT_TRUE(ReadFrom("0 1 7 8\n", v00));
  EXPECT_EQ(v00.IsActive, 1);
  EXPECT_FLOAT_EQ(v00.Setting1, 500.0f);
}

TEST(SpectrographSave, DescriptionLengthsBeyondTheFieldAreRefused) {
  // 4294967296 is 2 to the power 32 and would turn into an acceptable 0 if it were cut to 32 bits.
  for (const char* length : {"32", "-3", "4294967296"}) {
    TSpectrographSave save;
    EXPECT_FALSE(ReadFrom(std::string("65537 1 1 2\n") + length + " " + std::string(40, 'd') + "3 4\n", save))
        << length;
  }
}

TEST(CropSave, RecordRoundTripsAndVersionOneOneStartsAtOne) {
  TCropSave crop;
  crop.SetCropModeEnabled(true);
  crop.SetOriginalCCDXSize(1024);
  crop.SetOriginalCCDYSize(256);
  crop.SetCropXStart(11);
  crop.SetCropXEnd(110);
  crop.SetCropYStart(5);
  crop.SetCropYEnd(54);
  crop.SetCropXBin(2);
  // Both ends are inclusive: 110 - 11 + 1 is 100 columns, and 54 - 5 + 1 is 50 rows.
  EXPECT_EQ(crop.GetCropXSize(), 100);
  EXPECT_EQ(crop.GetCropYSize(), 50);
  const std::string record = Written(crop);
  // The record holds sizes, binning and starts, but no ends. The reader has to work these out as
  // start + size - 1, which gives 110 and 54 again.
  EXPECT_EQ(record, "65538 1 1024 256 100 50 2 1 11 5");
  TCropSave back;
  ASSERT_TRUE(ReadFrom(record, back));
  EXPECT_TRUE(back.IsCropModeEnabled());
  EXPECT_EQ(back.GetCropXStart(), 11);
  EXPECT_EQ(back.GetCropXEnd(), 110);
  EXPECT_EQ(back.GetCropYEnd(), 54);
  EXPECT_EQ(back.GetCropXBin(), 2);

  TCropSave old;
  // Without the two starts of 1.2 the crop begins at 1, so each end equals its size.
  ASSERT_TRUE(ReadFrom("65537 1 1024 256 100 50 1 1", old));
  EXPECT_EQ(old.GetCropXStart(), 1);
  EXPECT_EQ(old.GetCropXEnd(), 100);
  EXPECT_EQ(old.GetCropYEnd(), 50);
}

TEST(ICCDSave, RecordRoundTripsEveryField) {
  TICCDSave save;
  save.USBGatrix = 1;
  save.GateMode = 2;
  save.MCPGain = 3000;
  save.InsertionDelay = 1;
  save.Tessaline = 1;
  // Needs more than 32 bits, so it shows that the delay keeps its full width in the record.
  save.GateDelay = 123456789012345ULL;
  save.GateWidth = 5000;
  save.IOC = 1;
  save.IOCPulses = 17;
  save.IOCPeriod = 2000000;
  // The three outputs differ in delay and width, and only the middle one is enabled, so an
  // exchange of outputs would be noticed.
  for (int i = 0; i < 3; ++i) {
    save.OutEnabled[i] = i % 2;
    save.OutPolarity[i] = 1;
    save.OutDelay[i] = 1000u * (i + 1);
    save.OutWidth[i] = 7u + i;
  }
  save.DelayStepMode = 3;
  save.DelayStepCoeff1 = 250;
  save.DelayStepCoeff2 = 0.5;
  save.WidthStepMode = 1;
  save.WidthStepCoeff1 = 2;
  save.WidthStepCoeff2 = 3;
  save.SetTriggerLevel(2.5f);
  save.SetTriggerTermination(1);
  save.SetInvertTriggerSource(true);

  TICCDSave back;
  ASSERT_TRUE(ReadFrom(Written(save), back));
  EXPECT_EQ(back.USBGatrix, 1);
  EXPECT_EQ(back.GateMode, 2);
  EXPECT_EQ(back.MCPGain, 3000u);
  EXPECT_EQ(back.GateDelay, 123456789012345ULL);
  EXPECT_EQ(back.GateWidth, 5000u);
  EXPECT_EQ(back.IOCPulses, 17u);
  EXPECT_EQ(back.IOCPeriod, 2000000u);
  EXPECT_EQ(back.OutDelay[2], 3000u);
  EXPECT_EQ(back.OutWidth[1], 8u);
  EXPECT_EQ(back.OutEnabled[1], 1);
  EXPECT_EQ(back.DelayStepMode, 3);
  EXPECT_DOUBLE_EQ(back.DelayStepCoeff2, 0.5);
  EXPECT_EQ(back.WidthStepMode, 1);
  EXPECT_DOUBLE_EQ(back.WidthStepCoeff2, 3.0);
  EXPECT_FLOAT_EQ(back.TriggerLevel, 2.5f);
  EXPECT_EQ(back.TriggerTermination, 1);
  EXPECT_TRUE(back.InvertTriggerSource);
}

TEST(ICCDSave, VersionGatesOfOlderAndNewerRecords) {
  // 1.2: no width step, trigger fields present.
  const std::string v12 = "65538 1 2 3 0 0 10 20 0 0 0 3 1 2\n1 0 5 6\n0 0 0 0\n0 0 0 0\n1.5 1 1\n";
  TICCDSave save;
  // Preset because the record has no width step: the values must remain, rather than be reset or
  // taken from the output lines.
  save.WidthStepMode = 7;
  save.WidthStepCoeff1 = 8;
  ASSERT_TRUE(ReadFrom(v12, save));
  EXPECT_EQ(save.WidthStepMode, 7);
  EXPECT_DOUBLE_EQ(save.WidthStepCoeff1, 8.0);
  EXPECT_EQ(save.OutDelay[0], 5u);
  EXPECT_FLOAT_EQ(save.TriggerLevel, 1.5f);
  EXPECT_TRUE(save.InvertTriggerSource);

  // 1.1: no trigger fields.
  TICCDSave v11;
  ASSERT_TRUE(ReadFrom("65537 1 2 3 0 0 10 20 0 0 0 3 1 2\n1 0 5 6\n0 0 0 0\n0 0 0 0\n", v11));
  EXPECT_EQ(v11.GateWidth, 20u);
  EXPECT_FLOAT_EQ(v11.TriggerLevel, 0.0f);

  // 1.4 and 2.0 are left unread, the version alone consumed.
  for (const char* version : {"65540", "131072"}) {
    // A fresh record per version, so that the 0 expected below is the default and not left over
    // from the previous pass.
    TICCDSave later;
    std::istringstream is(std::string(version) + " 1 2 3");
    is >> later;
    EXPECT_EQ(later.USBGatrix, 0) << version;
    int next = 0;
    is >> next;
    EXPECT_EQ(next, 1) << version;
  }
}

TEST(ICCDSave, LoadICCDInfoCopiesTheIntensifierSettings) {
  TICCDConfiguration config(3);
  // Times pass through the configuration as 64-bit picoseconds, and the record is expected to hold
  // the same numbers without scaling.
  config.GetGater().SetMode(TGaterSetting::TGateMode(2));
  config.GetGater().GetTime().delay.SetU64TimePS(1500);
  config.GetGater().GetTime().width.SetU64TimePS(2500);
  config.SetTessalineEnabled(true);
  config.GetIOC().SetEnabled(true);
  config.GetIOC().SetNoOfPulses(12);
  // Only output 1 is set up, with the same index on both sides, so output 0 must stay disabled.
  config.GetExternal().SetEnabled(1, true);
  config.GetExternal().SetPolarity(1, TDDGExtOutSetting::Negative);
  config.GetExternal().GetTime(1).delay.SetU64TimePS(40);
  config.GetExternal().GetTime(1).width.SetU64TimePS(50);
  // The mode numbers in the record are 3 for linear and 1 for exponential. Coefficients are kept
  // per mode, so they have to be set for the mode that is selected.
  config.GetDelayStep().SetMode(TDDGStepSetting::Linear);
  config.GetDelayStep().SetCoefficients(TDDGStepSetting::Linear, 100.0, 2.0);
  config.GetWidthStep().SetMode(TDDGStepSetting::Exponential);
  config.GetWidthStep().SetCoefficients(TDDGStepSetting::Exponential, 3.0, 4.0);

  TICCDSave save;
  // These two are set before loading, because the test is that the load leaves them alone.
  save.SetInsertionDelay(1);
  save.SetTriggerLevel(0.75f);
  save.LoadICCDInfo(&config);
  EXPECT_EQ(save.USBGatrix, 1);
  EXPECT_EQ(save.GateMode, 2);
  EXPECT_EQ(save.Tessaline, 1);
  EXPECT_EQ(save.GateDelay, 1500u);
  EXPECT_EQ(save.GateWidth, 2500u);
  EXPECT_EQ(save.IOC, 1);
  EXPECT_EQ(save.IOCPulses, 12u);
  // The period was not set above, so it is compared with whatever the configuration itself
  // reports.
  EXPECT_EQ(save.IOCPeriod, config.GetIOC().GetPeriod().GetU64TimePS());
  EXPECT_EQ(save.OutEnabled[0], 0);
  EXPECT_EQ(save.OutEnabled[1], 1);
  EXPECT_EQ(save.OutPolarity[1], 1);
  EXPECT_EQ(save.OutDelay[1], 40u);
  EXPECT_EQ(save.OutWidth[1], 50u);
  EXPECT_EQ(save.DelayStepMode, 3);
  EXPECT_DOUBLE_EQ(save.DelayStepCoeff1, 100.0);
  EXPECT_DOUBLE_EQ(save.DelayStepCoeff2, 2.0);
  EXPECT_EQ(save.WidthStepMode, 1);
  EXPECT_DOUBLE_EQ(save.WidthStepCoeff2, 4.0);
  EXPECT_EQ(save.InsertionDelay, 1) << "not the configuration's";
  EXPECT_FLOAT_EQ(save.TriggerLevel, 0.75f);

  TICCDSave untouched;
  // A null configuration is accepted and changes nothing.
  untouched.LoadICCDInfo(nullptr);
  EXPECT_EQ(untouched.USBGatrix, 0);
}
