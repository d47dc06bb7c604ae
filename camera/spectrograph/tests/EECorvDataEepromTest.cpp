// The configuration image read from and written to the spectrograph's
// EEPROM on the simulated bus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "CorvFieldDump.h"
#include "SpectroBench.h"

namespace {

using spectrosim::FieldKind;
using spectrosim::FixtureField;
using spectrosim::Transfer;
using spectrosim::TransferKind;

// What a field of the fixture table reads back as in a version.
std::string Expected(const FixtureField& field, int major) {
  // Bytes and ints share the whole-number form. A float is narrowed first, because the field has
  // passed through four stored bytes, and the text of the wider fixture number could differ from
  // it.
  switch (field.kind) {
    case FieldKind::Byte:
    case FieldKind::Int:
      return DumpNumber(field.number, false);
    case FieldKind::Float:
      return DumpNumber(static_cast<float>(field.number), true);
    case FieldKind::Text:
      // Labels come back with at most nine characters.
      return field.text.substr(0, field.name.rfind("LABEL", 0) == 0 ? 9 : static_cast<size_t>(field.width));
    case FieldKind::Blaze:
      return field.text.substr(0, static_cast<size_t>(spectrosim::FixtureBlazeDigits(major)));
  }
  // Reached only for a kind outside the listed ones. The empty text would then fail the comparison
  // for a field that reads back as something else.
  return "";
}

class EepromReadTest : public SpectroBench {};

// Each version gets a bus and an image of its own, so a field left over from one version can't
// pass for a default in the next.
TEST_F(EepromReadTest, EachVersionReadsTheFieldsItStoresAndKeepsTheRestAtTheirDefaults) {
  for (const std::string version : {"1.0", "1.1", "1.2", "1.3", "1.4", "2.7", "3.0"}) {
    SCOPED_TRACE(version);
    spectrosim::SimSpectroBus bus;
    spectrosim::SimSpectroI2C busI2C(bus);
    bus.LoadEeprom(spectrosim::MakeFixture(version));
    EECorvData image(&busI2C, false);
    // Taken before the read, since this is the baseline for the fields that the version does not
    // store.
    const std::map<std::string, std::string> defaults = DumpFields(image);
    // Both file members get values that the read has to undo: an image that came from the EEPROM
    // no longer counts as one loaded from a file.
    image.fileValid = true;
    image.configPath = "/somewhere/spectrograph.ini";

    ASSERT_EQ(image.ReadFromEEPROM(), 0);
    EXPECT_TRUE(image.eepromValid);
    EXPECT_FALSE(image.fileValid);
    EXPECT_TRUE(image.configPath.empty());
    EXPECT_STREQ(image.SVERNO, version.c_str());

    // Takes one character on each side of the dot, so the versions listed above need a one-digit
    // major and a one-digit minor.
    const int major = version[0] - '0', minor = version[2] - '0';
    EXPECT_EQ(image.versionMajor, major);
    EXPECT_EQ(image.versionMinor, minor);
    const std::map<std::string, std::string> read = DumpFields(image);
    // Counts the fields really compared. Without it, a name missing from the dump would be skipped
    // by the loop below and go unnoticed.
    int checked = 0;
    for (const FixtureField& field : spectrosim::FixtureFields()) {
      auto it = read.find(field.name);
      if (it == read.end()) continue;  // step positions are not in the image
      ++checked;
      // The fixture table decides by version which branch applies: a stored field must match the
      // fixture, a field not stored must still match the dump taken before the read.
      if (spectrosim::FixtureStores(field, major, minor))
        EXPECT_EQ(it->second, Expected(field, major)) << field.name;
      else
        EXPECT_EQ(it->second, defaults.at(field.name)) << field.name << " is not stored by " << version;
    }
    EXPECT_EQ(checked + 3, static_cast<int>(spectrosim::FixtureFields().size())) << "all but the step positions";
    // Positions the fixture leaves unused keep their defaults.
    EXPECT_EQ(read.at("LABEL[5]"), "");
    EXPECT_EQ(read.at("FILTERDELTA[5]"), defaults.at("FILTERDELTA[5]"));
  }
}

// The addresses depend only on the version held by the image, so the first half sets versions
// directly and needs no EEPROM content. Turret and blaze indices count from 0.
TEST_F(EepromReadTest, ThirdBlazesMoveAndGrowToFiveCharactersFromVersion3) {
  struct Case {
    const char* version;
    int digits;
    int offsets[3];  // third blaze of turrets 1, 2, 3
  };
  for (const Case& c : {Case{"2.7", 4, {42, 149, 198}}, Case{"3.0", 5, {230, 235, 240}}}) {
    SCOPED_TRACE(c.version);
    data.SetStructureVersionInfo(c.version);
    EXPECT_EQ(data.getBlazeDigits(), c.digits);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(data.getBlazeAddress(t, 2), c.offsets[t]);
    // The second blaze of turret 2 moves with the digit count: 141 + 4 = 145 for 2.7 and 141 + 5 =
    // 146 for 3.0.
    EXPECT_EQ(data.getBlazeAddress(1, 1), 141 + c.digits);
    // Turret index 3 is one past the last turret, and the answer for it is 0.
    EXPECT_EQ(data.getBlazeAddress(3, 0), 0);
  }

  LoadFixture("3.0");
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  // Each blaze is read as exactly five single-byte reads at its place.
  const int pages[3] = {1, 2, 2};
  // The windows are 230 to 234 on page 1, then 235 to 239 and 240 to 244 on page 2. They adjoin
  // without overlapping, so a read that ran one byte too far would raise the count of the next
  // turret on the same page.
  for (int t = 0; t < 3; ++t) {
    int reads = 0;
    for (const Transfer& x : sim.Log())
      if (x.kind == TransferKind::Read && x.address == Page(pages[t]) && x.reg >= data.getBlazeAddress(t, 2) &&
          x.reg < data.getBlazeAddress(t, 2) + 5)
        ++reads;
    EXPECT_EQ(reads, 5) << "turret " << t + 1;
  }
  // "30000" fills all five characters, while "MIRR" is shorter and still costs the five reads
  // counted above.
  EXPECT_STREQ(data.GRATBLAZE[1][1], "30000");
  EXPECT_STREQ(data.GRATBLAZE[0][2], "MIRR");
}

// Covers both ways of being newer than 3.0: a higher minor (3.1) and a higher major (4.0). The
// answer is 2, which sets a refused structure apart from the 1 of a failed transfer.
TEST_F(EepromReadTest, NewerStructuresAreRefusedBeforeAnyFurtherFieldIsRead) {
  for (const char* version : {"3.1", "4.0"}) {
    SCOPED_TRACE(version);
    LoadFixture(version);
    sim.ClearLog();
    EECorvData fresh(&i2c, false);
    const auto before = DumpFields(fresh);

    EXPECT_EQ(fresh.ReadFromEEPROM(), 2);
    EXPECT_FALSE(fresh.eepromValid);
    for (const Transfer& x : sim.Log()) {
      // The write enable that precedes the reads goes to a different address, so only reads are
      // held to page 0.
      if (x.kind != TransferKind::Read) continue;
      EXPECT_EQ(x.address, Page(0));
      // Offset 0 is the control address and 21 to 30 is the place of the version text; these have
      // to be read before the version can be judged.
      EXPECT_TRUE(x.reg == 0 || (x.reg >= 21 && x.reg < 31)) << "read at offset " << int(x.reg);
    }
    auto after = DumpFields(fresh);
    // The version text is left out of the comparison because it is read before the refusal and may
    // differ from the default.
    after.erase("SVERNO");
    for (const auto& [name, value] : after) EXPECT_EQ(value, before.at(name)) << name;
  }
}

TEST_F(EepromReadTest, AForeignControlAddressFailsAndIsReset) {
  spectrosim::EepromImage image = spectrosim::MakeFixture("3.0");
  // The control address is the first byte of page 0. With 15 there the read gives up, and the
  // image goes back to 16 instead of keeping the foreign value.
  image.pages[0][0] = 15;
  sim.LoadEeprom(image);
  EXPECT_EQ(data.ReadFromEEPROM(), 1);
  EXPECT_EQ(data.COMMADD, 16);
  EXPECT_FALSE(data.eepromValid);
  // The write enable and the control address: nothing else.
  ASSERT_EQ(sim.Log().size(), 2u);
  // Enabling writes is itself a transfer: the value 2 to register 255 of the device at base + 7.
  // The read sends it too, ahead of its first read.
  const Transfer& enable = sim.Log()[0];
  EXPECT_EQ(enable.kind, TransferKind::Write);
  EXPECT_EQ(enable.address, kCorvellaEepromBase + 7);
  EXPECT_EQ(enable.reg, 255);
  EXPECT_EQ(enable.value, 2);
}

// Every byte is a transfer of its own; this pins the count of a full read of
// the 3.0 fixture so that a change in the access pattern shows.
TEST_F(EepromReadTest, AFullReadOfA30ImageTakesAPinnedNumberOfTransfers) {
  // The log also holds the write enable, so the pinned total is one more than the number of bytes
  // read.
  LoadFixture("3.0");
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  EXPECT_EQ(sim.Log().size(), 606u);
  for (const Transfer& x : sim.Log()) EXPECT_NE(x.kind, TransferKind::BurstRead);
}

TEST_F(EepromReadTest, AFailedTransferStopsTheReadKeepingWhatWasReadBefore) {
  LoadFixture("3.0");
  const auto defaults = DumpFields(data);
  // Each transfer to page 4 now fails with this status. The caller of the read sees only 1, not
  // the status of the bus.
  sim.FailDevice(Page(4), 20081);  // the flipper motor's record
  EXPECT_EQ(data.ReadFromEEPROM(), 1);
  EXPECT_FALSE(data.eepromValid);
  // The fixture derives motor values from the index, here 10000 + 100 * 2 + 7 = 10207, so a value
  // read from the wrong motor's record would show.
  EXPECT_EQ(data.MINDUM[2], 10000 + 200 + 7) << "the motors before it are read";
  EXPECT_EQ(data.MAXSTEPS[2], 50000 + 200 + 7);
  EXPECT_STREQ(data.IDSTRING, "Fixture Spectrograph");
  EXPECT_EQ(data.MINDUM[3], 0) << "the failed value keeps the bytes assembled before the failure: none";
  // These come after the flipper motor in reading order, not in page order: the blazes of turret 1
  // are on page 1, which still answers, yet they keep their defaults because the read has stopped.
  for (const char* later : {"MAXDUM[3]", "MINDUM[4]", "DETOFFSET[0]", "POLY[0]", "POLYSLIT[1][1].y", "LABEL[0]",
                            "SHUTTERMODE", "GRATBLAZE[0][0]", "NOFILTS"})
    EXPECT_EQ(DumpFields(data).at(later), defaults.at(later)) << later;

  // A failure inside a four-byte value keeps the bytes assembled before it.
  EECorvData partial(&i2c, false);
  // The device fault has to go first, and the log is emptied so that the transfers of this second
  // read stand alone.
  sim.ClearFaults();
  sim.ClearLog();
  // Write enable, control address, "3.0", the identity texts as far as their
  // terminators, then the third byte of FOCLEN.
  sim.FailTransfer(1 + 1 + 4 + 20 + 7 + 10 + 9 + 3, 20080);
  // The sum above is 55. The version costs four reads with its terminator, and "Fixture
  // Spectrograph" fills its 20 bytes without one, so transfer 55 is the third byte of FOCLEN.
  EXPECT_EQ(partial.ReadFromEEPROM(), 1);
  float twoBytes = 0;
  const float full = 0.3125f;
  uint32_t word = 0;
  std::memcpy(&word, &full, 4);
  // Values are stored low byte first, so the two bytes that arrived are the low half. 0.3125f is
  // 0x3EA00000, whose low half is zero, and the expected FOCLEN is therefore 0.0f.
  word &= 0xFFFFu;
  std::memcpy(&twoBytes, &word, 4);
  EXPECT_EQ(partial.FOCLEN, twoBytes);
  // ANGDEV is read after FOCLEN, so it still has its default rather than the 12.5 of the fixture.
  EXPECT_EQ(partial.ANGDEV, 11.83f);
}

TEST_F(EepromReadTest, OutOfRangeValuesAreMendedOnReading) {
  // One byte of a good image is replaced per case. Values in range pass unchanged, such as turret
  // 3. Others are replaced by a fixed value: turret 0 or 4 becomes 1, a grating count of 0 or 7
  // becomes 3, and a filter count of 9 becomes 6.
  struct Case {
    int page;
    int offset;
    uint8_t stored;
    const char* field;
    const char* read;
  };
  const Case cases[] = {
      {1, 21, 0, "NOGRATS[0]", "3"},        {1, 21, 7, "NOGRATS[0]", "3"},       {2, 128, 2, "NOGRATS[1]", "2"},
      {1, 20, 0, "TURRET", "1"},            {1, 20, 4, "TURRET", "1"},           {1, 20, 3, "TURRET", "3"},
      {3, 20, 9, "NOFILTS", "6"},           {4, 142, 2, "SHUTTERCUSTOMBGMODE", "2"},
      {4, 142, 0, "SHUTTERCUSTOMBGMODE", "3"}, {4, 143, 1, "SHUTTERCUSTOMAQMODE", "2"},
      {4, 143, 0, "SHUTTERCUSTOMAQMODE", "0"}, {4, 143, 3, "SHUTTERCUSTOMAQMODE", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " stored as " + std::to_string(c.stored));
    spectrosim::EepromImage image = spectrosim::MakeFixture("3.0");
    image.pages[static_cast<size_t>(c.page)][static_cast<size_t>(c.offset)] = c.stored;
    sim.LoadEeprom(image);
    EECorvData fresh(&i2c, false);
    // Mending is not an error: the read still answers 0, so a caller can't tell from the result
    // that a stored value was replaced.
    ASSERT_EQ(fresh.ReadFromEEPROM(), 0);
    EXPECT_EQ(DumpFields(fresh).at(c.field), c.read);
  }

  // Nine stored filters: six are taken, labels and all.
  spectrosim::EepromImage image = spectrosim::MakeFixture("3.0");
  image.pages[3][20] = 9;
  sim.LoadEeprom(image);
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  EXPECT_EQ(data.NOFILTS, 6);
  // Labels are ten bytes apart from offset 21, so the sixth lies at 21 + 5 * 10 = 71 up to 80.
  int labelReads = 0;
  for (const Transfer& x : sim.Log())
    if (x.address == Page(3) && x.reg >= 71 && x.reg < 81) ++labelReads;
  EXPECT_GT(labelReads, 0) << "the sixth label is read";
  // A seventh label would start at 81. Offsets 87 to 89 must see no transfer at all, which shows
  // that the count was cut to six before the labels were read.
  for (const Transfer& x : sim.Log()) EXPECT_FALSE(x.address == Page(3) && x.reg >= 81 + 6 && x.reg < 90);
}

TEST_F(EepromReadTest, ShutterModesAreNormalisedByTheWholeReadButNotByItsSlice) {
  spectrosim::EepromImage image = spectrosim::MakeFixture("3.0");
  // Both modes are out of range. The whole read turns 7 into 3 and 9 into 2, while the slice hands
  // over the raw bytes.
  image.pages[4][142] = 7;
  image.pages[4][143] = 9;
  sim.LoadEeprom(image);
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  EXPECT_EQ(data.SHUTTERCUSTOMBGMODE, 3);
  EXPECT_EQ(data.SHUTTERCUSTOMAQMODE, 2);
  EECorvData sliced(&i2c, false);
  // Slice 70 brings in the shutter settings. Code that reads by slices has to expect unnormalised
  // modes after it.
  ASSERT_EQ(sliced.ReadFromEEPROMLoop(70), 0);
  EXPECT_EQ(sliced.SHUTTERCUSTOMBGMODE, 7);
  EXPECT_EQ(sliced.SHUTTERCUSTOMAQMODE, 9);
  EXPECT_EQ(sliced.SHUTTERMODE, 1);
}

TEST_F(EepromReadTest, TheSlicesTogetherLeaveTheImageOfTheWholeRead) {
  LoadFixture("3.0");
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  const size_t wholeTransfers = sim.Log().size();
  sim.ClearLog();
  EECorvData sliced(&i2c, false);
  // The range deliberately runs past both ends. Steps without work answer 0 and cause no transfer,
  // otherwise the count compared below would differ.
  for (int step = -1; step <= 120; ++step) ASSERT_EQ(sliced.ReadFromEEPROMLoop(step), 0) << step;
  EXPECT_EQ(DumpFields(sliced), DumpFields(data));
  EXPECT_TRUE(sliced.eepromValid);
  EXPECT_EQ(sim.Log().size(), wholeTransfers);
}

// Execute runs one slice per call and records the first failure, which GetTaskError then reports.
// Step 0 starts a task and clears that record, so it has to come first.
TEST_F(EepromReadTest, ExecuteKeepsTheFirstErrorOfTheTask) {
  LoadFixture("3.0");
  sim.FailDevice(Page(1), 20081);
  EXPECT_EQ(data.Execute(0), 0);
  EXPECT_EQ(data.Execute(11), 0);
  EXPECT_EQ(data.Execute(15), 1) << "motor 0 is on page 1";
  EXPECT_EQ(data.Execute(19), 0) << "a slice that succeeds answers 0";
  // Motor 1 was read although motor 0 had failed: the recorded error does not hold back later
  // slices.
  EXPECT_EQ(data.MINDUM[1], 10000 + 100 + 7);
  EXPECT_EQ(data.GetTaskError(), 1);
  EXPECT_EQ(data.Execute(33), 1);
  sim.ClearFaults();
  EXPECT_EQ(data.Execute(0), 0);
  EXPECT_EQ(data.GetTaskError(), 0);

  // A newer structure is recorded as 2 and kept over later failures.
  spectrosim::EepromImage image = spectrosim::MakeFixture("3.0");
  // Four bytes, so the terminator goes along with "4.0". Offset 21 of page 0 is the version text,
  // which slice 11 reads.
  std::memcpy(&image.pages[0][21], "4.0", 4);
  sim.LoadEeprom(image);
  EXPECT_EQ(data.Execute(11), 2);
  sim.FailDevice(Page(2), 20081);
  // A failing device would give 1 by itself, as for motor 0 above, but a failing slice answers
  // with the error recorded first.
  EXPECT_EQ(data.Execute(59), 2);
  EXPECT_EQ(data.GetTaskError(), 2);
}

TEST_F(EepromReadTest, LabelsOfTenStoredCharactersComeBackAsNine) {
  spectrosim::EepromImage image = spectrosim::MakeFixture("3.0");
  // Ten characters fill the place completely and leave no terminator in the EEPROM; the next label
  // begins directly after them, at offset 31.
  std::memcpy(&image.pages[3][21], "ABCDEFGHIJ", 10);
  sim.LoadEeprom(image);
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  EXPECT_STREQ(data.LABEL[0], "ABCDEFGHI");
  // The neighbour is intact, so the tenth character was neither kept nor carried over into the
  // next label.
  EXPECT_STREQ(data.LABEL[1], "Green");
}

// ReadBlaze looks at the first stored byte: zero means the four bytes are a float to be turned
// into text, anything else means characters.
TEST_F(EepromReadTest, OldStyleBlazesAreFloatsWithAZeroFirstByte) {
  struct Case {
    float stored;
    const char* text;
  };
  // 1200 and 65536 fit within five characters. 123456 needs six and gives an empty text rather
  // than a shortened one, and 0.5 gives an empty text as well.
  for (const Case& c : {Case{1200.0f, "1200"}, Case{0.5f, ""}, Case{123456.0f, ""}, Case{65536.0f, "65536"}}) {
    SCOPED_TRACE(c.stored);
    std::memcpy(&sim.EepromPage(1)[34], &c.stored, 4);
    // Guards the cases themselves: a float whose low byte is not zero would be taken for
    // characters, and the case would prove nothing about floats.
    ASSERT_EQ(sim.EepromPage(1)[34], 0);
    // Filled beforehand so that an empty result has to be written by the call and can't be left
    // over. The sixth place is for the terminator.
    char text[6] = "xxxxx";
    EXPECT_EQ(data.ReadBlaze(text, 5, Page(1), 34), 0);
    EXPECT_STREQ(text, c.text);
  }
  // A zero byte inside a text does not end the read.
  std::memcpy(&sim.EepromPage(1)[34], "5\0" "99", 4);
  // Here the first byte is '5', so the bytes count as characters. The text ends at the inner zero,
  // but the log must still show four reads.
  sim.ClearLog();
  char text[5];
  EXPECT_EQ(data.ReadBlaze(text, 4, Page(1), 34), 0);
  EXPECT_STREQ(text, "5");
  EXPECT_EQ(sim.Log().size(), 4u);
  sim.FailDevice(Page(1), 20081);
  EXPECT_EQ(data.ReadBlaze(text, 4, Page(1), 34), 1);
}

TEST(EECorvDataTest, VersionTextsSplitIntoMajorAndMinor) {
  struct Case {
    const char* text;
    bool split;
    int major;
    int minor;
  };
  // A split needs a dot and a number on both sides. "1.2a" passes with minor 2, while a trailing
  // dash or space is refused. "010.1" gives 8 because a leading zero makes the number octal.
  // Refused texts leave both outputs at -1.
  const Case cases[] = {
      {"3.0", true, 3, 0}, {"1.12", true, 1, 12}, {"1.2a", true, 1, 2}, {"12", false, -1, -1},
      {"1.2-", false, -1, -1}, {"1.2 ", false, -1, -1}, {"", false, -1, -1}, {"010.1", true, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int major = -1, minor = -1;
    EXPECT_EQ(EECorvData::SplitVersionString(c.text, major, minor), c.split);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
  }
  int major = -1, minor = -1;
  EXPECT_FALSE(EECorvData::SplitVersionString(nullptr, major, minor));

  EECorvData image(nullptr, false);
  EXPECT_EQ(image.versionMajor, 3) << "split from the default at construction";
  EXPECT_EQ(image.versionMinor, 0);
  image.SetStructureVersionInfo("2.7");
  EXPECT_STREQ(image.SVERNO, "2.7");
  EXPECT_EQ(image.versionMajor, 2);
  // A null text changes nothing, whereas the unsplittable text below replaces SVERNO and only the
  // numbers stay. After such a call the text and the numbers no longer agree.
  image.SetStructureVersionInfo(nullptr);
  EXPECT_STREQ(image.SVERNO, "2.7");
  image.SetStructureVersionInfo("junk");
  EXPECT_STREQ(image.SVERNO, "junk");
  EXPECT_EQ(image.versionMajor, 2) << "an unsplittable text keeps the numbers";
}

// The curve gives steps as c[2] + c[1] * width. The default line runs through width 10 at step -80
// and width 2200 at step 800, a slope of 880 / 2190, or about 0.402.
TEST(EECorvDataTest, DefaultSlitPointsMapTheirWidthsToTheirSteps) {
  EECorvData image(nullptr, false);
  for (int slit = 0; slit < 2; ++slit) {
    const float* c = image.slitCurve[slit];
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_NEAR(c[2] + c[1] * 10.0f, -80.0f, 1e-3);
    EXPECT_NEAR(c[2] + c[1] * 2200.0f, 800.0f, 1e-3);
  }
  // Products that leave the 32-bit range are formed in 64 bits.
  image.POLYSLIT[0][0] = TKelvoPoint(2000000000, 1);
  image.POLYSLIT[0][1] = TKelvoPoint(-2000000000, 3);
  // The curve is derived from the points and has to be recomputed after they are changed. Here the
  // slope is (-2e9 - 2e9) / (3 - 1) = -2e9 and the offset 2e9 + 2e9 * 1 = 4e9; the difference of
  // -4e9 alone is outside 32 bits.
  image.UpdateSlitCurve(0);
  EXPECT_FLOAT_EQ(image.slitCurve[0][1], -2e9f);
  EXPECT_FLOAT_EQ(image.slitCurve[0][2], 4e9f);
}

// The two layers differ without a bus: the raw transfers answer 20002, while the typed accessors
// and the whole read and write treat it as success. A result of 0 therefore does not prove that a
// value was read.
TEST(EECorvDataTest, WithoutABusEveryAccessorSucceedsAndLeavesItsOutput) {
  EECorvData image(nullptr, false);
  unsigned char byte = 0x5A;
  unsigned char block[2] = {1, 2};
  EXPECT_EQ(image.I2CWrite(0x68, 0, 1), 20002u);
  EXPECT_EQ(image.I2CRead(0x68, 0, &byte), 20002u);
  EXPECT_EQ(image.I2CBurstWrite(0x68, 2, block), 20002u);
  EXPECT_EQ(image.I2CBurstRead(0x68, 2, block), 20002u);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(block[1], 2);

  // Recognisable starting values, so that an accessor that cleared or overwrote its output would
  // be noticed.
  int number = 77;
  float real = 1.5f;
  char text[12] = "unchanged";
  EXPECT_EQ(image.ReadByte(&byte, 0x68, 0), 0);
  EXPECT_EQ(image.ReadInt(&number, 0x68, 0), 0);
  EXPECT_EQ(image.ReadFloat(&real, 0x68, 0), 0);
  EXPECT_EQ(image.ReadString(text, 10, 0x68, 0), 0);
  EXPECT_STREQ(text, "unchanged");
  EXPECT_EQ(image.ReadBlaze(text, 5, 0x68, 0), 0);
  EXPECT_STREQ(text, "unchanged");
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(number, 77);
  EXPECT_EQ(real, 1.5f);
  EXPECT_EQ(image.WriteByte(1, 0x68, 0), 0);
  EXPECT_EQ(image.WriteInt(1, 0x68, 0), 0);
  EXPECT_EQ(image.WriteFloat(1, 0x68, 0), 0);
  EXPECT_EQ(image.WriteString("x", 4, 0x68, 0), 0);
  int s1 = 1, w1 = 2, s2 = 3, w2 = 4;
  EXPECT_EQ(image.ReadSlitCoefficients(s1, w1, s2, w2), 0);
  EXPECT_EQ(s1 + w1 + s2 + w2, 10);

  const auto before = DumpFields(image);
  EXPECT_EQ(image.ReadFromEEPROM(), 0);
  EXPECT_EQ(DumpFields(image), before);
  EXPECT_EQ(image.WriteToEEPROM(), 0);
}

class EepromWriteTest : public SpectroBench {};

TEST_F(EepromWriteTest, AShortTextIsWrittenWithZerosToItsLengthAndVerified) {
  EnableWrites();
  // Drops the write enable from the log, leaving only the transfers of the text itself.
  sim.ClearLog();
  EXPECT_EQ(data.WriteString("ab", 10, Page(3), 21), 0);
  std::vector<uint8_t> written;
  for (const Transfer& x : sim.Log())
    if (x.kind == TransferKind::Write) {
      // The size is taken before the value is added, so it is the index of this byte: the writes
      // must run from 21 to 30 without gaps.
      EXPECT_EQ(x.reg, 21 + written.size());
      written.push_back(x.value);
    }
  EXPECT_EQ(written, (std::vector<uint8_t>{'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0}));
  // One pause of 15 ms for each of the ten bytes, padding included; the read-back adds none.
  EXPECT_EQ(Pauses(), std::vector<uint32_t>(10, 15u));
  // The read-back stops at the terminator.
  EXPECT_EQ(sim.Log().size(), 10u + 3u);
}

TEST_F(EepromWriteTest, AValueThatDoesNotReadBackEqualFails) {
  // Protected: the part acknowledges and drops the writes.
  EXPECT_EQ(data.WriteByte(0x42, Page(0), 200), 1);
  // The bus reports success for these writes, so only the comparison after reading back can reveal
  // that nothing was stored.
  EXPECT_EQ(data.WriteInt(42, Page(0), 200), 1);
  EXPECT_EQ(data.WriteFloat(4.5f, Page(0), 200), 1);
  EXPECT_EQ(data.WriteString("ab", 4, Page(0), 200), 1);

  EnableWrites();
  EXPECT_EQ(data.WriteByte(0x42, Page(0), 200), 0);
  EXPECT_EQ(data.WriteInt(-123456789, Page(0), 200), 0);
  int back = 0;
  EXPECT_EQ(data.ReadInt(&back, Page(0), 200), 0);
  EXPECT_EQ(back, -123456789);
  EXPECT_EQ(data.WriteFloat(-4.5f, Page(0), 200), 0);
  // NaN is unequal even to itself, so the comparison fails although the bytes may have been stored
  // correctly.
  EXPECT_EQ(data.WriteFloat(std::numeric_limits<float>::quiet_NaN(), Page(0), 200), 1)
      << "a NaN never verifies";
  EXPECT_EQ(data.WriteString("toolong", 4, Page(0), 200), 1) << "the text does not fit its length";

  // A transfer that fails ends the write at once.
  sim.FailTransfer(2, 20081);
  sim.ClearLog();
  EXPECT_EQ(data.WriteInt(7, Page(0), 200), 1);
  EXPECT_EQ(sim.Log().size(), 2u);
}

TEST_F(EepromWriteTest, TheWholeImageLandsWhereTheFixtureHasItAndNoStepPositionIsWritten) {
  LoadFixture("3.0");
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  spectrosim::SimSpectroBus blank;
  spectrosim::SimSpectroI2C blankI2C(blank);
  // The image keeps the contents read from the fixture while its transfers now go to an empty
  // EEPROM, so what lands there comes from the write alone.
  data.bus = &blankI2C;
  ASSERT_EQ(data.WriteToEEPROM(), 0);

  spectrosim::EepromImage expected = spectrosim::MakeFixture("3.0");
  // Unwritten bytes of the blank part read as 0xFF. The three four-byte step positions are
  // expected in that state, since writing the image must leave them alone.
  for (int offset : {91, 95, 103}) std::memset(&expected.pages[0][static_cast<size_t>(offset)], 0xFF, 4);
  const spectrosim::EepromImage written = blank.Eeprom();
  for (int p = 0; p < kCorvellaEepromPages; ++p)
    for (int o = 0; o < kCorvellaEepromPageSize; ++o)
      EXPECT_EQ(written.pages[p][o], expected.pages[p][o]) << "page " << p << " offset " << o;
  for (const Transfer& x : blank.Log()) {
    if (x.kind != TransferKind::Write || x.address != Page(0)) continue;
    // Needed besides the byte comparison, which would miss a write that happened to store 0xFF.
    // The ranges are 91 to 98 and 103 to 106.
    EXPECT_FALSE((x.reg >= 91 && x.reg < 99) || (x.reg >= 103 && x.reg < 107)) << int(x.reg);
  }
  EXPECT_EQ(blank.Log().front().address, kCorvellaEepromBase + 7) << "writes are enabled first";
  // Every byte written pauses 15 ms.
  size_t writes = 0;
  for (const Transfer& x : blank.Log())
    if (x.kind == TransferKind::Write && x.address != kCorvellaEepromBase + 7) ++writes;
  // The enabling write is left out of the count because it is not followed by a pause.
  EXPECT_EQ(Pauses().size(), writes);
}

TEST_F(EepromWriteTest, WritingIgnoresTheVersionGatesAndStopsAtTheFirstFailure) {
  LoadFixture("1.0");
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  ASSERT_EQ(data.WriteToEEPROM(), 0);
  // Reading skips what a 1.0 structure does not store, but writing puts out those fields too, with
  // the defaults the image holds.
  EXPECT_EQ(sim.EepromPage(4)[129], 1) << "the default shutter type is written by a 1.0 image too";
  EXPECT_EQ(sim.EepromPage(5)[16], 4800 & 0xFF) << "and motor 4";
  // Compares the terminator as well. Offset 42 is the place of turret 1's third blaze before 3.0,
  // when each blaze took four bytes.
  EXPECT_EQ(std::memcmp(&sim.EepromPage(1)[42], "600", 4), 0) << "four-character blazes before 3.0";

  sim.ClearLog();
  sim.FailDevice(Page(2), 20081);
  EXPECT_EQ(data.WriteToEEPROM(), 1);
  // The failed transfer is logged too, and being the last entry it shows that the write went no
  // further.
  EXPECT_EQ(sim.Log().back().address, Page(2));
  EXPECT_EQ(sim.Log().back().status, 20081u);
}

TEST_F(EepromWriteTest, ATextLongerThanItsPlaceFailsWithoutReachingTheStepPositions) {
  LoadFixture("3.0");
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  EnableWrites();
  // The text has 200 characters for a place of 20 bytes, offsets 1 to 20 of page 0. Written in
  // full it would run across the version text and the step positions from 91 on.
  std::memset(data.IDSTRING, 'X', 200);
  data.IDSTRING[200] = '\0';
  EXPECT_EQ(data.WriteToEEPROM(), 1);
  for (const Transfer& x : sim.Log()) {
    if (x.kind == TransferKind::Write && x.address == Page(0)) {
      EXPECT_LE(x.reg, 20);
    }
  }
  EXPECT_EQ(sim.EepromPage(0)[91], spectrosim::MakeFixture("3.0").pages[0][91]);
}

// Steps without an entry succeed without touching the bus, so a caller may count straight through.
// Step 2 enables writes and has to run before the slices that store something.
TEST_F(EepromWriteTest, WriteSlicesOutsideTheTableDoNothing) {
  for (int step : {-1, 0, 1, 3, 50, 100}) EXPECT_EQ(data.WriteToEEPROMLoop(step), 0);
  EXPECT_TRUE(sim.Log().empty());
  EXPECT_EQ(data.WriteToEEPROMLoop(2), 0);
  EXPECT_TRUE(sim.WritesEnabled());
}

TEST_F(EepromWriteTest, OpticalParametersAndSlitPointsTravelOnTheirOwn) {
  LoadFixture("3.0");
  float focal = 0, deviation = 0, tilt = 0;
  EXPECT_EQ(data.ReadOpticalParamsFromEEPROM(&focal, &deviation, &tilt), 0);
  EXPECT_EQ(focal, 0.3125f);
  EXPECT_EQ(data.ANGDEV, 12.5f);

  EXPECT_EQ(data.WriteOpticalParamsToEEPROM(0.5f, 10.0f, 5.0f), 0) << "enables writes itself";
  EXPECT_EQ(data.FOCTLT, 5.0f);
  // One transfer for the enable, eight for the first value (four writes and four read-backs), then
  // the third byte of the second value: transfer 12.
  sim.FailTransfer(1 + 8 + 3, 20081);  // inside the second value
  EXPECT_EQ(data.WriteOpticalParamsToEEPROM(0.75f, 10.0f, 5.0f), 1);
  // The image takes the new values only when the write succeeds. By now the EEPROM already holds
  // 0.75 as the first value, so the two differ until the next read or successful write.
  EXPECT_EQ(data.FOCLEN, 0.5f) << "a failed write leaves the image";
  // Takes back the enable that the optical write left on, so that the next call shows that the
  // slit write depends on its caller for it.
  sim.DisableWrites();

  int s1 = 0, w1 = 0, s2 = 0, w2 = 0;
  EXPECT_EQ(data.WriteSlitCoefficients(-10, 5, 500, 1500), 1) << "no write enable of its own";
  EnableWrites();
  EXPECT_EQ(data.WriteSlitCoefficients(-10, 5, 500, 1500), 0);
  EXPECT_EQ(data.ReadSlitCoefficients(s1, w1, s2, w2), 0);
  EXPECT_EQ(s1, -10);
  EXPECT_EQ(w2, 1500);
  // The slit calls move values between the EEPROM and their arguments only; the points in the
  // image stay as read until the image itself is read again or changed.
  EXPECT_EQ(data.POLYSLIT[0][0].x, -80) << "the image is not changed";

  sim.FailDevice(Page(2), 20081);
  EXPECT_EQ(data.ReadSlitCoefficients(s1, w1, s2, w2), 1);
  EXPECT_EQ(s1, -10);
  sim.FailDevice(Page(0), 20081);
  // A value that is not stored anywhere here, so that a failed read which still assigned its
  // output would show.
  focal = 9;
  EXPECT_EQ(data.ReadOpticalParamsFromEEPROM(&focal, &deviation, &tilt), 1);
  EXPECT_EQ(focal, 9);
}

}  // namespace
