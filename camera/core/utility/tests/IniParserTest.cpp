// INI documents, with Python's configparser reading what SaveIni wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "KelvoIniParser.h"
#include "KelvoTestFiles.h"

using namespace KelvoUtility;

namespace {

// Each test gets a fresh fixture, so it starts with an empty parser and a path of its own.
// TearDown runs after a failed assertion as well, and its remove may find nothing, since some
// tests never save.
class IniParserTest : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(path.c_str()); }
  std::string path = KelvoTest::UniquePath("doc") + ".ini";
  TKelvoIniParser ini;
};

TEST_F(IniParserTest, SavedDocumentStartsWithTheByteOrderMarkAndReadsBack) {
  ASSERT_EQ(ini.WriteString("Spool", "Path", "/data/run 1"), 0);
  ASSERT_EQ(ini.WriteLong("Spool", "Count", -42), 0);
  ASSERT_EQ(ini.WriteBoolean("Spool", "Enabled", true), 0);
  ASSERT_EQ(ini.WriteDouble("Spool", "Exposure", 0.25), 0);
  // Count is written twice, first -42 and then 42. The later write must replace the earlier one,
  // which the read of 42 below confirms.
  ASSERT_EQ(ini.WriteLong("Spool", "Count", 42), 0);  // one value per key
  ASSERT_EQ(ini.SaveIni(path.c_str()), 0);
  EXPECT_EQ(KelvoTest::ReadFile(path).substr(0, 3), "\xEF\xBB\xBF");

  // A second parser does the reading, because LoadIni refuses an object that already holds a
  // document. It also shows that loading gets past the three mark bytes before the first section
  // header.
  TKelvoIniParser loaded;
  ASSERT_EQ(loaded.LoadIni(path.c_str()), 0);
  char text[64];
  long count = 0;
  bool enabled = false;
  double exposure = 0;
  EXPECT_EQ(loaded.ReadString("Spool", "Path", text, sizeof text), 0);
  EXPECT_STREQ(text, "/data/run 1");
  EXPECT_EQ(loaded.ReadLong("Spool", "Count", count), 0);
  EXPECT_EQ(count, 42);
  EXPECT_EQ(loaded.ReadBoolean("Spool", "Enabled", enabled), 0);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(loaded.ReadDouble("Spool", "Exposure", exposure), 0);
  EXPECT_DOUBLE_EQ(exposure, 0.25);
}

TEST_F(IniParserTest, ConfigParserReadsTheSavedFile) {
  ini.WriteString("Acquisition", "Name", "run");
  ini.WriteLong("Acquisition", "Frames", 12);
  ini.WriteDouble("Acquisition", "Exposure", 1.5);
  ASSERT_EQ(ini.SaveIni(path.c_str()), 0);
  // The utf-8-sig codec drops the byte order mark. With plain utf-8 the mark would stand before
  // "[Acquisition]" and configparser would not see a section header. The script keeps to single
  // quotes because the shell command wraps it in double quotes.
  std::string script =
      "import configparser, sys; c = configparser.ConfigParser(); c.read(sys.argv[1], encoding='utf-8-sig'); "
      "s = c['Acquisition']; print(s['Name'], s.getint('Frames'), s.getfloat('Exposure'))";
  int status = -1;
  std::string out = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " -c \"" + script + "\" '" + path + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "run 12 1.5\n");
}

TEST_F(IniParserTest, KeyCheckIsCaseSensitive) {
  ini.WriteLong("Section", "Count", 3);
  long value = -1;
  // Answer 4 stands for a missing key and for a missing section alike. Only the key is compared by
  // case: "section" finds "Section" below, while "count" does not find "Count".
  EXPECT_EQ(ini.ReadLong("Section", "count", value), 4);
  EXPECT_EQ(value, -1);  // outputs only on success
  EXPECT_EQ(ini.ReadLong("section", "Count", value), 0);
  EXPECT_EQ(ini.ReadLong("Other", "Count", value), 4);
}

TEST_F(IniParserTest, LoadOnALoadedDocumentIsRefusedAndKeepsIt) {
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and
  // closed before LoadIni opens the file.
  std::ofstream(path) << "[A]\nKey=new\n";
  ini.WriteString("A", "Key", "old");
  EXPECT_EQ(ini.LoadIni(path.c_str()), 3);
  char text[16];
  ASSERT_EQ(ini.ReadString("A", "Key", text, sizeof text), 0);
  EXPECT_STREQ(text, "old");
  EXPECT_EQ(ini.ResetIni(), 0);
  // The second reset finds nothing to drop and answers 2, the answer an empty document also gives
  // to SaveIni and ReadLong.
  EXPECT_EQ(ini.ResetIni(), 2);
  ASSERT_EQ(ini.LoadIni(path.c_str()), 0);
  ASSERT_EQ(ini.ReadString("A", "Key", text, sizeof text), 0);
  EXPECT_STREQ(text, "new");
}

TEST_F(IniParserTest, MissingArgumentsAndEmptyDocument) {
  long l = 0;
  bool b = false;
  double d = 0;
  char text[8];
  // The checks for an empty document have to come before the first write that succeeds, further
  // down; after it the answer 2 would no longer be given.
  EXPECT_EQ(ini.SaveIni(path.c_str()), 2);
  struct stat info {};
  EXPECT_NE(stat(path.c_str(), &info), 0) << "no file for an empty document";
  EXPECT_EQ(ini.ReadLong("S", "K", l), 2);
  EXPECT_EQ(ini.LoadIni(nullptr), 6);
  EXPECT_EQ(ini.LoadIni((path + ".absent").c_str()), 1);
  // A folder opens for reading but has no size to read.
  EXPECT_EQ(ini.LoadIni(KelvoTest::TempDir().c_str()), 1);

  // The answers name the missing argument: 7 the section, 8 the key, 9 the value. With both
  // section and key null the answer is 7, so the section is checked first.
  EXPECT_EQ(ini.WriteString(nullptr, "K", "v"), 7);
  EXPECT_EQ(ini.WriteString("S", nullptr, "v"), 8);
  EXPECT_EQ(ini.WriteString("S", "K", nullptr), 9);
  EXPECT_EQ(ini.WriteLong(nullptr, "K", 1), 7);
  EXPECT_EQ(ini.WriteBoolean("S", nullptr, true), 8);
  EXPECT_EQ(ini.WriteDouble(nullptr, nullptr, 1.0), 7);
  ASSERT_EQ(ini.WriteString("S", "K", "abcdef"), 0);
  EXPECT_EQ(ini.SaveIni(nullptr), 6);
  EXPECT_EQ(ini.ReadString("S", "K", nullptr, 8), 1);
  EXPECT_EQ(ini.ReadString("S", "K", text, 0), 1);
  EXPECT_EQ(ini.ReadBoolean(nullptr, "K", b), 7);
  EXPECT_EQ(ini.ReadDouble("S", nullptr, d), 8);

  // Four bytes hold three characters and the terminator, so "abcdef" comes back as "abc". The
  // answer is still 0: a caller is not told of the cut.
  char small[4];
  ASSERT_EQ(ini.ReadString("S", "K", small, sizeof small), 0);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(ini.ReadLong("S", "K", l), 0);
  EXPECT_EQ(l, 0);  // not a number
}

TEST_F(IniParserTest, ReplacingSaveSwapsTheWholeFileOrLeavesItAsItWas) {
  ASSERT_TRUE(KelvoTest::WriteFile(path, "[Old]\nkey=1\n"));
  // The mode is set to one that a newly created file would hardly have, so finding 0640 afterwards
  // shows that the replacement took over the old file's permissions.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(ini.WriteString("New", "key", "2"), 0);
  ASSERT_EQ(ini.SaveIniReplacing(path.c_str()), 0);
  EXPECT_EQ(KelvoTest::ReadFile(path), "\xEF\xBB\xBF[New]\nkey = 2\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // A target that cannot be replaced stays, and no temporary file is left.
  const std::string folder = KelvoTest::UniqueDir("ini_replace");
  const std::string target = folder + "/sub";
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  // An existing folder stands at the target name, so a file cannot take its place. The answer is
  // 1, as for the missing parent folder below.
  EXPECT_EQ(ini.SaveIniReplacing(target.c_str()), 1);
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(ini.SaveIniReplacing((folder + "/missing/doc.ini").c_str()), 1);
  int status = -1;
  // The -A option lists names that begin with a dot too, so a hidden temporary file left behind
  // would show up next to "sub".
  EXPECT_EQ(KelvoTest::RunCommand("ls -A '" + folder + "'", &status), "sub\n");
  EXPECT_EQ(ini.SaveIniReplacing(nullptr), 6);
  TKelvoIniParser empty;
  EXPECT_EQ(empty.SaveIniReplacing(path.c_str()), 2);
}

}  // namespace
