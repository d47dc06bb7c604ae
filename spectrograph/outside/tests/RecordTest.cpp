// The configuration record of an outside unit in its two stored forms,
// against a simulated unit: a byte image behind "SAVEINFO" (laid out here
// by hand from the field table) and numbered parameter texts behind
// "CONFIG_SYSTEM_DATA".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>

#include "KelvoPexarCorvellaEeprom.h"
#include "KelvoPexarHaldenEeprom.h"
#include "PexarTolvane.h"
#include "TolvaneBusDevice.h"
#include "TolvaneUnitModel.h"

namespace {

// Tests how the record is read, changed and written in both stored forms. Open gives the simulated
// unit a model name, which decides the form, and empties the log so that later counts leave out
// the opening. Tests of the byte image fill the unit's memory by hand and compare single addresses
// after a write; tests of the parameter texts use numbered entries instead. Both go through the
// same unit object, so differences in limits, in immediate writes and in what marks the record as
// changed show up side by side.
class RecordTest : public ::testing::Test {
 protected:
  void Open(const std::string& model) {
    unit.systemInfo = "KELVO," + model + ",SN1,x,V2.7";
    ASSERT_EQ(tolvane.Open(0), 0u);
    unit.ClearLog();
  }
  // The byte image.
  void PutText(int address, const std::string& text, int width) {
    // Short texts are filled with zeros up to the width. A text as long as the field gets no
    // terminator at all.
    for (int i = 0; i < width; ++i)
      unit.eeprom[static_cast<size_t>(address + i)] =
          static_cast<uint8_t>(static_cast<size_t>(i) < text.size() ? text[static_cast<size_t>(i)] : 0);
  }
  void PutInt(int address, int32_t value) {
    // The bits are shifted as an unsigned number, low byte first: -5 is stored as FB FF FF FF.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) unit.eeprom[static_cast<size_t>(address + i)] = static_cast<uint8_t>(bits >> (8 * i));
  }
  void PutFloat(int address, float value) {
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    PutInt(address, bits);
  }
  int32_t IntAt(int address) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(unit.eeprom[static_cast<size_t>(address + i)]) << (8 * i);
    int32_t value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
  float FloatAt(int address) {
    const int32_t bits = IntAt(address);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
  std::string TextAt(int address, int width) {
    std::string text(reinterpret_cast<const char*>(unit.eeprom.data() + address), static_cast<size_t>(width));
    // A field without a zero byte gives its full width.
    return text.substr(0, text.find('\0'));
  }
  // A whole image of the given version with distinct values everywhere.
  void Image(const std::string& version) {
    std::fill(unit.eeprom.begin(), unit.eeprom.end(), 0);
    // The first character of the version decides the layout. Version 3 has four detector offsets
    // in place of two and blaze texts of six bytes in place of four, which moves the fields behind
    // them.
    const bool v3 = version[0] == '3';
    PutText(1, "ID-TEXT", 20);
    PutText(21, version, 10);
    PutText(31, "SER42", 10);
    PutText(41, "01/02/2003", 11);
    PutText(52, "04/05/2006", 11);
    PutFloat(63, 0.5f);
    PutFloat(67, 30.0f);
    PutFloat(71, 2.5f);
    for (int k = 0; k < 5; ++k) PutFloat(256 + 4 * k, 0.1f * static_cast<float>(k + 1));
    PutFloat(276, 0.25f);   // phase
    PutFloat(280, 900.0f);  // frequency
    PutFloat(284, 3.0f);    // amplitude
    unit.eeprom[288] = 1;
    PutFloat(289, 546.1f);
    for (int g = 0; g < 3; ++g) {
      PutInt(293 + 4 * g, 10 + g);
      PutInt(305 + 4 * g, 1000 * (g + 1));
    }
    for (int d = 0; d < (v3 ? 4 : 2); ++d) PutInt(317 + 4 * d, -5 - d);
    // The addresses follow from the widths. Four detector offsets from 317 end at 332, so lines
    // start at 333 and blazes 12 bytes later at 345; three blazes of six bytes put the count at
    // 363. With two offsets and four-byte blazes the same sums give 325, 337 and 349.
    const int lines = v3 ? 333 : 325, blazes = v3 ? 345 : 337, count = v3 ? 363 : 349, turrets = v3 ? 364 : 350;
    const int width = v3 ? 6 : 4;
    for (int g = 0; g < 3; ++g) {
      PutFloat(lines + 4 * g, 300.0f * static_cast<float>(g + 1));
      PutText(blazes + width * g, "B" + std::to_string(g), width);
    }
    // Two, although three gratings are filled in, so that a count read from the image differs from
    // the three assumed for version 1.0.
    unit.eeprom[static_cast<size_t>(count)] = 2;
    unit.eeprom[static_cast<size_t>(turrets)] = 2;
    for (int f = 0; f < 6; ++f) PutText(384 + 10 * f, "F" + std::to_string(f), 10);
    for (int g = 0; g < 3; ++g) {
      PutInt(444 + 4 * g, 20 + g);
      PutInt(456 + 4 * g, 2000 + g);
      PutFloat(468 + 4 * g, 150.0f + static_cast<float>(g));
      PutText(480 + width * g, "T" + std::to_string(g), width);
    }
    // The blazes of the second turret start at 480, and three of them take 18 or 12 bytes.
    unit.eeprom[v3 ? 498 : 492] = 3;
    for (int g = 0; g < 3; ++g) PutInt((v3 ? 499 : 493) + 4 * g, 30 + g);
    unit.eeprom[v3 ? 554 : 542] = 1;
  }

  TTolvaneUnitModel unit;
  TTolvaneBusDevice bus{&unit};
  // Declared last and so destroyed first, while the bus and the unit it talks to still exist.
  TPexarTolvane tolvane{&bus};
};

// ---------------------------------------------------------------------------
// The byte image

TEST_F(RecordTest, LayoutFollowsTheTypeOfTheUnit) {
  Open("VR600");
  EXPECT_NE(dynamic_cast<TKelvoPexarCorvellaEeprom*>(tolvane.EepromModel()), nullptr);
  Open("VR120i");
  EXPECT_NE(dynamic_cast<TKelvoPexarHaldenEeprom*>(tolvane.EepromModel()), nullptr);
  // An unknown model gets the byte image, like the VR600.
  Open("Other");
  EXPECT_NE(dynamic_cast<TKelvoPexarCorvellaEeprom*>(tolvane.EepromModel()), nullptr);
  EXPECT_EQ(unit.Count("SAVEINFO") + unit.Count("CONFIG_SYSTEM_DATA"), 0) << "opening reads no record";
}

TEST_F(RecordTest, NewBinaryRecordHoldsItsDefaults) {
  // No read follows, so the values below come from the record itself and not from the unit.
  Open("VR600");
  EXPECT_STREQ(tolvane.GetIDString(), "None");
  EXPECT_STREQ(tolvane.GetStructureVersion(), "1.0");
  EXPECT_STREQ(tolvane.GetSerialNumber(), "VRXXXX");
  EXPECT_STREQ(tolvane.GetModifiedDate(), "10/07/2007");
  EXPECT_FLOAT_EQ(tolvane.GetFocalLength(), 0.75f);
  EXPECT_FLOAT_EQ(tolvane.GetAngularDev(), 11.83f);
  EXPECT_FLOAT_EQ(tolvane.GetSinFrequency(), 1000.0f);
  EXPECT_FLOAT_EQ(tolvane.GetGratingLines(2, 2), 100.0f);
  EXPECT_STREQ(tolvane.GetGratingBlaze(1, 0), "300");
  EXPECT_STREQ(tolvane.GetFilterString(5), "Filter 6");
  EXPECT_EQ(tolvane.GetNoOfTurrets(), 0);
}

TEST_F(RecordTest, VersionOneZeroReadsOneTurretOfThreeGratingsWithoutLinesOrBlazes) {
  Image("1.0");
  Open("VR600");
  ASSERT_EQ(tolvane.ReadEeprom(), 0u);
  // The sum is 62 bytes of texts from 1 to 62, 12 for three floats, 32 for the coefficients and
  // the sine, 5 for the enable byte and the wavelength, 24 for offsets and starts, 8 for detector
  // offsets and 60 for filter labels. Texts are read to their full width even after a zero byte.
  EXPECT_EQ(unit.Count("SAVEINFO?"), 203) << "one exchange per byte of the fields of 1.0";
  EXPECT_STREQ(tolvane.GetIDString(), "ID-TEXT");
  EXPECT_STREQ(tolvane.GetSerialNumber(), "SER42");
  EXPECT_FLOAT_EQ(tolvane.GetAngularDev(), 30.0f);
  EXPECT_FLOAT_EQ(tolvane.GetSinAmplitude(), 3.0f);
  EXPECT_FLOAT_EQ(tolvane.GetWaveToStepsCoeff(4), 0.5f);
  EXPECT_TRUE(tolvane.GetWaveToStepsEnable());
  EXPECT_FLOAT_EQ(tolvane.GetCurrentWavelength(), 546.1f);
  EXPECT_EQ(tolvane.GetActiveTurret(), 0);
  EXPECT_EQ(tolvane.GetNoOfTurrets(), 1);
  // The image holds 2 at address 349, but version 1.0 does not read that byte.
  EXPECT_EQ(tolvane.GetNoOfGratings(0), 3);
  EXPECT_EQ(tolvane.GetGratingOffset(0, 2), 12);
  EXPECT_EQ(tolvane.GetGratingStart(0, 1), 2000);
  EXPECT_EQ(tolvane.GetGratingOffset(1, 0), 0) << "turret 2 not read";
  EXPECT_FLOAT_EQ(tolvane.GetGratingLines(0, 0), 100.0f) << "lines stay at their default";
  // The active turret's lines and blazes come from the unit's grating list.
  EXPECT_FLOAT_EQ(tolvane.GetActiveTurretGratingLines(1), 1200.0f);
  EXPECT_STREQ(tolvane.GetActiveTurretGratingBlaze(0), "500nm");
  EXPECT_EQ(tolvane.GetDetectorOffset(0, 1), -6);
  // Row 1 would be at 325 and 329, which hold grating lines in the older layout.
  EXPECT_EQ(tolvane.GetDetectorOffset(1, 1), -6) << "before version 3 every input reads row 0";
  EXPECT_STREQ(tolvane.GetFilterString(3), "F3");
}

TEST_F(RecordTest, VersionOneTwoReadsLinesBlazesAndCountsOfTurretOneOnly) {
  Image("1.2");
  Open("VR600");
  ASSERT_EQ(tolvane.ReadEeprom(), 0u);
  EXPECT_FLOAT_EQ(tolvane.GetGratingLines(0, 2), 900.0f);
  EXPECT_STREQ(tolvane.GetGratingBlaze(0, 1), "B1");
  // Now taken from the byte at 349, unlike the fixed three of version 1.0.
  EXPECT_EQ(tolvane.GetNoOfGratings(0), 2);
  EXPECT_EQ(tolvane.GetActiveTurret(), 0) << "no active-turret byte before 1.3";
  EXPECT_EQ(tolvane.GetNoOfTurrets(), 1);
  EXPECT_EQ(tolvane.GetGratingOffset(1, 0), 0);
  EXPECT_FLOAT_EQ(tolvane.GetActiveTurretGratingLines(1), 600.0f) << "from the record now";
  // The record has its own lines and blazes from this version on, so the unit is not asked for its
  // list.
  EXPECT_EQ(unit.Count("GRATINGS"), 0);
}

TEST_F(RecordTest, VersionThreeMovesTheFieldsAfterTheWiderOnes) {
  Image("3.0");
  Open("VR600");
  ASSERT_EQ(tolvane.ReadEeprom(), 0u);
  EXPECT_FLOAT_EQ(tolvane.GetGratingLines(0, 1), 600.0f);
  EXPECT_STREQ(tolvane.GetGratingBlaze(0, 2), "B2");
  EXPECT_EQ(tolvane.GetNoOfGratings(0), 2);
  EXPECT_EQ(tolvane.GetNoOfTurrets(), 2);
  EXPECT_EQ(tolvane.GetActiveTurret(), 1);
  EXPECT_STREQ(tolvane.GetFilterString(0), "F0");
  EXPECT_EQ(tolvane.GetGratingOffset(1, 1), 21);
  EXPECT_EQ(tolvane.GetGratingStart(1, 2), 2002);
  EXPECT_FLOAT_EQ(tolvane.GetGratingLines(1, 0), 150.0f);
  EXPECT_STREQ(tolvane.GetGratingBlaze(1, 1), "T1");
  EXPECT_EQ(tolvane.GetNoOfGratings(1), 3);
  EXPECT_EQ(tolvane.GetGratingOffset(2, 2), 32);
  // The image holds -5 to -8 in a row, two for each input, so input 1 starts with the third value,
  // -7.
  EXPECT_EQ(tolvane.GetDetectorOffset(1, 0), -7);
  EXPECT_EQ(tolvane.GetDetectorOffset(1, 1), -8);
  // Active turret 1 is the second one, whose starts are 2000 to 2002 in the image.
  EXPECT_EQ(tolvane.GetActiveTurretGratingStart(0), 2000);
  auto* record = dynamic_cast<TKelvoPexarCorvellaEeprom*>(tolvane.EepromModel());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetEepromAddress(TKelvoPexarCorvellaEeprom::WAV_ACTIVETURRET), 554);
  EXPECT_EQ(TKelvoPexarCorvellaEeprom::GetBlazeSize(3, 0), 6);
}

TEST_F(RecordTest, FullLengthFilterLabelReadsAsNine) {
  Image("1.3");
  PutText(384 + 20, "ABCDEFGHIJ", 10);
  Open("VR600");
  tolvane.ReadEeprom();
  // All ten bytes are used and none is a terminator; the tenth character is given up for one.
  EXPECT_STREQ(tolvane.GetFilterString(2), "ABCDEFGHI");
}

TEST_F(RecordTest, FailedTransfersLeaveWhatWasReadAndReadGoesOn) {
  Image("1.3");
  // The ID starts at address 1, so address 3 is its third character and "ID" remains.
  unit.eeprom[3] = 0;  // the ID is cut short by its own terminator
  Open("VR600");
  // The serial number's third byte fails: the text keeps two characters.
  struct FailAt : TI2CInterface {
    TTolvaneBusDevice* inner = nullptr;
    TTolvaneUnitModel* unit = nullptr;
    unsigned int Write(unsigned char, unsigned char, unsigned char) override { return 1; }
    unsigned int Read(unsigned char, unsigned char, unsigned char*) override { return 1; }
    unsigned int BurstWrite(unsigned char d, long n, const unsigned char* p) override {
      const std::string line(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
      // Cleared on every line, so the error set below hits a single exchange and the next one
      // works again.
      unit->errorTails.clear();
      // The serial number starts at 31, so 33 is its third byte.
      if (line == "SAVEINFO? 33\r") unit->errorTails["SAVEINFO"] = "E04";
      return inner->BurstWrite(d, n, p);
    }
    unsigned int BurstRead(unsigned char d, long n, unsigned char* p) override { return inner->BurstRead(d, n, p); }
  } failing;
  // Both pointers must be set before Open, because each command line passes through BurstWrite,
  // which uses them.
  failing.inner = &bus;
  failing.unit = &unit;
  TPexarTolvane other(&failing);
  ASSERT_EQ(other.Open(0), 0u);
  EXPECT_EQ(other.ReadEeprom(), 0u) << "a read never fails as a whole";
  EXPECT_STREQ(other.GetIDString(), "ID");
  EXPECT_STREQ(other.GetSerialNumber(), "SE");
  EXPECT_STREQ(other.GetManufactureDate(), "01/02/2003") << "reading went on";
}

TEST_F(RecordTest, SettersMarkOnlyRealChanges) {
  Image("1.3");
  Open("VR600");
  tolvane.ReadEeprom();
  TKelvoPexarEeprom* record = tolvane.EepromModel();
  // Image() put 11, 0.5 and "ID-TEXT" in these three fields, so none of the calls changes
  // anything.
  tolvane.SetGratingOffset(0, 1, 11);
  tolvane.SetFocalLength(0.5f);
  tolvane.SetIDString("ID-TEXT");
  EXPECT_FALSE(record->IsDirty());
  tolvane.SetGratingOffset(0, 1, 99);
  EXPECT_TRUE(record->IsDirty());
  // With a blank after the name the count covers writes, with a question mark it covers reads.
  EXPECT_EQ(unit.Count("SAVEINFO "), 0) << "the byte image takes offsets with the next write";
}

TEST_F(RecordTest, CountLimitsOfEachLayout) {
  Open("VR600");
  EXPECT_EQ(tolvane.SetNoOfGratings(0, 3), 0);
  // The byte image has room for three gratings on a turret and the parameter texts for four. In
  // both the turret index runs from 0 to 2.
  EXPECT_EQ(tolvane.SetNoOfGratings(0, 4), -1);
  EXPECT_EQ(tolvane.SetNoOfGratings(3, 1), -1);
  EXPECT_EQ(tolvane.SetNoOfTurrets(0), -1);
  EXPECT_EQ(tolvane.SetNoOfTurrets(3), 0);
  EXPECT_EQ(tolvane.SetActiveTurret(3), -1);
  Open("VR120i");
  EXPECT_EQ(tolvane.SetNoOfGratings(2, 4), 0);
  EXPECT_EQ(tolvane.SetNoOfGratings(2, 5), -1);
  EXPECT_EQ(tolvane.SetActiveTurret(3), -1);
  EXPECT_EQ(tolvane.SetActiveTurret(-1), -1);
  tolvane.Close();
  // A closed unit answers 3, the code for not open, and not the -1 of a bad value.
  EXPECT_EQ(tolvane.SetNoOfGratings(0, 1), 3) << "no record while closed";
}

TEST_F(RecordTest, BinaryActiveTurretAndWavelengthAreWrittenAtOnce) {
  Image("3.0");
  Open("VR600");
  tolvane.ReadEeprom();
  ASSERT_EQ(tolvane.SetActiveTurret(2), 0);
  // Written to the address of version 3, which the record knows from the read before.
  EXPECT_EQ(unit.eeprom[554], 2);
  tolvane.SetCurrentWavelength(700.5f);
  EXPECT_FLOAT_EQ(FloatAt(289), 700.5f);
  unit.ClearLog();
  tolvane.SetCurrentWavelength(700.5f);
  EXPECT_EQ(unit.Count("SAVEINFO"), 0) << "the same wavelength is not written again";
  // An immediate write leaves no change behind, so closing has nothing to write back.
  EXPECT_FALSE(tolvane.EepromModel()->IsDirty());
}

TEST_F(RecordTest, ImmediateWritesBeforeTheFirstReadUseTheDefaultVersion) {
  Open("VR600");
  ASSERT_EQ(tolvane.SetActiveTurret(1), 0);
  // The version of the unit is not known before a read. The default 1.0 gives address 542, while a
  // version 3 image keeps this byte at 554.
  EXPECT_EQ(unit.eeprom[542], 1) << "the address of version 1.0";
  ASSERT_EQ(tolvane.WriteOpticalParamsToEEPROM(1.5f, 2.5f, 3.5f), 0u);
  EXPECT_FLOAT_EQ(FloatAt(67), 2.5f);
  float f = 0, a = 0, t = 0;
  // Changed behind the record's back, to show that the read below fetches the value from the unit
  // and also updates the field in memory.
  PutFloat(71, 9.0f);
  ASSERT_EQ(tolvane.ReadOpticalParamsFromEEPROM(&f, &a, &t), 0u);
  EXPECT_FLOAT_EQ(t, 9.0f);
  EXPECT_FLOAT_EQ(tolvane.GetPlaneTilt(), 9.0f);
}

TEST_F(RecordTest, BinaryWriteStoresEveryFieldAndTheDate) {
  Image("3.0");
  Open("VR600");
  tolvane.ReadEeprom();
  tolvane.SetSerialNumber("A-SERIAL-NUMBER-LONGER");
  // The x after the escape is no hexadecimal digit and so ends it. A letter from a to f or a digit
  // there would become part of the escape.
  tolvane.SetGratingBlaze(2, 1, "\xe9xyz");
  tolvane.SetDetectorOffset(1, 1, 77);
  tolvane.SetFilterString(5, "Red");
  // Filled with a value that is not zero, so that padding written by the record can be told from
  // bytes it left alone.
  std::fill(unit.eeprom.begin(), unit.eeprom.end(), 0xEE);
  ASSERT_EQ(tolvane.WriteEeprom(), 0u);
  EXPECT_FALSE(tolvane.EepromModel()->IsDirty());
  EXPECT_EQ(TextAt(31, 10), "A-SERIAL-N") << "cut to its width";
  EXPECT_EQ(TextAt(21, 10), "3.0");
  // The version starts at 21 and "3.0" takes three bytes, so 24 is the first byte of padding.
  EXPECT_EQ(unit.eeprom[24], 0) << "zero bytes after the text";
  EXPECT_TRUE(std::regex_match(TextAt(52, 11), std::regex("[0-3][0-9]/[01][0-9]/20[0-9][0-9]")))
      << TextAt(52, 11);
  // The blazes of turret 2 start at 535 with six bytes each, so grating 1 is six further on.
  EXPECT_EQ(TextAt(535 + 6, 6), "\xe9xyz") << "a character above 127 survives as a signed byte";
  // The fourth detector offset, for input 1 and output 1, lies three numbers of four bytes after
  // 317.
  EXPECT_EQ(IntAt(317 + 12), 77);
  EXPECT_EQ(TextAt(384 + 50, 10), "Red");
  EXPECT_EQ(unit.eeprom[554], 1);
  EXPECT_EQ(unit.eeprom[364], 2);
  EXPECT_EQ(unit.eeprom[75], 0xEE) << "the spare space is never written";
}

TEST_F(RecordTest, WriteThatTheUnitRefusesKeepsTheChangeAndCloseReportsIt) {
  Image("1.3");
  Open("VR600");
  tolvane.ReadEeprom();
  tolvane.SetFocalLength(0.9f);
  // Set after the read, so the record holds good values and just the writing fails.
  unit.errorTails["SAVEINFO"] = "E04";
  EXPECT_EQ(tolvane.WriteEeprom(), 1u);
  EXPECT_TRUE(tolvane.EepromModel()->IsDirty());
  // Separates the refused write above from the one that closing makes, so the count below covers
  // closing alone.
  unit.ClearLog();
  EXPECT_EQ(tolvane.Close(), 1u) << "the write-back at closing failed too";
  EXPECT_FALSE(tolvane.IsOpen()) << "closed all the same";
  // Each text and number stops at its first refused byte; every field of
  // 1.3 is tried once.
  EXPECT_EQ(unit.Count("SAVEINFO"), 73);
}

TEST_F(RecordTest, UnchangedRecordIsNotWrittenAtClosing) {
  Image("1.3");
  Open("VR600");
  tolvane.ReadEeprom();
  unit.ClearLog();
  EXPECT_EQ(tolvane.Close(), 0u);
  EXPECT_EQ(unit.Count("SAVEINFO"), 0);
}

// ---------------------------------------------------------------------------
// The parameter texts

class TextRecordTest : public RecordTest {
 protected:
  void SetUp() override {
    // The numbers are sparse on purpose. Turret names start at 122; 124 is left out, so the name
    // at 125 stands behind a gap and must not be counted.
    unit.configData = {{0, "S-120"}, {1, "Text unit"}, {5, "2.0"}, {6, "0.3"}, {7, "22.5"}, {14, "0.25"},
                       {10, "-1.5"}, {15, "1200"}, {18, "1"},      {19, "100"}, {23, "200"},
                       {43, "BL0"},  {55, "7"},    {59, "8"},      {67, "-3"},  {82, "Blue"}, {114, "4"},
                       {122, "T1"},  {123, "T2"},  {31, "1800"},   {125, "ignored"}};
    // The active turret is not one of the parameters but a query of its own, so it has to be set
    // before the record is read.
    unit.values["TURRET"] = "2";
    Open("VR120i");
    ASSERT_EQ(tolvane.ReadEeprom(), 0u);
    unit.ClearLog();
  }
  std::string Param(int n) { return unit.configData[n]; }
};

TEST_F(TextRecordTest, ReadsEachParameterIntoItsField) {
  EXPECT_STREQ(tolvane.GetSerialNumber(), "S-120");
  EXPECT_STREQ(tolvane.GetIDString(), "Text unit");
  EXPECT_FLOAT_EQ(tolvane.GetAngularDev(), 22.5f);
  EXPECT_FLOAT_EQ(tolvane.GetWaveToStepsCoeff(0), 0.25f) << "coefficient 0 at 14";
  // The coefficients are stored backwards: coefficient k is parameter 14 - k, which puts
  // coefficient 1 at 13.
  EXPECT_FLOAT_EQ(tolvane.GetWaveToStepsCoeff(4), -1.5f) << "coefficient 4 at 10";
  EXPECT_FLOAT_EQ(tolvane.GetSinFrequency(), 1200.0f);
  EXPECT_EQ(tolvane.GetGratingStart(0, 0), 100);
  // Each turret has four places, so the starts of turret 1 begin at 19 + 4 = 23. Offsets from 55
  // and blazes from 43 follow the same step.
  EXPECT_EQ(tolvane.GetGratingStart(1, 0), 200);
  EXPECT_FLOAT_EQ(tolvane.GetGratingLines(0, 0), 1800.0f);
  EXPECT_STREQ(tolvane.GetGratingBlaze(0, 0), "BL0");
  EXPECT_EQ(tolvane.GetGratingOffset(1, 0), 8);
  EXPECT_EQ(tolvane.GetDetectorOffset(0, 0), -3);
  EXPECT_STREQ(tolvane.GetFilterString(0), "Blue");
  EXPECT_EQ(tolvane.GetNoOfGratings(0), 4);
  EXPECT_EQ(tolvane.GetNoOfTurrets(), 2) << "the first empty turret name ends the count";
  // The unit numbers turrets from one, so its answer 2 becomes index 1.
  EXPECT_EQ(tolvane.GetActiveTurret(), 1);
  EXPECT_EQ(tolvane.GetActiveTurretGratingStart(0), 200);
  EXPECT_FALSE(tolvane.GetWaveToStepsEnable());
}

TEST_F(TextRecordTest, TurretAnswersZeroAndNinetyNine) {
  unit.values["TURRET"] = "0";
  ASSERT_EQ(tolvane.ReadEeprom(), 0u);
  // The answer 0 goes down by one like the others and gives -1, which is no valid index. The
  // getters below then use parameter 18, whose value 1 is the second turret with start 200 and
  // offset 8.
  EXPECT_EQ(tolvane.GetActiveTurret(), -1);
  EXPECT_EQ(tolvane.GetActiveTurretGratingStart(0), 200) << "the fallback turret (parameter 18) stands in";
  EXPECT_EQ(tolvane.GetActiveTurretGratingOffset(0), 8);
  unit.values["TURRET"] = "99";
  ASSERT_EQ(tolvane.ReadEeprom(), 0u);
  // 99 is kept as it is and not turned into 98. No fallback applies here, so the start is 0.
  EXPECT_EQ(tolvane.GetActiveTurret(), 99);
  EXPECT_EQ(tolvane.GetActiveTurretGratingStart(0), 0);
  unit.ClearLog();
  tolvane.SetActiveTurretGratingOffset(0, 5);
  EXPECT_EQ(unit.Count("CONFIG_SYSTEM_DATA"), 0) << "no turret to set an offset on";
}

TEST_F(TextRecordTest, NonNumericTextLeavesTheValue) {
  unit.configData[7] = "n/a";
  // The read still succeeds, and the angle keeps the 22.5 from the read in SetUp.
  ASSERT_EQ(tolvane.ReadEeprom(), 0u);
  EXPECT_FLOAT_EQ(tolvane.GetAngularDev(), 22.5f);
}

TEST_F(TextRecordTest, WriteUsesTheParameterNumbersAndWritesEmptyBlazesAsNull) {
  tolvane.SetWaveToStepsCoeff(1, 0.125f);
  tolvane.SetGratingBlaze(2, 3, "");
  tolvane.SetSinPhase(1.0e-7f);
  ASSERT_EQ(tolvane.WriteEeprom(), 0u);
  EXPECT_EQ(Param(13), "0.125");
  // Small numbers are written with an exponent, so whatever reads parameter 17 has to accept that
  // form.
  EXPECT_EQ(Param(17), "1e-07");
  // Turret 2 and grating 3 give 4 * 2 + 3 = 11 places after the first blaze at 43.
  EXPECT_EQ(Param(43 + 11), "NULL");
  EXPECT_EQ(Param(43), "BL0");
  EXPECT_EQ(Param(114), "4");
  EXPECT_EQ(Param(125), "ignored") << "turret names are not written";
  // Parameter 3 takes the date of the write, as day, month and year.
  EXPECT_TRUE(std::regex_match(Param(3), std::regex("[0-3][0-9]/[01][0-9]/20[0-9][0-9]"))) << Param(3);
  EXPECT_EQ(unit.Count("TURRET"), 0) << "the active turret is not part of the write";
  EXPECT_FALSE(tolvane.EepromModel()->IsDirty());
}

TEST_F(TextRecordTest, OffsetsGoToTheUnitAtOnceAndThePositionIsReapplied) {
  tolvane.SetGratingOffset(0, 0, 7);
  // Parameter 55 already holds 7.
  EXPECT_EQ(unit.Count("CONFIG_SYSTEM_DATA"), 0) << "the stored value changes nothing";
  tolvane.SetGratingOffset(2, 3, 44);
  // One changed offset sends the whole block: twelve grating offsets from 55 to 66 and four
  // detector offsets from 67 to 70.
  EXPECT_EQ(unit.Count("CONFIG_SYSTEM_DATA "), 16) << "parameters 55 to 70";
  EXPECT_EQ(Param(66), "44");
  // The position is asked for and then moved to again, so setting an offset on this form also
  // sends the unit a move.
  EXPECT_EQ(unit.Count("POSITION?"), 1);
  EXPECT_EQ(unit.Count("MOVETO"), 1);
}

TEST_F(TextRecordTest, ActiveTurretGoesToTheUnitNumberedFromOne) {
  ASSERT_EQ(tolvane.SetActiveTurret(2), 0);
  // Index 2 goes out as 3, the reverse of the step made when reading.
  EXPECT_EQ(unit.values["TURRET"], "3");
  EXPECT_FALSE(tolvane.EepromModel()->IsDirty());
}

TEST_F(TextRecordTest, GratingCountComesFromTheLinesOfTheUnitsList) {
  // Splitting at the line feeds gives two gratings and an empty third piece.
  unit.gratings = "600,500,G1\n1200,750,G2\n";
  EXPECT_EQ(tolvane.GetActiveTurretNoOfGratings(), 3) << "the empty piece after the last line feed counts";
  unit.gratings = "600,500,G1";
  // The list of gratings can be cached, so caching is switched off here to make the next call see
  // the changed list.
  tolvane.Cache().EnableCache(TPexarTolvaneCache::eCachedGratings, false, 0);
  EXPECT_EQ(tolvane.GetActiveTurretNoOfGratings(), 1);
}

TEST_F(TextRecordTest, OpticalParametersAreWrittenAtOnceAndReadFromMemory) {
  ASSERT_EQ(tolvane.WriteOpticalParamsToEEPROM(0.5f, 20.0f, 4.0f), 0u);
  // Parameters 6, 7 and 8 hold focal length, angle and tilt, in the order of the arguments.
  EXPECT_EQ(Param(6), "0.5");
  EXPECT_EQ(Param(8), "4");
  unit.ClearLog();
  float f = 0, a = 0, t = 0;
  EXPECT_EQ(tolvane.ReadOpticalParamsFromEEPROM(&f, &a, &t), 0u);
  EXPECT_FLOAT_EQ(a, 20.0f);
  // Nothing is sent, unlike with the byte image, where the same call asks the unit again.
  EXPECT_TRUE(unit.Log().empty());
}

}  // namespace
