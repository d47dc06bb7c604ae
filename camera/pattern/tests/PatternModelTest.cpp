// The program model and its loaders: lists, instruction lines, pattern
// words, and what damaged input does to them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "AcqData.h"
#include "PatternGeneratorProbe.h"
#include "PatternFixtures.h"
#include "PatternGenerator.h"
#include "PatternModel.h"
#include "SlotState.h"

namespace {

TEST(PatternLists, HoldAtMost129EntriesAndAnswerNothingBeyondTheCount) {
  // The upper bound is itself a valid index: with lower bound 0 the positions run from 0 to 128.
  TPatternLines values(kPatternListUpper, 0, 1);
  for (int i = 0; i < 129; ++i) ASSERT_EQ(values.Add(i + 1), i);
  EXPECT_EQ(values.Add(999), -1);
  EXPECT_EQ(values.GetItemsInContainer(), 129);
  EXPECT_EQ(values[128], 129);
  // Reading past the count is allowed and gives 0 here, or null in a list of pointers. A 0 can
  // therefore not be told from a stored 0 without looking at the count.
  EXPECT_EQ(values[129], 0);
  EXPECT_EQ(values.Detach(129), -1);
  EXPECT_EQ(values.Detach(0), 0);
  EXPECT_EQ(values[0], 2) << "later entries move down";
  EXPECT_EQ(values.GetItemsInContainer(), 128);

  TLoopInstList insts(kPatternListUpper, 0, 1);
  for (int i = 0; i < 129; ++i) ASSERT_GE(insts.Add(new TLoopInst()), 0);
  // This object is on the stack, so the full list must refuse it: the flush with Delete below
  // would otherwise delete it.
  TLoopInst extra;
  EXPECT_EQ(insts.Add(&extra), -1);
  EXPECT_EQ(insts[129], nullptr);
  EXPECT_EQ(insts.Detach(200, BSShouldDelete::Delete), -1);
  EXPECT_EQ(insts.GetItemsInContainer(), 129);
  insts.Flush(BSShouldDelete::Delete);
  EXPECT_EQ(insts.GetItemsInContainer(), 0);
  EXPECT_EQ(insts[0], nullptr);

  // Lists built with a lower bound other than 0 count positions from it.
  BSIArrayAsVector<TLoopInst> based(5, 1, 1);
  TLoopInst one;
  // Add answers with the position counted from 0, whereas the index operator counts from the lower
  // bound. The first entry is thus added at 0 and read at 1.
  EXPECT_EQ(based.Add(&one), 0);
  EXPECT_EQ(based[1], &one);
  EXPECT_EQ(based[0], nullptr);
  EXPECT_EQ(based.ToZeroBase(1), 0);
  // The entry is a local object, so it must not be deleted with the list.
  based.Flush(BSShouldDelete::NoDelete);
}

TEST(LoopInst, ParsesInstructionLines) {
  struct Case {
    const char* line;
    bool loaded;
    const char* name;
    const char* count;
    unsigned pattern, timing, loop, multiplier;
  } cases[] = {
      {"HS 1024 00000101 1000 10 1", true, "HS", "1024", 5, 8, 2, 1},
      {"  \tVS-all NVS 1 11 100000000 10", true, "VS-all", "NVS", 1, 3, 256, 2},
      // Two blanks after the count: the first field reads empty and the
      // others move on; the multiplier field is not read.
      {"HS 1024  00000101 1000 10 1", true, "HS", "1024", 0, 5, 8, 2},
      // A carriage return ends the multiplier field.
      {"PDT 3 0 0 0 11\r", true, "PDT", "3", 0, 0, 0, 3},
      {"PDT 3 0 0 0 1x1", true, "PDT", "3", 0, 0, 0, 1},
      // Any character but '1' is a zero digit of the first three fields.
      {"PDT 3 1x1 2 1", true, "PDT", "3", 5, 0, 1, 0},
      {"<STRAY>", true, "<STRAY>", "", 0, 0, 0, 0},
      {"VS-st", true, "VS-st", "", 0, 0, 0, 0},
      {"  \\ not an instruction", false, "", "", 0, 0, 0, 0},
      {"", true, "", "", 0, 0, 0, 0},
  };
  // The flag fields are read as binary digits: 00000101 is 5, and the nine digits of 100000000
  // give 256. A blank ends a field, so a doubled blank makes an empty field with value 0. A stray
  // character counts as a zero digit in the first three fields (1x1 is 5) but ends the multiplier,
  // where 1x1 is 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TLoopInst inst;
    // Only the line starting with a backslash is refused. An empty line or a stray tag loads as an
    // instruction without a count, so a result other than null does not promise a usable
    // instruction.
    EXPECT_EQ(inst.Load(c.line) != nullptr, c.loaded);
    char name[64];
    inst.GetShortName(name);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(inst.mCount, c.count);
    EXPECT_EQ(inst.mPatternFlags, c.pattern);
    EXPECT_EQ(inst.mTimingFlags, c.timing);
    EXPECT_EQ(inst.mLoopFlags, c.loop);
    EXPECT_EQ(inst.mMultiplierFlags, c.multiplier);
  }
}

// Both buffers keep 31 characters and a terminator. The rest of a long word has to be skipped up
// to its blank, or it would be taken for the next field.
TEST(LoopInst, LongNamesAndCountsAreCutToTheirBuffers) {
  const std::string name(300, 'N');
  const std::string count(300, '7');
  TLoopInst inst;
  ASSERT_NE(inst.Load((name + " " + count + " 1 1 1 1").c_str()), nullptr);
  EXPECT_EQ(std::string(inst.mShortName), name.substr(0, 31));
  EXPECT_EQ(std::string(inst.mCount), count.substr(0, 31));
  EXPECT_EQ(inst.mMultiplierFlags, 1u) << "fields after a long token are still found";
}

// The text starts with the first line of digits; the name that a file gives in its header is
// passed to the constructor.
TPattern ReadPattern(const std::string& text) {
  std::istringstream s(text);
  TPattern p("VS-all");
  p.ReadLines(s);
  return p;
}

TEST(PatternLines, DigitsBecomeTheWordFromBit47) {
  struct Case {
    const char* text;
    int lines;
    long long first;
  } cases[] = {
      // The blank ends the digits; the fourth character makes it the last line.
      {"1111 0000\n0000\n", 1, 0xFLL << 44},
      {"11\t11 0000\n", 1, 0xFLL << 44},
      // A tab among the first four characters moves the last-line test.
      {"\t1110\n0000\n", 1, 0xELL << 44},
      {"11\t01\n0000\n<\\VS-all>\n", 2, 0xDLL << 44},
      {"\n0001\n", 2, 0},
      {"-1\n0001\n", 0, 0},
      {"  -3 \n", 0, 0},
      {"// comment\n10\n<\\VS-all>\n1\n", 1, 1LL << 47},
      {"0000\n0010\n", 2, 0},
      {"1111111111111111111111111111111111111111111111111111\n", 1, (1LL << 48) - 1},
  };
  // The first digit is bit 47, so 1111 gives f hex shifted by 44, and digits after the 48th are
  // ignored. The last-line test looks at the fourth character as typed, not at the fourth digit:
  // in "11, tab, 01" it is the 0, so reading goes on, though the word has the digits 1101. An
  // empty line counts as a line of zeros, a negative number ends the pattern without a line, and a
  // comment is passed over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TPattern p = ReadPattern(c.text);
    EXPECT_EQ(p.GetNumberLines(), c.lines);
    EXPECT_EQ(p.GetStoredLine(1), c.first);
  }
}

TEST(PatternLines, MoreThan129LinesAreNotStored) {
  std::string text;
  // The fourth digit is 0 in these lines, so none of them ends the pattern and only the limit can
  // stop the storing.
  for (int i = 0; i < 200; ++i) text += "0000\n";
  std::istringstream s(text);
  TPattern p("HS");
  p.ReadLines(s);
  EXPECT_EQ(p.GetNumberLines(), 129);
  // A value no stored line can have, to show that the failing GetLine leaves its output alone.
  long long word = -1;
  EXPECT_EQ(p.GetLine(130, &word), 1);
  EXPECT_EQ(word, -1);
}

class PatternWords : public ::testing::Test {
 protected:
  // The patterns take their settings from the generator of the current slot, so the slot number
  // has to match the generator the probe is built on. That generator is global, hence the reset
  // before and after each test.
  void SetUp() override {
    PCICardNum = 0;
    probe.ResetSettings();
  }
  void TearDown() override { probe.ResetSettings(); }
  // The settings copy of the slot's generator, as section selection makes it.
  void Settings(float crystal) { probe.CrystalSpeed() = crystal; }
  PatternGeneratorProbe probe{patternGenerator[0]};
  // GetLine puts the repeat code into bits 40 to 43 of the word it returns.
  static std::vector<long long> RepeatCodes(TPattern& p) {
    std::vector<long long> codes;
    for (int n = 1; n <= p.GetNumberLines(); ++n) {
      long long word = 0;
      EXPECT_EQ(p.GetLine(n, &word), 0);
      codes.push_back((word >> 40) & 0xF);
    }
    return codes;
  }
  AcqData acq;
};

TEST_F(PatternWords, RepeatCodesFollowTheCrystalSpeed) {
  std::istringstream s{std::string(fixtures::kPatterns)};
  TPatternList list(kPatternListUpper, 0, 1);
  LoadPatterns(s, list);
  TPattern& vsAll = *list[1];
  // The position depends on the order of the shared pattern file, and the expected codes below
  // need exactly 8 lines, so both are checked first.
  ASSERT_STREQ(vsAll.GetStem(), "VS-all");
  ASSERT_EQ(vsAll.GetNumberLines(), 8);

  Settings(12.5f);
  vsAll.SetSpeed(3);
  // The codes may differ within a pattern; the higher ones then come first.
  EXPECT_EQ(RepeatCodes(vsAll), (std::vector<long long>{1, 1, 1, 0, 0, 0, 0, 0}));
  vsAll.SetSpeed(10);
  EXPECT_EQ(RepeatCodes(vsAll), std::vector<long long>(8, 3));
  Settings(25.0f);
  // The same speed of 3 gives other codes once the crystal speed is doubled, so a code cannot be
  // worked out from the pattern's speed alone.
  vsAll.SetSpeed(3);
  EXPECT_EQ(RepeatCodes(vsAll), std::vector<long long>(8, 3));
  list.Flush(BSShouldDelete::Delete);
}

TEST_F(PatternWords, ModifiersSetTheirBits) {
  // The one line is all zeros and the speed is set to 0, so any bit in the word comes from the
  // modifiers or the head settings.
  TPattern p = ReadPattern("0000\n");
  Settings(25.0f);
  long long word = 0;
  p.SetSpeed(0);
  p.SetParameters(1, 1, 1, 1, 1, 1, 1, 1, 0);
  ASSERT_EQ(p.GetLine(1, &word), 0);
  // Bits 4 and 17 need a newer camera or trigger mode.
  EXPECT_EQ(word, (1LL << 25) | (1LL << 8) | (1LL << 9) | (1LL << 13) | (1LL << 14));

  // Both settings are switched on together, so the check below shows that the two bits appear but
  // not which setting brings which bit.
  probe.USBCamera() = true;
  probe.TriggerMode() = 1;
  Settings(25.0f);
  ASSERT_EQ(p.GetLine(1, &word), 0);
  EXPECT_EQ(word, (1LL << 25) | (1LL << 8) | (1LL << 9) | (1LL << 13) | (1LL << 14) | (1LL << 4) | (1LL << 17));

  // The PDT bit enters only on the heads that carry it, and inverted on one.
  probe.ResetSettings();
  probe.Fennick() = true;
  std::strcpy(probe.HeadModel(), "tst-ld,dd");
  Settings(25.0f);
  p.SetParameters(0, 0, 0, 0, 0, 0, 0, 0, 0);
  // With all modifiers 0 the bit is nevertheless set on this head: for a pattern with another name
  // than PDT, modifier 9 works the wrong way round, 0 setting bit 28 and 1 clearing it.
  ASSERT_EQ(p.GetLine(1, &word), 0);
  EXPECT_EQ(word, 1LL << 28);
  p.SetParameters(0, 0, 0, 0, 0, 0, 0, 0, 1);
  ASSERT_EQ(p.GetLine(1, &word), 0);
  EXPECT_EQ(word, 0) << "modifier 9 clears the PDT bit of a pattern not named PDT";
  probe.PellanCCD() = true;
  Settings(25.0f);
  ASSERT_EQ(p.GetLine(1, &word), 0);
  EXPECT_EQ(word, 1LL << 28) << "inverted on this head";

  // Lines count from 1 and this pattern has one, so 0 and 2 lie just outside.
  EXPECT_EQ(p.GetLine(0, &word), 1);
  EXPECT_EQ(p.GetLine(2, &word), 1);
}

// The trigger sections of a master file text.
struct Loaded {
  // The list is built from text alone, without a generator or a file.
  explicit Loaded(const std::string& text) : list(kPatternListUpper, 0, 1) {
    std::istringstream s(text);
    LoadTriggerSections(s, list);
  }
  // The sections are released with this object, so pointers taken from the list must not be used
  // after it is gone.
  ~Loaded() { ReleaseList(list); }
  TTriggerList list;
};

TEST(MasterFileModel, LoadsSectionsLoopBlocksBlocksAndInstructions) {
  Loaded m(fixtures::kMaster);
  ASSERT_EQ(m.list.GetItemsInContainer(), 7) << "the -1 line ends the list";
  const char* names[] = {"SINCIN", "VINCIN", "SEHPSN", "FIHCDN", "SINSNK", "KINCN", "SINCINX"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(m.list[i]->GetShortName(), names[i]);

  const TTrigger& single = *m.list[0];
  ASSERT_EQ(single.GetNumberLoopBlocks(), 2);
  const TLoopBlock& lb1 = *single.GetLoopBlockPtr(1);
  EXPECT_STREQ(lb1.GetShortName(), "LB1");
  ASSERT_EQ(lb1.GetNumberBlocks(), 2);
  EXPECT_STREQ(lb1.GetBlockPtr(1)->GetShortName(), "CURLFIX");
  EXPECT_EQ(lb1.GetBlockPtr(1)->GetNumberInsts(), 2);
  TLoopInst inst;
  // Blocks and instructions are numbered from 1. GetInst fills the caller's object and returns 0,
  // or 1 when there is no such instruction.
  ASSERT_EQ(lb1.GetBlockPtr(2)->GetInst(1, &inst), 0);
  EXPECT_STREQ(inst.mShortName, "PDT");
  EXPECT_STREQ(inst.mCount, "EXPOSURE");
  EXPECT_EQ(inst.mPatternFlags, 4u);
  const TLoopBlock& lb2 = *single.GetLoopBlockPtr(2);
  ASSERT_EQ(lb2.GetNumberBlocks(), 2);
  // A block without instructions is kept in the list, so the numbers of the blocks do not shift.
  EXPECT_EQ(lb2.GetBlockPtr(2)->GetNumberInsts(), 0) << "ENDDUMP has no instruction";

  EXPECT_EQ(single.GetLoopBlockPtr(3), nullptr);
  EXPECT_EQ(lb1.GetBlockPtr(0), nullptr);
  EXPECT_EQ(lb1.GetBlockPtr(1)->GetInst(3, &inst), 1);

  // Copies are deep: the copy keeps its blocks when the original goes.
  TLoopBlock copy;
  ASSERT_EQ(single.GetLoopBlock(1, &copy), 0);
  // The failing call must leave the copy made before as it was, which the next two checks rely on.
  EXPECT_EQ(single.GetLoopBlock(0, &copy), 1);
  EXPECT_NE(copy.GetBlockPtr(1), lb1.GetBlockPtr(1));
  EXPECT_STREQ(copy.GetBlockPtr(1)->GetShortName(), "CURLFIX");
  // The copy has blocks of its own, apart from those released with m, so they are deleted here.
  copy.DeleteList();
}

TEST(MasterFileModel, ListEndsOnlyWhereAHeaderIsExpected) {
  // A "-1" among the lines between sections does not end the list (it is
  // not the first line after the end line); a header with "-1" in its
  // description right after an end line does.
  Loaded m(
      "<SINCIN>\n<LB1>\n<B>\nVS 1 0 0 0 0\n<\\B>\n<\\LB1>\n<\\SINCIN>\n"
      "// x\n"
      "text\n-1\n<VINCIN>\n<LB1>\n<\\LB1>\n<\\VINCIN>\n"
      "<SEHPSN> mode -1>\n<LB1>\n<\\LB1>\n<\\SEHPSN>\n");
  // After the first section the "// x" line stands where a -1 would count, which makes the later
  // -1 plain text. The third header comes right after an end line, so the -1 in it ends the list
  // before SEHPSN is stored.
  ASSERT_EQ(m.list.GetItemsInContainer(), 2);
  EXPECT_STREQ(m.list[1]->GetShortName(), "VINCIN");
}

TEST(MasterFileModel, DamagedInputEndsWithWhatWasRead) {
  const std::string longLine(500, 'X');
  std::string manyInsts = "<SINCIN>\n<LB1>\n<B>\n";
  // Instructions beyond the 129th are read but not stored; the end lines after them must still be
  // found.
  for (int i = 0; i < 140; ++i) manyInsts += "VS 1 0 0 0 0\n";
  manyInsts += "<\\B>\n<\\LB1>\n<\\SINCIN>\n";
  std::string manySections;
  // The end lines say S while the sections are S0, S1 and so on: an end line closes what is open
  // without its name being compared.
  for (int i = 0; i < 140; ++i) manySections += "<S" + std::to_string(i) + ">\n<LB1>\n<\\LB1>\n<\\S>\n";

  struct Case {
    const char* what;
    std::string text;
    int sections;
    const char* firstName;
    int loopBlocks;
    int instsInFirstBlock;
  } cases[] = {
      {"ends inside a block", "<SINCIN>\n<LB1>\n<CURLFIX>\nVS 1 0 0 0 0\n", 1, "SINCIN", 1, 1},
      {"ends after a header", "<SINCIN>\n", 1, "SINCIN", 0, -1},
      {"'<' without '>'", "<SINCIN\n<LB1\n<BLOCK9\nVS 1 0 0 0 0\n<\\>\n<\\>\n<\\>\n", 1, "SINCIN", 1, 1},
      {"long name", "<" + std::string(40, 'A') + ">\n<" + std::string(40, 'L') + ">\n<\\L>\n<\\A>\n", 1,
       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 1, -1},
      {"long lines", "<SINCIN " + longLine + ">\n<LB1>\n<B>\n" + longLine + " 1 1 1 1 1\n<\\B>\n<\\LB1>\n<\\S>\n", 1,
       "SINCIN " "XXXXXXXXXXXXXXXXXXXXXXX", 1, 1},
      {"more than 129 instructions", manyInsts, 1, "SINCIN", 1, 129},
      {"more than 129 sections", manySections, 129, "S0", 1, -1},
      {"empty", "", 0, nullptr, 0, -1},
  };
  // A name runs from the '<' to the '>', or to the end of the line as it was read, and is then cut
  // to its buffer. In the case of the long lines the '>' is lost with the cut, so the blank and
  // the text after it become part of the name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded m(c.text);
    ASSERT_EQ(m.list.GetItemsInContainer(), c.sections);
    if (c.sections == 0) continue;
    EXPECT_STREQ(m.list[0]->GetShortName(), c.firstName);
    EXPECT_EQ(m.list[0]->GetNumberLoopBlocks(), c.loopBlocks);
    // A count of -1 stands for a case without a block, where there is nothing to look up.
    if (c.instsInFirstBlock >= 0) {
      const TBlock* block = m.list[0]->GetLoopBlockPtr(1)->GetBlockPtr(1);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(block->GetNumberInsts(), c.instsInFirstBlock);
    }
  }
}

TEST(PatternFileModel, LoadsEveryPatternOfTheFile) {
  std::istringstream s(std::string(fixtures::kPatterns) + std::string(300, 'x') + "<X>\n0001\n<" +
                       std::string(300, 'P') + ">\n0001\n");
  TPatternList list(kPatternListUpper, 0, 1);
  LoadPatterns(s, list);
  // Ten patterns of the shared file and the one with the long name. The "<X>" behind 300 other
  // characters is lost in the cut, so it opens no pattern and its digits are not stored.
  ASSERT_EQ(list.GetItemsInContainer(), 11);
  const char* stems[] = {"VS-st", "VS-all", "HV", "VH", "PDT", "HS-EXP2A10", "HS-SEXP2A10", "HS2A10", "HS-VH2A10-HR",
                         "VS-all"};
  for (int i = 0; i < 10; ++i) EXPECT_STREQ(list[i]->GetStem(), stems[i]);
  EXPECT_EQ(list[0]->GetNumberLines(), 2);
  // The second VS-all is an entry of its own and does not replace the first at position 1. The
  // number of vertical lines depends on this, as it is taken from the last one.
  EXPECT_EQ(list[9]->GetNumberLines(), 5);
  // Lines are cut at 254 characters: a '<' beyond them is not seen, and a
  // long name is cut with its line.
  EXPECT_EQ(std::string(list[10]->GetStem()), std::string(253, 'P'));
  list.Flush(BSShouldDelete::Delete);
}

}  // namespace
