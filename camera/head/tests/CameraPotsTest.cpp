// The camera pots: the pot INI file (fixtures written by Python's
// configparser, our output read back by it), the transfers to the pot and
// rail devices on the simulated head bus, the 50 ms pause per value written,
// the observers, and the Brevan set-up pair.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "BrevanPotsSetup.h"
#include "CameraI2c.h"
#include "CameraPotsFacade.h"
#include "ConfigParserFiles.h"
#include "HeadBusFixture.h"
#include "IniFileParser.h"
#include "KelvoClock.h"
#include "KelvoObserver.h"
#include "KelvoTestFiles.h"

namespace {

std::atomic<int> gPotSleeps{0};
std::atomic<int> gOtherSleeps{0};
// Sorts pauses by length, so that waits of another duration do not upset the count of pot writes
// that the tests compare.
void CountSleep(uint32_t ms) { (ms == TCameraPotsFacade::kWriteDelayMs ? gPotSleeps : gOtherSleeps)++; }
// Observer callback: the opaque pointer is the fixture's notified counter, so each notification
// adds one.
unsigned int Bump(void* counter) {
  ++*static_cast<int*>(counter);
  return 0;
}

// Two uneven pots: Pot0 has a rail and voltage limits but no allowed range, Pot1 has the allowed
// range but neither of the others. Addresses come with and without 0x, and group B lacks NoPots,
// so one file covers the present and the missing form of these keys.
const char* kTwoGroups =
    "{'A': {'NoPots': '2', 'Pot0_Name': 'Offset', 'Pot0_I2CAddress': '2C', 'Pot0_I2CInternalAddress': '1', "
    "'Pot0_Max': '3.3', 'Pot0_Min': '-1.5', 'Pot0_Default': '128', 'Pot0_RailI2CAddressHex': '0x48', "
    "'Pot0_RailI2CInternalAddressHex': '0x02', 'Pot0_RailVoltageMax': '5.0', 'Pot0_RailVoltageMin': '0.5', "
    "'Pot1_Name': 'Gain', 'Pot1_I2CAddress': '0x2F', 'Pot1_I2CInternalAddress': '3', 'Pot1_Default': '17', "
    "'Pot1_MaxAllowedValue': '0xC0', 'Pot1_MinAllowedValue': '10'}, "
    "'B': {'Other': '1'}}";

class CameraPotsTest : public HeadBusTest {
 protected:
  // The pots reach the head through the controller of the card, made before
  // the test.
  CameraPotsTest() : i2c(Open()) {}
  // Runs the base SetUp during construction, because i2c needs the head's controller in its
  // initializer. The SetUp override below therefore must not call the base one again.
  Micro* Open() {
    HeadBusTest::SetUp();
    return &FreshHead();
  }
  void SetUp() override {
    mScale = KelvoUtility::GetTimeScale();
    // Shrinks the real waiting time. The time scale and the sleep observer are global, so TearDown
    // puts the old scale back and clears the observer for the tests that follow.
    KelvoUtility::SetTimeScale(0.0001);
    gPotSleeps = 0;
    gOtherSleeps = 0;
    KelvoUtility::SetSleepObserver(&CountSleep);
    dir = KelvoTest::UniqueDir("camera_pots");
    pots.RegisterObserver(&observer);
  }
  void TearDown() override {
    // observer is declared after pots and so is destroyed before it; removing it here keeps pots
    // from holding a pointer to a dead observer.
    pots.RemoveObserver(&observer);
    KelvoUtility::SetSleepObserver(nullptr);
    HeadBusTest::TearDown();
    KelvoUtility::SetTimeScale(mScale);
  }
  std::string WriteIni(const std::string& name, const std::string& sections) {
    const std::string path = dir + "/" + name;
    ConfigParserFiles::Write(path, sections);
    return path;
  }
  std::map<std::string, std::string> ReadBack(const std::string& path) { return ConfigParserFiles::Read(path); }
  // Loading notifies once by itself, so tests that count notifications reset notified afterwards.
  // A failed ASSERT here leaves only this helper, not the calling test.
  void Load() { ASSERT_EQ(pots.LoadFile(WriteIni("pots.ini", kTwoGroups).c_str()), 0); }

  // Declaration order matters: pots is built with the address of i2c, so i2c has to be constructed
  // first and destroyed last.
  TCameraI2c i2c;
  TCameraPotsFacade pots{&i2c};
  int notified = 0;
  KelvoUtility::TKelvoObserverCallBack observer{&Bump, &notified};
  std::string dir;

 private:
  double mScale = 1.0;
};

// Gives the bit pattern of a float, so that float and integer attributes can share one uint32_t
// column and are compared exactly.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

TEST_F(CameraPotsTest, LoadsGroupsAndEveryPotAttribute) {
  Load();
  EXPECT_EQ(notified, 1);
  int groups = -1;
  pots.GetNumberGroups(&groups);
  ASSERT_EQ(groups, 2);
  char name[TCameraPotsFacade::kNameLength];
  ASSERT_EQ(pots.GetGroupName(1, name), 0);
  EXPECT_STREQ(name, "B");
  int count = -1;
  ASSERT_EQ(pots.GetNumberPotsInGroup(0, &count), 0);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(pots.GetNumberPotsInGroup(1, &count), 0);
  EXPECT_EQ(count, 0);  // no "NoPots": a group without pots

  ASSERT_EQ(pots.GetPotInfo(0, 1, kPotName, name), 0);
  EXPECT_STREQ(name, "Gain");
  struct Case {
    int pot, kind;
    uint32_t expected;
  } cases[] = {
      {0, kPotI2CAddress, 0x2C},      {1, kPotI2CAddress, 47},  // "2F" and "0x2F" alike
      {0, kPotInternalAddress, 1},    {1, kPotInternalAddress, 3},
      {0, kPotMax, Bits(3.3f)},       {0, kPotMin, Bits(-1.5f)},  {1, kPotMax, Bits(0.0f)},
      {0, kPotValue, 0xFFFFFFFFu},    // not read yet
      {0, kPotMinAllowed, 0},         {0, kPotMaxAllowed, 255},  // missing: 0x00 and 0xFF
      {1, kPotMinAllowed, 0x10},      {1, kPotMaxAllowed, 0xC0},
      {0, kPotRailVoltageMax, Bits(5.0f)}, {0, kPotRailVoltageMin, Bits(0.5f)},
      {0, kPotHasRail, 1},            {1, kPotHasRail, 0},
      {0, 6, 0xDEADBEEF},             {0, 12, 0xDEADBEEF},  {0, -1, 0xDEADBEEF},  // untouched
  };
  // Every call answers 0, even for the kinds 6, 12 and -1 that write nothing; the 0xDEADBEEF put
  // in beforehand is what tells an untouched output from a written zero.
  for (const auto& c : cases) {
    uint32_t out = 0xDEADBEEF;
    EXPECT_EQ(pots.GetPotInfo(0, c.pot, c.kind, &out), 0);
    EXPECT_EQ(out, c.expected) << "pot " << c.pot << " kind " << c.kind;
  }
  // Loading and GetPotInfo work on the file's data alone; no pot or rail is asked.
  EXPECT_TRUE(Transfers().empty());
}

// A failed load does not keep the earlier groups: it answers 1, empties the facade and still
// notifies once. In the negative count case group A is valid, yet the -1 in group B refuses the
// whole file.
TEST_F(CameraPotsTest, FilesThatCannotBeLoadedLeaveTheFacadeEmpty) {
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing", dir + "/absent.ini"},
      {"no sections", dir + "/nosections.ini"},
      {"negative count", WriteIni("negative.ini", "{'A': {'NoPots': '2'}, 'B': {'NoPots': '-1'}}")},
      {"folder", dir},
  };
  ASSERT_TRUE(KelvoTest::WriteFile(dir + "/nosections.ini", "NoPots=3\n"));
  for (const auto& c : cases) {
    // Fills the facade first, so that the zero groups seen below come from the failed load and not
    // from a facade that was empty anyway.
    Load();
    notified = 0;
    EXPECT_EQ(pots.LoadFile(c.path.c_str()), 1) << c.name;
    int groups = -1;
    pots.GetNumberGroups(&groups);
    EXPECT_EQ(groups, 0) << c.name;
    EXPECT_EQ(notified, 1) << c.name;
    char name[TCameraPotsFacade::kNameLength];
    EXPECT_EQ(pots.GetGroupName(0, name), 1) << c.name;
  }
}

// Pot0 has internal address 0x01 and its default register is 0x21, which is 0x20 higher. With
// defaults on, the value 200 (0xC8) goes to both, yet the pair counts as one value: one pause and
// one notification.
TEST_F(CameraPotsTest, ValuesGoToTheRegisterAndWithTheDefaultsSwitchToTheDefaultRegisterToo) {
  struct Case {
    bool defaults;
    std::vector<Transfer> sent;
  } cases[] = {
      {true, {{'W', 0x2C, {0x01, 0xC8}}, {'W', 0x2C, {0x21, 0xC8}}}},
      {false, {{'W', 0x2C, {0x01, 0xC8}}}},
  };
  for (const auto& c : cases) {
    Load();
    pots.SetPotDefaultEnable(c.defaults);
    ClearTransfers();
    notified = 0;
    gPotSleeps = 0;
    EXPECT_EQ(pots.SetPotValue(0, 0, 200), 0);
    EXPECT_EQ(Transfers(), c.sent);
    EXPECT_EQ(gPotSleeps, 1);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(pots.Pot(0, 0)->value, -1);  // only a read makes the value known
    EXPECT_EQ(Bus().ReadRegister(0x2C, 1), 0xC8);
    // Starts as the opposite of the expected answer, so the check fails if the getter leaves it
    // alone.
    bool on = !c.defaults;
    pots.GetPotDefaultEnable(on);
    EXPECT_EQ(on, c.defaults);
  }
}

// A read takes two transfers, the register number written and then one byte read. When either
// fails the call still answers 0, the caller gets -1, and the value stored from the last good read
// stays.
TEST_F(CameraPotsTest, ReadingAPotAsksItsRegisterAndAFailedReadGivesNoValue) {
  Load();
  Bus().Device(0x2C).registers[1] = 0x9A;
  int value = 0;
  EXPECT_EQ(pots.GetPotValue(0, 0, &value), 0);
  EXPECT_EQ(value, 0x9A);
  EXPECT_EQ(pots.Pot(0, 0)->value, 0x9A);
  EXPECT_EQ(Transfers(), (std::vector<Transfer>{{'W', 0x2C, {0x01}}, {'R', 0x2C, {0x9A}}}));

  for (int failAfter : {0, 1}) {
    // The number of transfers that still succeed: 0 fails the register write, 1 lets it through
    // and fails the read after it.
    card->transfersLeft = failAfter;
    value = 5;
    EXPECT_EQ(pots.GetPotValue(0, 0, &value), 0);
    EXPECT_EQ(value, -1) << failAfter;
    EXPECT_EQ(pots.Pot(0, 0)->value, 0x9A) << failAfter;
  }
}

TEST_F(CameraPotsTest, TheRailAnswersItsByteOrZeroWhenATransferFails) {
  Load();
  Bus().Device(0x48).registers[2] = 77;
  struct Case {
    int failAfter;
    // Here -1 sets no limit, so the read succeeds with 77; with 0 or 1 transfers left one of the
    // two steps fails. A failed rail read gives 0, not the -1 that a failed pot read gives.
    int expected;
  } cases[] = {{-1, 77}, {0, 0}, {1, 0}};
  for (const auto& c : cases) {
    card->transfersLeft = c.failAfter;
    int value = -5;
    EXPECT_EQ(pots.GetRailValue(0, 0, &value), 0);
    EXPECT_EQ(value, c.expected) << c.failAfter;
  }
}

// Switching on sends values already read to both registers. Right after loading none is known, so
// nothing is sent; after Pot0 alone is read, only its 0x40 goes out, and Pot1 on 0x2F is left
// alone.
TEST_F(CameraPotsTest, SwitchingDefaultsOnRewritesOnlyTheValuesRead) {
  Load();
  EXPECT_EQ(pots.SetPotDefaultEnable(true), 0);
  EXPECT_TRUE(Transfers().empty());  // every value still unknown
  Bus().Device(0x2C).registers[1] = 0x40;
  int value = 0;
  pots.GetPotValue(0, 0, &value);
  // Off again, so that the next call is a real change from off to on, now with one value known.
  pots.SetPotDefaultEnable(false);
  ClearTransfers();
  gPotSleeps = 0;
  EXPECT_EQ(pots.SetPotDefaultEnable(true), 0);
  EXPECT_EQ(Transfers(), (std::vector<Transfer>{{'W', 0x2C, {0x01, 0x40}}, {'W', 0x2C, {0x21, 0x40}}}));
  EXPECT_EQ(gPotSleeps, 1);
}

// Each file default goes to the pot's register and to the one 0x20 above it, although this test
// never switches defaults on. Two pots make four transfers but only two pauses and two
// notifications, as these count values and not transfers.
TEST_F(CameraPotsTest, CommittingWritesEveryDefaultInFileOrder) {
  Load();
  ClearTransfers();
  notified = 0;
  EXPECT_EQ(pots.CommitValuesFromFile(), 0);
  EXPECT_EQ(Transfers(), (std::vector<Transfer>{{'W', 0x2C, {0x01, 128}},
                                                    {'W', 0x2C, {0x21, 128}},
                                                    {'W', 0x2F, {0x03, 17}},
                                                    {'W', 0x2F, {0x23, 17}}}));
  EXPECT_EQ(gPotSleeps, 2);
  EXPECT_EQ(notified, 2);
}

TEST_F(CameraPotsTest, IndicesOutsideTheLoadedRangesAnswerOneAndTouchNothing) {
  Load();
  ClearTransfers();
  notified = 0;
  struct Case {
    int group, pot;
  } cases[] = {{-1, 0}, {2, 0}, {0, -1}, {0, 2}, {1, 0}, {1000000, 0}};
  for (const auto& c : cases) {
    uint32_t out = 0xDEADBEEF;
    EXPECT_EQ(pots.GetPotInfo(c.group, c.pot, kPotI2CAddress, &out), 1);
    EXPECT_EQ(out, 0xDEADBEEFu);
    int value = -7;
    EXPECT_EQ(pots.GetPotValue(c.group, c.pot, &value), 1);
    EXPECT_EQ(pots.GetRailValue(c.group, c.pot, &value), 1);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(pots.SetPotValue(c.group, c.pot, 9), 1);
  }
  char name[TCameraPotsFacade::kNameLength] = "unchanged";
  int count = -7;
  for (int group : {-1, 2}) {
    EXPECT_EQ(pots.GetGroupName(group, name), 1);
    EXPECT_EQ(pots.GetNumberPotsInGroup(group, &count), 1);
  }
  EXPECT_STREQ(name, "unchanged");
  EXPECT_EQ(count, -7);
  EXPECT_TRUE(Transfers().empty());
  EXPECT_EQ(gPotSleeps, 0);
  EXPECT_EQ(notified, 0);
}

// Section lines are parted by two blank lines, with none after the last. A file that already
// exists is also answered with 0, so the result does not tell whether anything was written.
TEST_F(CameraPotsTest, TheEmptyFileHoldsTheSectionLinesAndAnExistingFileIsKept) {
  Load();
  const std::string fresh = dir + "/empty.ini";
  EXPECT_EQ(pots.CreateEmptyINIFile(fresh.c_str()), 0);
  EXPECT_EQ(KelvoTest::ReadFile(fresh), "[A]\n\n\n[B]\n");
  const std::string existing = dir + "/existing.ini";
  ASSERT_TRUE(KelvoTest::WriteFile(existing, "[Keep]\nx=1\n"));
  EXPECT_EQ(pots.CreateEmptyINIFile(existing.c_str()), 0);
  EXPECT_EQ(KelvoTest::ReadFile(existing), "[Keep]\nx=1\n");
}

// Saving replaces each loaded default with the value read from the pot: Pot0 goes from 128 to 154,
// and Pot1 from 17 to the 0 its simulated register holds. Addresses are written as two hex digits
// without 0x, voltages with four decimals and defaults as three digits.
TEST_F(CameraPotsTest, SavedFilesHoldEveryKeyWithTheValuesReadFromThePots) {
  Load();
  Bus().Device(0x2C).registers[1] = 154;
  ClearTransfers();
  const std::string path = dir + "/saved.ini";
  ASSERT_EQ(pots.SaveFile(path.c_str()), 0);
  // Each pot was read from the hardware for its default.
  EXPECT_EQ(Transfers().size(), 4u);

  const auto keys = ReadBack(path);
  const std::map<std::string, std::string> expected = {
      {"A.NoPots", "2"},
      {"A.Pot0_Name", "Offset"},
      {"A.Pot0_I2CAddress", "2C"},
      {"A.Pot0_I2CInternalAddress", "01"},
      {"A.Pot0_Max", "3.3000"},
      {"A.Pot0_Min", "-1.5000"},
      {"A.Pot0_Default", "154"},
      {"A.Pot0_RailI2CAddressHex", "48"},
      {"A.Pot0_RailI2CInternalAddressHex", "02"},
      {"A.Pot0_RailVoltageMax", "5.0000"},
      {"A.Pot0_RailVoltageMin", "0.5000"},
      {"A.Pot1_Name", "Gain"},
      {"A.Pot1_I2CAddress", "2F"},
      {"A.Pot1_I2CInternalAddress", "03"},
      {"A.Pot1_Max", "0.0000"},
      {"A.Pot1_Min", "0.0000"},
      {"A.Pot1_Default", "000"},
      {"A.Pot1_RailI2CAddressHex", "00"},
      {"A.Pot1_RailI2CInternalAddressHex", "00"},
      {"A.Pot1_RailVoltageMax", "0.0000"},
      {"A.Pot1_RailVoltageMin", "0.0000"},
      {"B.NoPots", "0"},
  };
  // The whole map is compared, so an extra key fails too; the allowed-range keys are not among
  // those a save writes.
  EXPECT_EQ(keys, expected);

  // Our own reader takes the file back.
  TCameraPotsFacade again(&i2c);
  // Closes the loop between the two formats: 2F is read back as hex, 154 as decimal and -1.5000 as
  // a float.
  ASSERT_EQ(again.LoadFile(path.c_str()), 0);
  EXPECT_EQ(again.Pot(0, 0)->defaultValue, 154);
  EXPECT_EQ(again.Pot(0, 1)->i2cAddress, 0x2F);
  EXPECT_EQ(again.Pot(0, 0)->railInternalAddress, 2);
  EXPECT_FLOAT_EQ(again.Pot(0, 0)->min, -1.5f);
}

// Saving updates its own keys in place. Other and Pot1_MaxAllowedValue are not among them, so they
// survive with their text unchanged, 0x prefix included, while Pot1's default 17 is rewritten as
// 017.
TEST_F(CameraPotsTest, SavingIntoAnExistingFileKeepsItsOtherKeys) {
  const std::string path = WriteIni("pots.ini", kTwoGroups);
  ASSERT_EQ(pots.LoadFile(path.c_str()), 0);
  card->transfersLeft = 0;  // the pots cannot be read: their defaults stay
  ASSERT_EQ(pots.SaveFile(path.c_str()), 0);
  const auto keys = ReadBack(path);
  EXPECT_EQ(keys.at("B.Other"), "1");
  EXPECT_EQ(keys.at("A.Pot1_MaxAllowedValue"), "0xC0");
  EXPECT_EQ(keys.at("A.Pot0_Default"), "128");
  EXPECT_EQ(keys.at("A.Pot1_Default"), "017");
  EXPECT_EQ(keys.at("A.Pot0_I2CAddress"), "2C");
}

// Three targets that cannot be written: a path in a folder that does not exist, a path that is
// itself a folder, and null. The folder must still be a folder afterwards, not replaced by a file.
TEST_F(CameraPotsTest, AFailedSaveAnswersNonZeroAndLeavesTheTargetAsItWas) {
  Load();
  EXPECT_NE(pots.SaveFile((dir + "/missing/saved.ini").c_str()), 0);
  const std::string folder = dir + "/afolder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  EXPECT_NE(pots.SaveFile(folder.c_str()), 0);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_NE(pots.SaveFile(nullptr), 0);
}

// The 200-character group name fits and comes back whole, while the 600-character pot name is cut
// to at most 511. Comparing it with a run of n of its own length shows that the cut text holds
// nothing else.
TEST_F(CameraPotsTest, LongNamesAreCutToTheirFields) {
  const std::string longName(600, 'n');
  const std::string group(200, 'g');
  const std::string path =
      WriteIni("long.ini", "{'" + group + "': {'NoPots': '1', 'Pot0_Name': '" + longName + "'}}");
  ASSERT_EQ(pots.LoadFile(path.c_str()), 0);
  char name[TCameraPotsFacade::kNameLength];
  ASSERT_EQ(pots.GetGroupName(0, name), 0);
  EXPECT_EQ(std::string(name), group);
  ASSERT_EQ(pots.GetPotInfo(0, 0, kPotName, name), 0);
  EXPECT_LE(std::strlen(name), 511u);
  EXPECT_GT(std::strlen(name), 0u);
  EXPECT_EQ(std::string(name), std::string(std::strlen(name), 'n'));
  // The caller's size includes the terminator, so eight bytes hold seven characters.
  char small[8];
  TIniFileParser::GetStringFromSection(path.c_str(), group.c_str(), "Pot0_Name", small, sizeof small);
  EXPECT_STREQ(small, "nnnnnnn");
}

TEST_F(CameraPotsTest, TheIniReadersConvertAsTheFileFormatSays) {
  const std::string path =
      WriteIni("values.ini", "{'S': {'a': '2F', 'b': '0x2F', 'c': '0X2f', 'd': 'zz', 'e': '1G', 'f': '12.75', "
                             "'g': '0x10', 'h': 'text'}, 'T': {}, 'U': {}}");
  EXPECT_EQ(TIniFileParser::GetNumberOfSections(path.c_str()), 3);
  EXPECT_EQ(TIniFileParser::GetNumberOfSections((dir + "/absent.ini").c_str()), 0);
  struct Case {
    const char* key;
    // Hex parsing takes 0x or 0X as optional and stops at the first character that is no hex
    // digit: 1G gives 1, while zz and a missing key give 0.
    unsigned int hex;
  } cases[] = {{"a", 47}, {"b", 47}, {"c", 47}, {"d", 0}, {"e", 1}, {"missing", 0}};
  for (const auto& c : cases) EXPECT_EQ(TIniFileParser::GetIntHexFromSection(path.c_str(), "S", c.key), c.hex) << c.key;
  EXPECT_EQ(TIniFileParser::GetIntHexFromSectionDefault(path.c_str(), "S", "missing", "0xFF"), 255u);
  EXPECT_FLOAT_EQ(TIniFileParser::GetFloatFromSection(path.c_str(), "S", "f"), 12.75f);
  EXPECT_EQ(TIniFileParser::GetIntFromSection(path.c_str(), "S", "g"), 16);
  // Five bytes just hold "text" with its terminator, so it comes back whole, while the five
  // characters of 12.75 lose their last one.
  char text[5];
  TIniFileParser::GetStringFromSection(path.c_str(), "S", "h", text, sizeof text);
  EXPECT_STREQ(text, "text");
  TIniFileParser::GetStringFromSection(path.c_str(), "S", "f", text, sizeof text);
  EXPECT_STREQ(text, "12.7");
}

TEST_F(CameraPotsTest, TheCameraI2cMakesOneBurstTransferPerCall) {
  // The first byte selects register 5 and the following ones go to successive registers: 0x11
  // lands in 5 and 0x22 in 6.
  unsigned char bytes[3] = {0x05, 0x11, 0x22};
  EXPECT_EQ(i2c.Write(0x2D, bytes, 3), 0);
  EXPECT_EQ(Bus().ReadRegister(0x2D, 6), 0x22);
  unsigned char in[2] = {};
  EXPECT_EQ(i2c.Read(0x2D, in, 2), 0);
  EXPECT_EQ(in[0], 0x11);  // from the register the write addressed
  EXPECT_EQ(Transfers().size(), 2u);
  card->transfersLeft = 0;
  EXPECT_EQ(i2c.Write(0x2D, bytes, 3), 2);
  EXPECT_EQ(i2c.Read(0x2D, in, 2), 2);
  // A missing controller gives the same 2 as a failed transfer.
  TCameraI2c none(nullptr);
  EXPECT_EQ(none.Write(0x2D, bytes, 1), 2);
}

TEST_F(CameraPotsTest, TheBrevanSetUpFillsItsFixedTablesAndCutsLargerFiles) {
  std::string sections = "{";
  // One more of each than the tables hold: 19 sections against 18 groups, and 25 pots against 24
  // in each group. S1 has a negative count, and only Pot0 has keys of its own.
  for (int s = 0; s < 19; ++s)
    sections += "'S" + std::to_string(s) + "': {'NoPots': '" + (s == 1 ? "-2" : "25") +
                "', 'Pot0_Name': 'P', 'Pot0_I2CAddress': '2E', 'Pot0_Default': '9', 'Pot0_Max': '1.5'},";
  sections += "}";
  const std::string path = WriteIni("brevan.ini", sections);
  auto info = std::make_unique<BrevanPotInfo>();
  // Zeroed first, so that the fields read below are 0 unless the set-up fills them.
  std::memset(info.get(), 0, sizeof(BrevanPotInfo));
  TBrevanPotsSetup setup(info.get(), micro);
  EXPECT_EQ(setup.GetInfoPointer(), info.get());

  // With 0 as the second argument the names, addresses and limits are filled but the file's
  // default of 9 is not taken over, and no pause is made. The negative count of S1 becomes 0 pots
  // here instead of refusing the file, and a pot without a name key is named "0".
  EXPECT_EQ(setup.SetupBrevanDefaults(path.c_str(), 0), 18);
  EXPECT_EQ(gPotSleeps, 0);
  EXPECT_STREQ(info->groupNames[17], "S17");
  EXPECT_EQ(info->potCounts[0], 24);
  EXPECT_EQ(info->potCounts[1], 0);
  EXPECT_EQ(info->pots[0][0].i2cAddress, 0x2E);
  EXPECT_FLOAT_EQ(info->pots[0][0].max, 1.5f);
  EXPECT_EQ(info->pots[0][0].defaultValue, 0);
  EXPECT_STREQ(info->pots[0][23].name, "0");

  EXPECT_EQ(setup.SetupBrevanDefaults(path.c_str(), 1), 18);
  EXPECT_EQ(info->pots[0][0].defaultValue, 9);
  // S1 has no pots, so 17 of the 18 groups count with 24 pots each: 408 pauses.
  EXPECT_EQ(gPotSleeps, 17 * 24);
  EXPECT_TRUE(Transfers().empty());

  const std::string fresh = dir + "/brevan_out.ini";
  EXPECT_EQ(setup.SaveBrevanDefaults(fresh.c_str()), 0);
  const std::string text = KelvoTest::ReadFile(fresh);
  EXPECT_EQ(text.rfind("[S0]\n\n\n[S1]\n\n\n", 0), 0u);
  // The last section is S17, because S18 was cut when the file was loaded.
  EXPECT_EQ(text.substr(text.size() - 6), "[S17]\n");
  const std::string before = KelvoTest::ReadFile(path);
  EXPECT_EQ(setup.SaveBrevanDefaults(path.c_str()), 0);
  EXPECT_EQ(KelvoTest::ReadFile(path), before);
  // The answer is the number of groups taken, so a missing file gives 0.
  EXPECT_EQ(setup.SetupBrevanDefaults((dir + "/absent.ini").c_str(), 1), 0);
}

}  // namespace
