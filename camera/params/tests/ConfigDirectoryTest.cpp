/*
 * Checks how the default configuration directory is built from the prefix in the install file, and
 * how the path of the detector file is found and stored in the global DetectorINI. Both lookups
 * report success when a file is missing and fall back to a default, but refuse a path that is too
 * long for its buffer.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ConfigDirectory.h"
#include "KelvoTestFiles.h"
#include "KelvoPaths.h"

using KelvoUtility::KelvoPath;

class InstallFile : public ::testing::Test {
protected:
  void SetUp() override { path = KelvoTest::UniquePath("kelvo.install"); }
  void TearDown() override {
    KelvoUtility::SetPathOverride(KelvoPath::InstallFile, "");
    std::remove(path.c_str());
  }
  // Runs one lookup on an install file with this text. The buffer is 8 bytes larger than the
  // documented length and filled with 'z', so a write past kConfigPathLength shows up as a changed
  // byte.
  std::string Directory(const std::string& text, unsigned int expected = 20002) {
    KelvoTest::WriteFile(path, text);
    KelvoUtility::SetPathOverride(KelvoPath::InstallFile, path);
    char dir[kConfigPathLength + 8];
    std::memset(dir, 'z', sizeof dir);
    EXPECT_EQ(GetDefaultConfigDirectory(dir), expected);
    EXPECT_EQ(dir[kConfigPathLength], 'z');
    return dir;
  }
  std::string path;
};

TEST_F(InstallFile, PrefixWithOrWithoutSlash) {
  EXPECT_EQ(Directory("/opt/x\n"), "/opt/x/etc/kelvo/");
  EXPECT_EQ(Directory("/opt/x/\r\nsecond line\n"), "/opt/x/etc/kelvo/");
  EXPECT_EQ(Directory(""), "/etc/kelvo/");
}

TEST_F(InstallFile, MissingFileGivesTheCurrentDirectory) {
  KelvoUtility::SetPathOverride(KelvoPath::InstallFile, path + ".absent");
  char dir[kConfigPathLength];
  EXPECT_EQ(GetDefaultConfigDirectory(dir), 20002u);
  EXPECT_STREQ(dir, "./");
}

TEST_F(InstallFile, PrefixThatDoesNotFitIsRefused) {
  // Prefix, "/" and "etc/kelvo/" may take 239 characters.
  EXPECT_EQ(Directory(std::string(228, 'p')), std::string(228, 'p') + "/etc/kelvo/");
  // 229 + 1 + 10 = 240 characters, one too many. The error is reported, yet the caller still gets
  // "./", as with a missing file.
  EXPECT_EQ(Directory(std::string(229, 'p'), 20006), "./");
  EXPECT_EQ(Directory(std::string(600, 'p') + "\n", 20006), "./");
}

TEST(DetectorINIPath, FoundWithoutRegardToCase) {
  const std::string dir = KelvoTest::UniqueDir("inipath") + "/";
  KelvoTest::WriteFile(dir + "Detector.INI", "[System]\n");
  EXPECT_EQ(SetUpINIPath(dir.c_str()), 20002u);
  EXPECT_EQ(std::string(DetectorINI), dir + "Detector.INI");

  const std::string empty = KelvoTest::UniqueDir("inipath_empty") + "/";
  // With no match, even in a directory that doesn't exist, the lower-case name is appended and the
  // call succeeds.
  EXPECT_EQ(SetUpINIPath(empty.c_str()), 20002u);
  EXPECT_EQ(std::string(DetectorINI), empty + "detector.ini");
  EXPECT_EQ(SetUpINIPath("/no/such/dir/"), 20002u);
  EXPECT_STREQ(DetectorINI, "/no/such/dir/detector.ini");
}

TEST(DetectorINIPath, PathThatDoesNotFitIsRefused) {
  std::strcpy(DetectorINI, "/kept/detector.ini");
  const std::string fits(kConfigPathLength - 1 - std::strlen("detector.ini"), 'd');
  // Dropping one 'd' makes room for the slash, so the full path has exactly kConfigPathLength - 1
  // characters. With all of them it is one longer and refused.
  EXPECT_EQ(SetUpINIPath((fits.substr(1) + "/").c_str()), 20002u);
  EXPECT_EQ(std::strlen(DetectorINI), kConfigPathLength - 1);
  // Set anew so that the last check shows the refused calls leave the stored path alone.
  std::strcpy(DetectorINI, "/kept/detector.ini");
  EXPECT_EQ(SetUpINIPath((fits + "/").c_str()), 20066u);
  EXPECT_EQ(SetUpINIPath(std::string(1000, 'd').c_str()), 20066u);
  EXPECT_EQ(SetUpINIPath(nullptr), 20066u);
  EXPECT_STREQ(DetectorINI, "/kept/detector.ini");
}

TEST(DetectorINIPath, ActualFilenameRefusals) {
  const std::string dir = KelvoTest::UniqueDir("actualname");
  KelvoTest::WriteFile(dir + "/MasterFile.TXT", "x");
  char found[64] = {};
  EXPECT_EQ(GetActualFilename(dir.c_str(), "masterfile.txt", found, sizeof found), 1);
  EXPECT_STREQ(found, "MasterFile.TXT");
  EXPECT_EQ(GetActualFilename(dir.c_str(), "masterfile.txt", found, 14), 0);  // no room for the terminator
  EXPECT_EQ(GetActualFilename(dir.c_str(), "other.txt", found, sizeof found), 0);
  EXPECT_EQ(GetActualFilename(dir.c_str(), nullptr, found, sizeof found), 0);
  EXPECT_EQ(GetActualFilename("/no/such/dir", "x", found, sizeof found), 0);
  // Every directory holds ".", the working one too: an empty text names none.
  EXPECT_EQ(GetActualFilename("", ".", found, sizeof found), 0);
}
