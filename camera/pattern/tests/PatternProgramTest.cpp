// The pattern text of loop block 1: byte-exact lines, one copy per pattern
// and modifier combination, the pattern memory's line limit and missing
// patterns.
#include <gtest/gtest.h>

#include <string>

#include "AcqData.h"
#include "FakeCameraFiles.h"
#include "PatternGenerator.h"
#include "PatternGeneratorProbe.h"
#include "SlotState.h"

namespace {

std::string Instructions(const char* name, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    std::string flags = "00000000";
    flags[7] = (i & 1) != 0 ? '1' : '0';
    flags[6] = (i & 2) != 0 ? '1' : '0';
    flags[5] = (i & 4) != 0 ? '1' : '0';
    lines += std::string(name) + " 1 " + flags + " 0 0 0\n";
  }
  return lines;
}

// TWICE runs RD twice with the same flags and once with flag bit 0; FULL runs
// the 73-line BIG with seven modifier combinations (511 lines), OVER with
// eight; MISSING names a pattern the file lacks, twice.
std::string Master() {
  return "FileVersion = 3\nStructureVersion = 2\nVersion = 5\nCCD = TEST\n"
         "<TWICE> same pattern>\n<LB1>\n<A>\nRD 1 00000000 0 0 0\nRD 4 00000000 0 0 0\nRD 1 00000001 0 0 0\n<\\A>\n"
         "<\\LB1>\n<\\TWICE>\n"
         "<FULL> full memory>\n<LB1>\n<A>\n" + Instructions("BIG", 7) + "<\\A>\n<\\LB1>\n<\\FULL>\n"
         "<OVER> too long>\n<LB1>\n<A>\n" + Instructions("BIG", 8) + "<\\A>\n<\\LB1>\n<\\OVER>\n"
         "<MISSING> no pattern>\n<LB1>\n<A>\nNONE 1 00000000 0 0 0\nRD 1 00000000 0 0 0\nNONE 1 00000000 0 0 0\n"
         "<\\A>\n<\\LB1>\n<\\MISSING>\n";
}

std::string Patterns() {
  std::string big = "<BIG>\n";
  for (int i = 0; i < 72; ++i) big += "00000000\n";
  big += "00010000\n<\\BIG>\n";
  return "<RD>\n000000000000000000000000000000000000000000000101\n000100000000000000000000000000000000000000000011\n<\\RD>\n" +
         big;
}

class PatternText : public ::testing::Test {
 protected:
  void SetUp() override {
    fakefiles::Clear();
    fakefiles::WriteFile("program.txt", Master());
    fakefiles::WriteFile("program.pat", Patterns());
    PCICardNum = 3;
    g.ClearPattern();
    g.SetCurrentSystem(3);
    char dir[] = "", master[] = "program.txt", patterns[] = "program.pat";
    ASSERT_EQ(g.ReadTriggers(dir, master), 0);
    ASSERT_EQ(g.ReadPattern(0, dir, patterns), 0);
    p.ResetSettings();
  }
  void TearDown() override {
    p.ResetSettings();
    g.ClearPattern();
    PCICardNum = 0;
  }
  int Write(const char* section) {
    if (!p.UseSection(section)) return -1;
    return g.WritePattern();
  }
  static int Lines(const char* text) {
    int n = 0;
    for (const char* c = text; *c != '\0'; ++c) n += *c == '\n';
    return n;
  }

  TPatternGenerator& g = patternGenerator[3];
  PatternGeneratorProbe p{patternGenerator[3]};
  AcqData acq;
};

TEST_F(PatternText, EachPatternAndModifierCombinationOnceInOrderOfUse) {
  ASSERT_EQ(Write("TWICE"), 0);
  ASSERT_TRUE(g.IsPattern());
  // RD's two lines with modifiers off, then again with flag bit 0 (word bit
  // 8); the same combination a second time is not written again.
  EXPECT_STREQ(g.GetPattern(),
               "00000000 00000000 00000000 00000000 00000000 00000101         00\n"
               "00010000 00000000 00000000 00000000 00000000 00000011         01\n"
               "00000000 00000000 00000000 00000000 00000001 00000101         02\n"
               "00010000 00000000 00000000 00000000 00000001 00000011         03\n"
               "-1\n");
}

TEST_F(PatternText, PatternMemoryHoldsFiveHundredElevenLines) {
  ASSERT_EQ(Write("FULL"), 0);
  ASSERT_TRUE(g.IsPattern());
  EXPECT_EQ(Lines(g.GetPattern()), 512);
  EXPECT_NE(std::string(g.GetPattern()).find("        1fe\n-1\n"), std::string::npos);

  // Too long: no text, so the earlier one is never uploaded with new loop
  // blocks.
  EXPECT_EQ(Write("OVER"), 2);
  EXPECT_FALSE(g.IsPattern());
}

TEST_F(PatternText, MissingPatternIsNamedOnceAndLeavesNoText) {
  ASSERT_EQ(Write("TWICE"), 0);
  EXPECT_EQ(Write("MISSING"), 1);
  EXPECT_FALSE(g.IsPattern());
  EXPECT_STREQ(g.GetErrorText(), "NONE");

}

}  // namespace
