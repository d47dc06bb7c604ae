// Memory images of the program texts: addresses, the fill line, the byte
// orders of the pattern and loop-block memories, and the line reader.
#include <gtest/gtest.h>

#include <string>

#include "MIF.h"
#include "PatternProgram.h"

namespace {

std::string Translate(const std::string& text, int kind) {
  TMIF mif;
  return mif.Translate(text.c_str(), static_cast<int>(text.size()), kind);
}

std::string PatternText(int lines, long long word) {
  std::string text;
  for (int i = 0; i < lines; ++i) PatternProgram::AppendPatternLine(text, word, i);
  return text + "-1\n";
}

TEST(MemoryImage, PatternMemoryAddressesAndFill) {
  const std::string image = Translate(PatternText(10, 0x0123456789abLL), TMIF::kPatternMemory);
  // Bytes 01 23 45 67 89 ab, highest first, are written lowest first.
  const std::string reversed = "101010111000100101100111010001010010001100000001";
  EXPECT_EQ(image.substr(0, image.find("000 :")),
            "WIDTH=48;\nDEPTH=512;\n\nADDRESS_RADIX=HEX;\nDATA_RADIX=BIN;\nCONTENT BEGIN\n");
  EXPECT_NE(image.find("000 : " + reversed + ";\n"), std::string::npos);
  EXPECT_NE(image.find("009 : " + reversed + ";\n[00a..1ff] : " + std::string(48, '0') + ";\nEND;"),
            std::string::npos);
  EXPECT_EQ(image.find("00a :"), std::string::npos);
}

TEST(MemoryImage, LoopBlockWordsAndKinds) {
  std::string text;
  // Address 300: byte 2c with flags bit 0 set (flags 2 + 1 = 3).
  PatternProgram::AppendLoopLine(text, 300, 2, 0x1234, 0);
  text += "-1\n";
  // 03 2c 12 34 as a 32-bit value, less its top 3 or 5 bits.
  const std::string value = "00000011001011000001001000110100";
  const std::string first = Translate(text, TMIF::kFirstLoopBlock);
  EXPECT_NE(first.find("WIDTH=29;\nDEPTH=128;"), std::string::npos);
  EXPECT_NE(first.find("00 : " + value.substr(3) + ";\n[01..7f] : " + std::string(29, '0') + ";\nEND;"),
            std::string::npos);
  const std::string other = Translate(text, TMIF::kLoopBlock);
  EXPECT_NE(other.find("WIDTH=27;"), std::string::npos);
  EXPECT_NE(other.find("00 : " + value.substr(5) + ";\n"), std::string::npos);
  EXPECT_EQ(Translate(text, 3), "");
}

TEST(MemoryImage, FullOrOverfullTextHasNoFillLine) {
  std::string text;
  for (int i = 0; i < 127; ++i) PatternProgram::AppendLoopLine(text, i, 0, 0, i);
  const std::string image = Translate(text + "-1\n", TMIF::kLoopBlock);
  EXPECT_NE(image.find("7e : "), std::string::npos);
  EXPECT_EQ(image.find("7f"), std::string::npos) << "one address left gets no fill line";
  EXPECT_EQ(image.find('['), std::string::npos);

  // More lines than the memory holds are cut at its depth.
  std::string longer;
  for (int i = 0; i < 140; ++i) PatternProgram::AppendLoopLine(longer, i, 0, 0, i);
  const std::string cut = Translate(longer + "-1\n", TMIF::kLoopBlock);
  EXPECT_NE(cut.find("7f : "), std::string::npos);
  EXPECT_EQ(cut.find("80 : "), std::string::npos);
}

TEST(MemoryImage, LinesOfAText) {
  TMIF mif;
  const std::string text = "first\r\nsecond\n" + std::string(512, '1') + "\nlast";
  const int n = static_cast<int>(text.size());
  EXPECT_STREQ(mif.GetLine(0, n, text.c_str()), "first");
  EXPECT_STREQ(mif.GetLine(1, n, text.c_str()), "second");
  EXPECT_STREQ(mif.GetLine(2, n, text.c_str()), "") << "longer than 511 characters";
  EXPECT_STREQ(mif.GetLine(3, n, text.c_str()), "last");
  EXPECT_STREQ(mif.GetLine(4, n, text.c_str()), "");
  EXPECT_STREQ(mif.GetLine(1, 8, text.c_str()), "s") << "only the first length characters count";
  // A short line reads 0 for the digits it lacks: "101" is the top of the
  // address byte, which follows the flags byte in the word.
  const std::string image = mif.Translate("101\n-1\n", 7, TMIF::kLoopBlock);
  EXPECT_NE(image.find("00 : 000" + std::string("10100000") + std::string(16, '0') + ";\n"), std::string::npos);
}

}  // namespace
