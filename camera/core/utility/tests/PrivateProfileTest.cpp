/*
 * Runs the profile calls against small files that the tests write themselves. The fixture holds
 * one path: Ini puts a text there and String reads a value back from it, so Ini has to run before
 * a read, and a further Ini call replaces the document in mid-test. Where the exact bytes matter,
 * the buffer is filled with 'X' first, which shows what was written and what was left alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KelvoTestFiles.h"
#include "PrivateProfile.h"

using KelvoTest::ReadFile;
using KelvoTest::UniquePath;
using KelvoTest::WriteFile;

namespace {

class PrivateProfile : public ::testing::Test {
 protected:
  std::string Ini(const std::string& text) {
    WriteFile(path_, text);
    return path_;
  }
  // Returns the text up to the first terminator, so a name list would show only its first entry.
  // The number the call answers goes to answer when one is given; the default handed to the call
  // is "dflt", which a test can tell from any value in its file.
  std::string String(const char* section, const char* key, unsigned int size = 256, int* answer = nullptr) {
    std::string buffer(size, 'X');
    int result = GetPrivateProfileString(section, key, "dflt", &buffer[0], size, path_.c_str());
    if (answer != nullptr) *answer = result;
    return std::string(buffer.c_str());
  }

  std::string path_ = UniquePath("profile.ini");
};

// Base zero lets the prefix choose: 012 is octal and gives 10, 0x10 gives 16. Conversion stops at
// the first character that does not fit, so 12abc gives 12. A key with an empty value is present
// and gives 0; the default 99 is for a missing key or section.
TEST_F(PrivateProfile, IntConvertsAsStrtolWithBaseZero) {
  Ini("[Head]\nOctal=012\nHex=0x10\nTail=12abc\nEmpty=\nNegative=-7\nQuoted=\"42\"\n");
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"Octal", 10}, {"Hex", 16}, {"Tail", 12}, {"Empty", 0}, {"Negative", -7},
               {"Quoted", 42}, {"Missing", 99}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetPrivateProfileInt("Head", c.key, 99, path_.c_str()), c.expected) << c.key;
  }
  EXPECT_EQ(GetPrivateProfileInt("Cooling", "Octal", 99, path_.c_str()), 99);
}

TEST_F(PrivateProfile, KeyOnUnterminatedLastLineReadsAsAbsent) {
  Ini("[Head]\nFirst=1\nLast=5");
  EXPECT_EQ(GetPrivateProfileInt("Head", "First", -1, path_.c_str()), 1);
  EXPECT_EQ(GetPrivateProfileInt("Head", "Last", -1, path_.c_str()), -1);
  int answer = -1;
  EXPECT_EQ(String("Head", "Last", 256, &answer), "dflt");
  // The answer is 0 although "dflt" was copied: the length of a default is not counted, so a
  // caller can tell it from a value that was found.
  EXPECT_EQ(answer, 0);
  // A ';' ends the value as a line break does.
  Ini("[Head]\nLast=5;");
  EXPECT_EQ(GetPrivateProfileInt("Head", "Last", -1, path_.c_str()), 5);
}

TEST_F(PrivateProfile, NullArgumentsAnswerZeroOrLeaveBufferUntouched) {
  Ini("[Head]\nA=3\n");
  // A null section, key or path answers 0 and passes over the default 5, whereas a file that does
  // not exist gives the default.
  EXPECT_EQ(GetPrivateProfileInt(nullptr, "A", 5, path_.c_str()), 0);
  EXPECT_EQ(GetPrivateProfileInt("Head", nullptr, 5, path_.c_str()), 0);
  EXPECT_EQ(GetPrivateProfileInt("Head", "A", 5, nullptr), 0);
  EXPECT_EQ(GetPrivateProfileInt("Head", "A", 5, (path_ + ".absent").c_str()), 5);

  char buffer[8];
  std::memset(buffer, 'X', sizeof buffer);
  // A null default is refused even though key A exists and the default would not be needed.
  EXPECT_EQ(GetPrivateProfileString("Head", "A", nullptr, buffer, sizeof buffer, path_.c_str()), 0);
  EXPECT_EQ(GetPrivateProfileString("Head", "A", "d", nullptr, sizeof buffer, path_.c_str()), 0);
  // One byte would hold only the terminator, so this size is refused and not even that byte is
  // written.
  EXPECT_EQ(GetPrivateProfileString("Head", "A", "d", buffer, 1, path_.c_str()), 0);
  EXPECT_EQ(GetPrivateProfileString("Head", "A", "d", buffer, sizeof buffer, nullptr), 0);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'X'));
}

TEST_F(PrivateProfile, ValuesLoseSpacesAndQuotesButKeepTabs) {
  Ini("[Head]\nFormat = 1024 x 256 \nName=\"Kelvo Cam\"\nSingle='a b'\nTab=a\tb\nComment = on ; trailing\n");
  int answer = 0;
  // Spaces go from inside the value as well as from its ends: "1024 x 256" becomes "1024x256". The
  // answer 8 counts its characters without the terminator.
  EXPECT_EQ(String("Head", "Format", 256, &answer), "1024x256");
  EXPECT_EQ(answer, 8);
  EXPECT_EQ(String("Head", "Name"), "KelvoCam");
  EXPECT_EQ(String("Head", "Single"), "ab");
  EXPECT_EQ(String("Head", "Tab"), "a\tb");
  EXPECT_EQ(String("Head", "Comment"), "on");
}

TEST_F(PrivateProfile, NamesMatchWithoutCaseAndSpaces) {
  Ini("; comment line\n[Spectro Graph]\n  ID String = KX-1\nCurrent Position=17\n");
  // The requested names lose their spaces as the file's names do.
  EXPECT_EQ(String("Spectro Graph", "ID String"), "KX-1");
  EXPECT_EQ(String("spectrograph", "idstring"), "KX-1");
  EXPECT_EQ(String("SPECTRO GRAPH", " ID  STRING "), "KX-1");
  EXPECT_EQ(GetPrivateProfileInt("Spectro Graph", "Current Position", 0, path_.c_str()), 17);
}

TEST_F(PrivateProfile, FirstSectionAndFirstKeyWin) {
  Ini("[Head]\nA=1\nA=2\n[Cooling]\nB=3\n[Head]\nA=4\nC=5\n");
  // The search stops at the first A in the first [Head], so neither the 2 below it nor the 4 in
  // the later section is reached.
  EXPECT_EQ(GetPrivateProfileInt("Head", "A", 0, path_.c_str()), 1);
  // A key is looked for only up to the next section header.
  EXPECT_EQ(GetPrivateProfileInt("Head", "B", -1, path_.c_str()), -1);
  // The second [Head] is never read.
  EXPECT_EQ(GetPrivateProfileInt("Head", "C", -1, path_.c_str()), -1);
  EXPECT_EQ(GetPrivateProfileInt("Cooling", "B", 0, path_.c_str()), 3);
}

TEST_F(PrivateProfile, ScannerQuirksOfTheFileSyntax) {
  // A line without '=' joins the next line's key name: neither key is found.
  Ini("[Head]\nBroken\nNext=2\nAfter=3\n");
  EXPECT_EQ(GetPrivateProfileInt("Head", "Broken", -1, path_.c_str()), -1);
  EXPECT_EQ(GetPrivateProfileInt("Head", "Next", -1, path_.c_str()), -1);
  // The damage ends with the line that was joined: After is read normally.
  EXPECT_EQ(GetPrivateProfileInt("Head", "After", -1, path_.c_str()), 3);
  // A '[' inside a value starts a section header while sections are searched.
  Ini("[A]\nk=x[B]\n[B]\nk=2\n");
  // The search takes the "[B]" inside the value of k for the section. From there it meets the real
  // [B] header at once, which ends the section before any key, so k = 2 is not found.
  EXPECT_EQ(GetPrivateProfileInt("B", "k", -1, path_.c_str()), -1);
  // A comment line between keys and CR LF line ends.
  Ini("[A]\r\n; note=1\r\nk=7\r\n");
  EXPECT_EQ(GetPrivateProfileInt("A", "note", -1, path_.c_str()), -1);
  EXPECT_EQ(GetPrivateProfileInt("A", "k", -1, path_.c_str()), 7);
}

TEST_F(PrivateProfile, SectionListHoldsEveryNameWithTerminators) {
  Ini("[Head]\nA=1\n[Cooling]\nB=2\n");
  char buffer[32];
  std::memset(buffer, 'X', sizeof buffer);
  int answer = GetPrivateProfileString(nullptr, "ignored", "d", buffer, sizeof buffer, path_.c_str());
  // Each name counts with its own terminator, 4 + 1 + 7 + 1 = 13. The extra terminator that closes
  // the list is written but not counted.
  EXPECT_EQ(answer, 13);
  EXPECT_EQ(std::string(buffer, 14), std::string("Head\0Cooling\0\0", 14));

  Ini("no sections at all\n");
  std::memset(buffer, 'X', sizeof buffer);
  // With no section to list, the buffer gets an empty text and the default is not used, unlike a
  // key list for an absent section, which copies it.
  EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "d", buffer, sizeof buffer, path_.c_str()), 0);
  EXPECT_EQ(buffer[0], '\0');
}

TEST_F(PrivateProfile, KeyListOfASection) {
  Ini("[Head]\nA=1\n; skipped\nLong Name = 2\n[Cooling]\nB=3\n");
  char buffer[32];
  int answer = GetPrivateProfileString("Head", nullptr, "d", buffer, sizeof buffer, path_.c_str());
  // "A" takes 2 bytes with its terminator and "LongName" 9, together 11. Key names lose their
  // spaces in the list too, and the comment line adds no entry.
  EXPECT_EQ(answer, 11);
  EXPECT_EQ(std::string(buffer, 12), std::string("A\0LongName\0\0", 12));
  answer = GetPrivateProfileString("Absent", nullptr, "d", buffer, sizeof buffer, path_.c_str());
  EXPECT_EQ(answer, 0);
  EXPECT_STREQ(buffer, "d");
}

TEST_F(PrivateProfile, TruncationStaysInsideTheBuffer) {
  Ini("[Head]\nValue=abcdefghij\n[Cooling]\nB=2\n");
  // A single value is cut at size - 1.
  char buffer[16];
  std::memset(buffer, 'X', sizeof buffer);
  EXPECT_EQ(GetPrivateProfileString("Head", "Value", "d", buffer, 5, path_.c_str()), 4);
  // The comparison reaches one byte past the given size: the 'X' at index 5 must survive.
  EXPECT_EQ(std::string(buffer, 6), std::string("abcd\0X", 6));
  // A list ends with two terminators at size - 2.
  std::memset(buffer, 'X', sizeof buffer);
  // In 8 bytes "Head" and its terminator take 5, one letter of "Cooling" follows at index 5, and
  // the two terminators fill indexes 6 and 7. The answer is 6, where the whole list would give 13.
  EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "d", buffer, 8, path_.c_str()), 6);
  EXPECT_EQ(std::string(buffer, 9), std::string("Head\0C\0\0X", 9));
}

TEST_F(PrivateProfile, DefaultIsCopiedBoundedBySize) {
  std::string absent = path_ + ".absent";
  char buffer[8];
  std::memset(buffer, 'X', sizeof buffer);
  // Size 6 leaves room for five characters, "a def", and the terminator. The same cut applies
  // below when the file exists but the key does not.
  EXPECT_EQ(GetPrivateProfileString("Head", "A", "a default far longer than the buffer", buffer, 6, absent.c_str()),
            0);
  EXPECT_EQ(std::string(buffer, 7), std::string("a def\0X", 7));

  Ini("[Head]\nA=1\n");
  std::memset(buffer, 'X', sizeof buffer);
  EXPECT_EQ(GetPrivateProfileString("Head", "Missing", "0123456789", buffer, 4, path_.c_str()), 0);
  EXPECT_EQ(std::string(buffer, 5), std::string("012\0X", 5));
}

TEST_F(PrivateProfile, OverlongPathIsRefusedLikeAnUnreadableFile) {
  // Real files whose paths are 240 and 239 characters long.
  std::string dir = KelvoTest::UniqueDir("long");
  // Staying below 200 keeps the unsigned subtractions below from wrapping round and leaves at
  // least 35 characters of 'x' in each name.
  ASSERT_LT(dir.size(), 200u);
  // The slash and ".ini" take five characters, so subtracting 5 makes the path exactly
  // kMaxProfilePath long. Subtracting 6 in the next line makes it one shorter, the longest that is
  // accepted.
  std::string refused = dir + "/" + std::string(kMaxProfilePath - dir.size() - 5, 'x') + ".ini";
  std::string accepted = dir + "/" + std::string(kMaxProfilePath - dir.size() - 6, 'x') + ".ini";
  ASSERT_EQ(refused.size(), kMaxProfilePath);
  WriteFile(refused, "[Head]\nA=1\n");
  WriteFile(accepted, "[Head]\nA=1\n");
  // Shows that the refused file exists and can be read, so the default below can only come from
  // the length of its path.
  ASSERT_EQ(ReadFile(refused), "[Head]\nA=1\n");

  EXPECT_EQ(GetPrivateProfileInt("Head", "A", 9, refused.c_str()), 9);
  char buffer[8];
  std::memset(buffer, 'X', sizeof buffer);
  EXPECT_EQ(GetPrivateProfileString("Head", "A", "d", buffer, sizeof buffer, refused.c_str()), 0);
  EXPECT_STREQ(buffer, "d");
  EXPECT_EQ(GetPrivateProfileInt("Head", "A", 9, accepted.c_str()), 1);
  // Much longer paths do not reach any fixed buffer either.
  std::string huge(5000, 'y');
  EXPECT_EQ(GetPrivateProfileInt("Head", "A", 9, huge.c_str()), 9);
}

TEST_F(PrivateProfile, WriteChangesNothingAndAnswersZero) {
  Ini("[Head]\nA=1\n");
  EXPECT_EQ(WritePrivateProfileString("Head", "A", "2", path_.c_str()), 0);
  EXPECT_EQ(WritePrivateProfileString("Head", "A", "2", (path_ + ".new").c_str()), 0);
  EXPECT_EQ(ReadFile(path_), "[Head]\nA=1\n");
  // No text may appear at the second name either: a write to a file that does not exist must not
  // create content.
  EXPECT_EQ(ReadFile(path_ + ".new"), "");
  EXPECT_EQ(GetPrivateProfileInt("Head", "A", 0, path_.c_str()), 1);
}

TEST_F(PrivateProfile, EditIsSeenByTheNextCall) {
  Ini("[System]\nDebug=1\n");
  EXPECT_EQ(GetPrivateProfileInt("System", "Debug", 0, path_.c_str()), 1);
  // Both texts have the same length and may be written within one tick of the file time, so a
  // cache that trusted size or time would still answer 1.
  Ini("[System]\nDebug=2\n");
  EXPECT_EQ(GetPrivateProfileInt("System", "Debug", 0, path_.c_str()), 2);
}

}  // namespace
