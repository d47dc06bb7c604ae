// The unit object against a simulated unit on the camera bus (and, where
// the USB side matters, behind a simulated USB-serial chip).
#include <gtest/gtest.h>

#include <locale.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GratingCountRecord.h"
#include "KelvoClock.h"
#include "KelvoPlatformEmulation.h"
#include "PexarTolvane.h"
#include "SimUsb.h"
#include "TolvaneBusDevice.h"
#include "TolvaneUnitModel.h"

namespace {

class TolvaneUnitTest : public ::testing::Test {
 protected:
  // Opens the unit on the bus; the log then starts empty.
  void OpenOnBus(const std::string& model = "VR600") {
    // The second field decides the unit type, and V2.7 is recent enough for the slit mode calls,
    // so tests that open the unit this way may use them.
    unit.systemInfo = "KELVO," + model + ",SN1,x,V2.7";
    ASSERT_EQ(tolvane.Open(0), 0u);
    unit.ClearLog();
  }
  std::vector<std::string> Sent() { return unit.Log(); }

  TTolvaneUnitModel unit;
  TTolvaneBusDevice bus{&unit};
  TPexarTolvane tolvane{&bus};
};

TEST_F(TolvaneUnitTest, ClosedUnitAnswersNotOpenAndSendsNothing) {
  int i = 0;
  float f = 0;
  unsigned long ul = 0;
  std::string s;
  char text[40];
  char* names[1] = {text};
  char* blazes[1] = {text};
  int ints[3];
  float floats[3];
  // Each call is wrapped so that one loop can demand code 3 of all of them and name a failing one
  // by its index. The transfer counts checked afterwards cover the whole list.
  const std::vector<std::function<unsigned()>> calls = {
      [&] { return tolvane.GetSaveInfo(1, i); },       [&] { return tolvane.SaveInfo(1, 2); },
      [&] { return tolvane.Position(f); },             [&] { return tolvane.MoveTo(500); },
      [&] { return tolvane.GratingHome(); },           [&] { return tolvane.GetGrating(i); },
      [&] { return tolvane.Grating(1); },              [&] { return tolvane.GetStep(i); },
      [&] { return tolvane.StepAbs(1); },              [&] { return tolvane.GetTotalSteps(ul); },
      [&] { return tolvane.GetRawGratings(s); },       [&] { return tolvane.GetGratings(floats, blazes, 40); },
      [&] { return tolvane.GetEepromInfo(ints, floats, ints); },
      [&] { return tolvane.GetExitPort(i); },          [&] { return tolvane.SetExitPort(1); },
      [&] { return tolvane.GetEntrancePort(i); },      [&] { return tolvane.SetEntrancePort(1); },
      [&] { return tolvane.GetPeripherals(names, i); }, [&] { return tolvane.SetPeripherals(names, 1); },
      [&] { return tolvane.GetFilter(i); },            [&] { return tolvane.SetFilter(1); },
      [&] { return tolvane.FilterHome(); },            [&] { return tolvane.GetFilterMode(text, 40); },
      [&] { return tolvane.SetFilterMode("AUTO"); },   [&] { return tolvane.GetMirrorFocus(i); },
      [&] { return tolvane.GetFocusMirrorMaxSteps(i); }, [&] { return tolvane.SetMirrorFocus(5); },
      [&] { return tolvane.FocusMirrorHome(); },       [&] { return tolvane.GetSlitMode(1, text, 40); },
      [&] { return tolvane.SetSlitMode(1, "A"); },     [&] { return tolvane.GetSlitWidth(1, i); },
      [&] { return tolvane.SetSlitWidth(1, 2); },      [&] { return tolvane.SlitHome(1); },
      [&] { return tolvane.SetPortState(1); },         [&] { return tolvane.GetPortState(i); },
      [&] { return tolvane.GetConfigSystemData(1, s); }, [&] { return tolvane.SetConfigSystemData(1, "x"); },
      [&] { return tolvane.GetTurret(i); },            [&] { return tolvane.SetTurret(1); },
      [&] { return tolvane.GetShutterMode(i); },       [&] { return tolvane.SetShutterMode(1); },
      [&] { return tolvane.RawCommand("X", text, 40); }, [&] { return tolvane.ResetPosition(); },
      [&] { return tolvane.GetSystemInfo(text, 40); },
      [&] { return tolvane.GetSystemInfoEx(text, text, text, text, text, 40); },
      [&] { return tolvane.RestoreLongTimeouts(); },   [&] { return tolvane.Close(); },
      [&] { unsigned char b; return tolvane.ReadEepromByte(1, b); },
      [&] { return tolvane.ReadEepromInt32(1, i); },   [&] { return tolvane.WriteEepromFloat(1, 1.5f); },
  };
  for (size_t n = 0; n < calls.size(); ++n) EXPECT_EQ(calls[n](), 3u) << "call " << n;
  EXPECT_EQ(bus.writes, 0);
  EXPECT_EQ(bus.reads, 0);
  // Without a record or a connection these getters fall back to fixed answers instead of an error:
  // focal length 1, an empty serial number, one turret.
  EXPECT_FLOAT_EQ(tolvane.GetFocalLength(), 1.0f);
  EXPECT_STREQ(tolvane.GetSerialNumber(), "");
  EXPECT_EQ(tolvane.GetNoOfTurrets(), 1);
  EXPECT_EQ(tolvane.SetNoOfTurrets(2), 3u);
  EXPECT_EQ(tolvane.CountPeripherals(nullptr, 0, false), 0u);
}

TEST_F(TolvaneUnitTest, SetGratingIsRememberedWithoutAnExchange) {
  OpenOnBus();
  ASSERT_EQ(tolvane.Grating(2), 0u);
  unit.ClearLog();
  int grating = 0;
  EXPECT_EQ(tolvane.GetGrating(grating), 0u);
  EXPECT_EQ(grating, 2);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(TolvaneUnitTest, ReadGratingBecomesTheCurrentOne) {
  OpenOnBus();
  unit.values["GRATING"] = "3";
  int grating = 0;
  EXPECT_EQ(tolvane.GetGrating(grating), 0u);
  EXPECT_EQ(grating, 3);
  // The first answer is kept, so this call sends nothing and the query count stays at 1.
  EXPECT_EQ(tolvane.GetGrating(grating), 0u);
  EXPECT_EQ(unit.Count("GRATING?"), 1);
}

TEST_F(TolvaneUnitTest, CommandFormats) {
  OpenOnBus();
  // The sign becomes a flag, 1 for negative and 0 for positive, followed by the size of the move,
  // so -250 gives "1,250". A move of 0 succeeds without a command, which is why six calls leave
  // five lines. The comparison is exact, down to the blank after the comma in SLIT_WIDTH and the
  // mixed case of Step_abs.
  EXPECT_EQ(tolvane.SetMirrorFocus(-250), 0u);
  EXPECT_EQ(tolvane.SetMirrorFocus(0), 0u);
  EXPECT_EQ(tolvane.SetMirrorFocus(40), 0u);
  EXPECT_EQ(tolvane.SetSlitWidth(2, 350), 0u);
  EXPECT_EQ(tolvane.SaveInfo(12, 200), 0u);
  EXPECT_EQ(tolvane.StepAbs(-5), 0u);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"MOVE_FOCUS 1,250", "MOVE_FOCUS 0,40", "SLIT_WIDTH 2, 350",
                                              "SAVEINFO 12,200", "Step_abs -5"}));
}

TEST_F(TolvaneUnitTest, WavelengthsUseAPointUnderACommaLocale) {
  OpenOnBus();
  ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the test's locale folder (LOCPATH) holds de_DE.UTF-8";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // The probe proves that the comma locale is really in force; without it the test could pass even
  // if the code followed the locale.
  ASSERT_STREQ(probe, "1,5");
  EXPECT_EQ(tolvane.MoveTo(546.07f), 0u);
  float wavelength = 0;
  EXPECT_EQ(tolvane.Position(wavelength), 0u);
  // The locale holds for the whole process, so it goes back to "C" before the results are
  // compared.
  setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(Sent()[0], "MOVETO 546.0700");
  EXPECT_FLOAT_EQ(wavelength, 546.07f);
}

TEST_F(TolvaneUnitTest, OverLongParametersAreRefusedUnsent) {
  OpenOnBus();
  // Written out, 1e30 has 31 digits before the point. It is refused with 6 instead of being cut
  // into a different wavelength.
  EXPECT_EQ(tolvane.MoveTo(1e30f), 6u);
  EXPECT_EQ(tolvane.SetSlitMode(1, std::string(40, 'M').c_str()), 6u);
  EXPECT_EQ(tolvane.SetFilterMode(std::string(32, 'F').c_str()), 6u);
  // The number and its comma count too: "1," and 62 characters make 64, one more than fits, while
  // 61 make 63. The filter mode has a tighter limit of its own, 31 characters.
  EXPECT_EQ(tolvane.SetConfigSystemData(1, std::string(62, 'c')), 6u);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(tolvane.SetConfigSystemData(1, std::string(61, 'c')), 0u) << "63 characters fit";
  EXPECT_EQ(tolvane.SetFilterMode(std::string(31, 'F').c_str()), 0u);
}

TEST_F(TolvaneUnitTest, SlitModesNeedFirmwareTwoSeven) {
  struct Case {
    const char* version;
    unsigned code;
  } cases[] = {{"V2.6", 9}, {"V2.7", 0}, {"V3.1", 0}, {"2.7", 9}};
  for (const Case& c : cases) {
    // The version is read when the unit is opened, so each round opens it again. The last row
    // lacks the leading letter and is treated as too old although its digits read 2.7.
    unit.systemInfo = std::string("KELVO,VR600,SN1,x,") + c.version;
    ASSERT_EQ(tolvane.Open(0), 0u);
    unit.ClearLog();
    char mode[35] = "unchanged";
    EXPECT_EQ(tolvane.GetSlitMode(1, mode, sizeof mode), c.code) << c.version;
    EXPECT_EQ(tolvane.SetSlitMode(1, "AUTO"), c.code) << c.version;
    EXPECT_EQ(Sent().empty(), c.code == 9) << c.version;
  }
}

TEST_F(TolvaneUnitTest, SlitModeIsTheFirstWordCutToTheBuffer) {
  OpenOnBus();
  unit.values["SLIT_MODE 1"] = "MOTORISED_WITH_A_VERY_LONG_NAME_INDEED extra";
  char mode[35];
  EXPECT_EQ(tolvane.GetSlitMode(1, mode, sizeof mode), 0u);
  // The mode ends at the first blank or where the buffer is full: 35 bytes hold 34 characters and
  // the terminator, 4 bytes hold "MOT".
  EXPECT_STREQ(mode, std::string("MOTORISED_WITH_A_VERY_LONG_NAME_INDEED").substr(0, 34).c_str());
  char small[4];
  EXPECT_EQ(tolvane.GetSlitMode(1, small, sizeof small), 0u);
  EXPECT_STREQ(small, "MOT");
}

// A 120 in the model name is not enough for type 2: VR400-120 and VR120-600 are both type 1. The
// internal shutter goes by the type, so among these models only VR120i reports one.
TEST_F(TolvaneUnitTest, TypeComesFromTheModelField) {
  struct Case {
    const char* model;
    int type;
  } cases[] = {{"VR600", 1}, {"VR120i", 2}, {"VR400-120", 1}, {"VR120-600", 1}, {"Other", 3}};
  for (const Case& c : cases) {
    unit.systemInfo = std::string("KELVO,") + c.model + ",SN1,x,V2.7";
    EXPECT_EQ(tolvane.Open(0), 0u) << c.model;
    EXPECT_EQ(tolvane.SystemType(), c.type) << c.model;
    EXPECT_EQ(tolvane.InternalShutterAvailable(), c.type == 2);
  }
}

TEST_F(TolvaneUnitTest, UnreadableSystemInformationLeavesTheUnitOpenUntyped) {
  unit.errorTails["SYSTEMINFO"] = "E01";
  // Open returns an error here and yet leaves the unit open, unlike a failed greeting, after which
  // it is closed. Callers have to ask IsOpen and not judge by the code alone.
  EXPECT_EQ(tolvane.Open(0), 1u);
  EXPECT_TRUE(tolvane.IsOpen());
  EXPECT_EQ(tolvane.SystemType(), 0);
  std::string text;
  EXPECT_EQ(tolvane.GetRawGratings(text), 0u) << "exchanges still work";
}

TEST_F(TolvaneUnitTest, SystemInformationIsCutToItsBuffers) {
  OpenOnBus();
  // The line break and the empty field are skipped rather than counted, so VR600 stays second and
  // the serial number third. Each text is cut to 15 characters and a terminator, and what follows
  // the version is ignored.
  unit.systemInfo = "MAKER_WITH_A_LONG_NAME,\nVR600,,SN12345678901234567890,x,V2.8," + std::string(200, 'z');
  char f[5][16];
  EXPECT_EQ(tolvane.GetSystemInfoEx(f[0], f[1], f[2], f[3], f[4]), 0u);
  EXPECT_STREQ(f[0], "MAKER_WITH_A_LO");
  EXPECT_STREQ(f[1], "VR600");
  EXPECT_STREQ(f[2], "SN1234567890123");
  EXPECT_STREQ(f[3], "x");
  EXPECT_STREQ(f[4], "V2.8");
  EXPECT_FLOAT_EQ(tolvane.FirmwareVersion(), 2.8f);
  // With only two fields the remaining texts are emptied and the version falls to 0, so nothing of
  // the previous answer survives.
  unit.systemInfo = "A,B";
  EXPECT_EQ(tolvane.GetSystemInfoEx(f[0], f[1], f[2], f[3], f[4]), 0u);
  EXPECT_STREQ(f[1], "B");
  EXPECT_STREQ(f[2], "");
  EXPECT_FLOAT_EQ(tolvane.FirmwareVersion(), 0.0f);
}

// The type read at opening decides: a type 2 unit is sent GOODBYE, while a type 1 unit is closed
// without a command.
TEST_F(TolvaneUnitTest, ClosingATypeTwoUnitSaysGoodbyeFirst) {
  OpenOnBus("VR120i");
  EXPECT_EQ(tolvane.Close(), 0u);
  EXPECT_EQ(Sent(), std::vector<std::string>{"GOODBYE"});
  EXPECT_FALSE(tolvane.IsOpen());
  OpenOnBus("VR600");
  EXPECT_EQ(tolvane.Close(), 0u);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(TolvaneUnitTest, ClosingWritesTheRecordBack) {
  OpenOnBus();
  int writeBacks = 0;
  // The unit takes over ownership of the record, so the counter lives in the test and can still be
  // read once Close has removed the record. The focal length of 2 comes from the record and falls
  // back to 1 without it.
  tolvane.SetEepromModel(std::make_unique<GratingCountRecord>(3, &writeBacks));
  EXPECT_FLOAT_EQ(tolvane.GetFocalLength(), 2.0f);
  EXPECT_EQ(tolvane.Close(), 0u);
  EXPECT_EQ(writeBacks, 1);
  EXPECT_EQ(tolvane.EepromModel(), nullptr);
  EXPECT_FLOAT_EQ(tolvane.GetFocalLength(), 1.0f);
}

TEST_F(TolvaneUnitTest, TypeTwoUnitCachesPeripheralsAndGratings) {
  KelvoUtility::TManualTimeScope manual;
  OpenOnBus("VR120i");
  char storage[4][8];
  char* names[4] = {storage[0], storage[1], storage[2], storage[3]};
  for (int round = 0; round < 2; ++round) {
    // The count is the capacity on the way in and the number of names on the way out, so it is set
    // anew in each round. The second round is served from memory.
    int count = 4;
    EXPECT_EQ(tolvane.GetPeripherals(names, count), 0u);
    EXPECT_EQ(count, 4);
  }
  EXPECT_EQ(unit.Count("PERIPHERAL?"), 1);
  EXPECT_STREQ(names[0], "SI1");

  std::string text;
  EXPECT_EQ(tolvane.GetRawGratings(text), 0u);
  // The grating text stays valid up to and including 3000 ms; one millisecond more and the unit is
  // asked again. Manual time makes this edge exact.
  KelvoUtility::AdvanceManualTime(3000);
  EXPECT_EQ(tolvane.GetRawGratings(text), 0u);
  EXPECT_EQ(unit.Count("GRATINGS?"), 1);
  KelvoUtility::AdvanceManualTime(1);
  EXPECT_EQ(tolvane.GetRawGratings(text), 0u);
  EXPECT_EQ(unit.Count("GRATINGS?"), 2);
}

TEST_F(TolvaneUnitTest, OtherTypesAskEveryTime) {
  OpenOnBus("VR600");
  std::string text;
  EXPECT_EQ(tolvane.GetRawGratings(text), 0u);
  EXPECT_EQ(tolvane.GetRawGratings(text), 0u);
  EXPECT_EQ(unit.Count("GRATINGS?"), 2);
}

TEST_F(TolvaneUnitTest, PeripheralNamesAreCutAndCounted) {
  OpenOnBus();
  unit.peripherals = "SI1,LONGNAME9,SO1";
  char storage[2][8];
  char* names[2] = {storage[0], storage[1]};
  int count = 2;
  EXPECT_EQ(tolvane.GetPeripherals(names, count), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(names[1], "LONGNAM");
  // The slit counts look at the unit's whole list: SO1 is third and found no room in the caller's
  // two names, yet it is counted.
  EXPECT_EQ(tolvane.GetInputSlitCount(), 1u);
  EXPECT_EQ(tolvane.GetOutputSlitCount(), 1u);
}

TEST_F(TolvaneUnitTest, GratingTableFillsMissingTriples) {
  OpenOnBus();
  // The record says three gratings while the text holds two triples, so the third entry has to be
  // written as 0 and an empty text. The -1 and "x" put in beforehand would show an entry left
  // alone.
  tolvane.SetEepromModel(std::make_unique<GratingCountRecord>(3));
  unit.gratings = "Gratings,600,500nm,G1,1200,A_VERY_LONG_BLAZE_TEXT,G2";
  float lines[3] = {-1, -1, -1};
  char b0[8] = "x", b1[8] = "x", b2[8] = "x";
  char* blazes[3] = {b0, b1, b2};
  EXPECT_EQ(tolvane.GetGratings(lines, blazes, 8), 0u);
  EXPECT_FLOAT_EQ(lines[0], 600);
  EXPECT_STREQ(b0, "500nm");
  EXPECT_FLOAT_EQ(lines[1], 1200);
  EXPECT_STREQ(b1, "A_VERY_");
  EXPECT_FLOAT_EQ(lines[2], 0);
  EXPECT_STREQ(b2, "");
}

TEST_F(TolvaneUnitTest, EepromSummaryNeedsThreeFullGroups) {
  OpenOnBus();
  int first[3] = {};
  float second[3] = {};
  int third[3] = {};
  EXPECT_EQ(tolvane.GetEepromInfo(first, second, third), 0u);
  EXPECT_EQ(first[2], 7);
  EXPECT_FLOAT_EQ(second[1], 5.5f);
  EXPECT_EQ(third[0], 3);
  // Each group is an int, a float, an int and a text, and the numbers go to the three arrays by
  // group. The last group here lacks its text, so the summary is refused with 8.
  unit.eepromInfo = "Info,1,2.5,3,a,4,5.5,6,b,7,8.5,9";
  EXPECT_EQ(tolvane.GetEepromInfo(first, second, third), 8u);
}

TEST_F(TolvaneUnitTest, RawEepromValuesAreLeastSignificantByteFirst) {
  OpenOnBus();
  // The bytes from address 100 on are 78 56 34 12, which is why the single byte read at 101
  // further down is 0x56.
  EXPECT_EQ(tolvane.WriteEepromInt32(100, 0x12345678), 0u);
  EXPECT_EQ(unit.eeprom[100], 0x78);
  EXPECT_EQ(unit.eeprom[103], 0x12);
  int value = 0;
  EXPECT_EQ(tolvane.ReadEepromInt32(100, value), 0u);
  EXPECT_EQ(value, 0x12345678);
  EXPECT_EQ(tolvane.WriteEepromFloat(550, -2.5f), 0u);
  float f = 0;
  EXPECT_EQ(tolvane.ReadEepromFloat(550, f), 0u);
  EXPECT_FLOAT_EQ(f, -2.5f);
  f = 9;
  // A float takes four bytes, here 598 to 601. The read is refused and f keeps its 9.
  EXPECT_EQ(tolvane.ReadEepromFloat(598, f), 6u) << "past the unit's EEPROM";
  EXPECT_FLOAT_EQ(f, 9);
  unsigned char byte = 0;
  EXPECT_EQ(tolvane.ReadEepromByte(101, byte), 0u);
  EXPECT_EQ(byte, 0x56);
}

TEST_F(TolvaneUnitTest, RawCommandCopiesWithinTheBuffer) {
  OpenOnBus();
  char reply[8];
  // Eight bytes hold exactly the echo "FILTER?" and the terminator, so the rest of the reply is
  // cut. A buffer of size 0 has no room even for the terminator and is refused with 6.
  EXPECT_EQ(tolvane.RawCommand("FILTER?", reply, sizeof reply), 0u);
  EXPECT_STREQ(reply, "FILTER?");
  EXPECT_EQ(tolvane.RawCommand("FILTER?", reply, 0), 6u);
}

TEST_F(TolvaneUnitTest, ErrorTextsAndCodes) {
  char text[29];
  EXPECT_STREQ(TPexarTolvane::GetErrorString(4, text), "IO Error");
  EXPECT_STREQ(TPexarTolvane::GetErrorString(11, text), "Fine Turret Position Error");
  EXPECT_STREQ(TPexarTolvane::GetErrorString(13, text), "Unknown Error");
  // Code 13 passes through although it has no text of its own, while 14 becomes 1.
  EXPECT_EQ(TPexarTolvane::TranslateError(13), 13u);
  EXPECT_EQ(TPexarTolvane::TranslateError(14), 1u);
  int major = 0, minor = 0;
  // The minor part is read as a whole number, 12 for "3.12". A version without a point leaves
  // minor as it was, so the second 12 is left over from this call.
  TPexarTolvane::GetEepromStructureVersion("3.12", &major, &minor);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 12);
  TPexarTolvane::GetEepromStructureVersion("4", &major, &minor);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(minor, 12);
}

TEST_F(TolvaneUnitTest, FailedGreetingLeavesTheUnitClosed) {
  // This fixture does not reset the simulated USB side by itself, so tests that attach a chip
  // empty it at both ends.
  SimUsb_Reset();
  TTolvaneUnitModel silent;
  silent.silent = true;
  SimUsbSerialPeer peer = silent.Peer();
  SimUsb_AttachSerialChip(0x0403, 0xD493, &peer);
  TPexarTolvane usbUnit(nullptr);
  EXPECT_EQ(usbUnit.OpenShortTimeouts(0), 2u);
  EXPECT_FALSE(usbUnit.IsOpen());
  SimUsb_Reset();
}

TEST_F(TolvaneUnitTest, MalformedErrorReplyFailsAtOnceOnEitherTransport) {
  // Found by fuzzing: a unit that answers the grating query with "E6+" and
  // nothing after it, neither "OK" nor an error tail the table knows.
  SimUsb_Reset();
  TTolvaneUnitModel usbModel;
  SimUsbSerialPeer peer = usbModel.Peer();
  SimUsb_AttachSerialChip(0x0403, 0xD493, &peer);
  TPexarTolvane usbUnit(nullptr);
  ASSERT_EQ(usbUnit.OpenShortTimeouts(0), 0u);
  OpenOnBus();
  struct Case {
    const char* transport;
    TTolvaneUnitModel& model;
    TPexarTolvane& unit;
  } cases[] = {{"camera bus", unit, tolvane}, {"USB-serial chip", usbModel, usbUnit}};
  KelvoUtility::TManualTimeScope manual;
  for (const Case& c : cases) {
    c.model.gratings = "E6+";
    c.model.ClearLog();
    std::string text = "kept";
    const uint32_t start = GetTickCount();
    // Both transports must give the same code after a single query, without a retry, and the
    // caller's text is written only on success.
    EXPECT_EQ(c.unit.GetRawGratings(text), 1u) << c.transport;
    EXPECT_LT(GetTickCount() - start, 1000u) << c.transport << ": the reply limit is 120000 ms";
    EXPECT_EQ(c.model.Count("GRATINGS?"), 1) << c.transport;
    EXPECT_EQ(text, "kept") << c.transport;
  }
  usbUnit.Close();
  SimUsb_Reset();
}

TEST_F(TolvaneUnitTest, ErrorRepliesPassThrough) {
  OpenOnBus();
  unit.errorTails["FILTER"] = "E10";
  int filter = 5;
  EXPECT_EQ(tolvane.GetFilter(filter), 10u);
  EXPECT_EQ(filter, 5);
  // A tail may carry a prefix before the E, and the number after it still counts. In the simulated
  // unit the query and the command share the key FILTER, so the new tail reaches SetFilter too.
  unit.errorTails["FILTER"] = "Kelvo_E13";
  EXPECT_EQ(tolvane.SetFilter(2), 13u);
}

}  // namespace
