// Camera file access, the master and pattern file parsers and the section
// names, against files in the test folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AcqData.h"
#include "CameraFileAccess.h"
#include "FakeCameraFiles.h"
#include "HeadStoreCamera.h"
#include "LbSectionName.h"
#include "MasterFileParser.h"
#include "PatternFileParser.h"
#include "PatternFixtures.h"
#include "SlotState.h"

namespace {

// Runs each test with an emptied file folder and card number 3, so a test that needs a parameter
// record or a controller places it at index 3 of the global arrays.
class CameraFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fakefiles::Clear();
    PCICardNum = 3;
  }
  // Runs after the test body has returned, when the locals that the slot 3 pointers referred to
  // are gone. Clearing them keeps the next test from reaching a destroyed record or controller.
  void TearDown() override {
    Acquisition[3] = nullptr;
    microProcessor[3] = nullptr;
    PCICardNum = 0;
  }
  std::string Path(const std::string& name) const { return fakefiles::Dir() + "/" + name; }
  static std::string Read(std::istream* s) {
    std::string line;
    if (s == nullptr || !std::getline(*s, line)) return "<none>";
    return line;
  }
};

// The full path asked for differs from the stored one only in the case of its last part.
// GetFileName must then give the spelling found on disk, not the one that was asked for.
TEST_F(CameraFiles, NameIsMatchedWithoutRegardToCase) {
  fakefiles::WriteFile("Heads/MasterFile.TXT", "on disk\n");
  const std::string asked = Path("Heads/masterfile.txt");
  TCameraFileAccess access(asked.c_str(), "", nullptr);
  EXPECT_EQ(Read(access.GetStream(false)), "on disk");
  EXPECT_EQ(std::string(access.GetFileName()), Path("Heads/MasterFile.TXT"));
  // A name without a folder opens from the working directory.
  TCameraFileAccess relative("heads/MasterFile.TXT", "", nullptr);
  // The file part is spelled exactly as on disk here, so the folder "heads" is the sole reason for
  // the null stream.
  EXPECT_EQ(relative.GetStream(false), nullptr) << "only the name part is matched without regard to case";
  TCameraFileAccess bare("Heads/MasterFile.TXT", "/elsewhere/detector.ini", nullptr);
  EXPECT_EQ(Read(bare.GetStream(false)), "on disk") << "the reference path is not used";
}

TEST_F(CameraFiles, StreamIsKeptWhileItIsGood) {
  fakefiles::WriteFile("pat.txt", "one\ntwo\n");
  TCameraFileAccess access("pat.txt", "", nullptr);
  std::istream* first = access.GetStream(true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Read(first), "one");
  EXPECT_EQ(access.GetStream(true), first);
  // Getting the second line shows that the read position survived the repeated GetStream call. A
  // stream opened afresh would give "one" again.
  EXPECT_EQ(Read(access.GetStream(true)), "two");
}

// The limit holds for the file name and for the reference path separately: 239 characters pass and
// 240 are refused.
TEST_F(CameraFiles, NamesOf240CharactersOrMoreGiveNoStream) {
  // A path of 239 characters is the longest a buffer holds.
  const std::string dir = fakefiles::Dir() + "/";
  const std::string longest = dir + std::string(239 - dir.size(), 'n');
  ASSERT_LT(dir.size(), 200u);
  fakefiles::WriteFile(longest, "fits\n");
  const std::string tooLong = longest + "n";
  // The file with the longer name really exists, so the null streams below come from the length
  // and not from a failed search.
  fakefiles::WriteFile(tooLong, "too long\n");

  TCameraFileAccess fits(longest.c_str(), "", nullptr);
  EXPECT_EQ(Read(fits.GetStream(false)), "fits");
  TCameraFileAccess refused(tooLong.c_str(), "", nullptr);
  EXPECT_EQ(refused.GetStream(false), nullptr);
  EXPECT_EQ(refused.GetStream(true), nullptr);
  // The name itself fits here; the 240 characters of the reference path alone cause the refusal,
  // even though a name with a folder would not need that path.
  TCameraFileAccess refusedPath(longest.c_str(), std::string(240, 'd').c_str(), nullptr);
  EXPECT_EQ(refusedPath.GetStream(false), nullptr);
  TCameraFileAccess none(nullptr, nullptr, nullptr);
  EXPECT_EQ(none.GetStream(true), nullptr);

  // The parser passes the refusal on as setup code 1, the same code it gives for a file that does
  // not exist.
  TMasterFileParser master(tooLong.c_str(), "", nullptr, true);
  EXPECT_EQ(master.GetSetupCode(), 1);
}

TEST_F(CameraFiles, SourceSettingChoosesComputerOrHeadStore) {
  // The controller of the camera in slot 0, whose own settings switch its
  // store on, serves slot 3 here.
  AcqData cameraSettings;
  // Start answers false without a record in the slot it is given, and it switches the store on in
  // this one, so the record has to be in place first.
  Acquisition[0] = &cameraSettings;
  // The store takes no name past 31 characters, as it serves none.
  const std::string key31 = std::string(27, 'k') + ".pat";
  const std::string key32 = std::string(28, 'k') + ".pat";
  THeadStoreCamera camera;
  ASSERT_TRUE(camera.Start(0, {{"both.pat", "camera\n"}, {"head.pat", "camera only\n"}, {key31, "31\n"}}));
  AcqData acq;
  Acquisition[3] = &acq;
  microProcessor[3] = camera.micro.get();
  // Has to follow Start, which writes its own both.pat into the test folder and removes it again.
  // Written earlier, the computer's copy would be lost and the "computer" rows would fail.
  fakefiles::WriteFile("both.pat", "computer\n");

  // With checkSource false only the computer is searched, whatever the setting. With it true,
  // EitherSource prefers the computer's copy and falls back to the camera, while ComputerSource
  // and CameraSource each stay with their one place. The file both.pat exists in both places with
  // different text, so the line read tells which copy was opened.
  struct Case {
    AcqData::CameraFileSource source;
    const char* name;
    bool checkSource;
    const char* expected;
  } cases[] = {
      {AcqData::EitherSource, "both.pat", true, "computer"},
      {AcqData::EitherSource, "head.pat", true, "camera only"},
      {AcqData::EitherSource, "head.pat", false, "<none>"},
      {AcqData::ComputerSource, "head.pat", true, "<none>"},
      {AcqData::CameraSource, "both.pat", true, "camera"},
      {AcqData::CameraSource, "both.pat", false, "computer"},
      {AcqData::CameraSource, key31.c_str(), true, "31"},
      {AcqData::CameraSource, key32.c_str(), true, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " source " + std::to_string(c.source) + (c.checkSource ? " checked" : ""));
    acq.SetCameraFileSource(c.source);
    // The full path is passed even for files held by the camera. The 31-character name is still
    // found there, so the folder does not count towards the store's name limit.
    TCameraFileAccess access(Path(c.name).c_str(), "", nullptr);
    EXPECT_EQ(Read(access.GetStream(c.checkSource)), c.expected);
  }

  // Without a parameter record the file may come from either.
  Acquisition[3] = nullptr;
  TCameraFileAccess access(Path("head.pat").c_str(), "", nullptr);
  EXPECT_EQ(Read(access.GetStream(true)), "camera only");
}

TEST_F(CameraFiles, MasterFileHeaderAndSections) {
  fakefiles::WriteFile("master.txt", fixtures::kMaster);
  TMasterFileParser parser("master.txt", "", nullptr, true);
  ASSERT_EQ(parser.GetSetupCode(), 0);
  int fileVersion = 0, structureVersion = 0, version = 0;
  EXPECT_EQ(parser.GetVersionNumberInformation(&fileVersion, &structureVersion, &version), 0);
  EXPECT_EQ(fileVersion, 3);
  EXPECT_EQ(structureVersion, 2);
  EXPECT_EQ(version, 5);
  char ccd[240];
  EXPECT_EQ(parser.GetCCDInformation(ccd), 0);
  // The leading space is part of the expected value, so code that compares sensor names has to
  // allow for it.
  EXPECT_STREQ(ccd, " TEST1024_BV");
  bool flag = false;
  EXPECT_EQ(parser.GetKeepCleanTimeFunctionSupported(&flag), 0);
  EXPECT_TRUE(flag);
  // The flag is still true from the call before, so this also checks that an unsupported function
  // writes false. The result code stays 0: it reports that the query worked, not that the function
  // is supported.
  EXPECT_EQ(parser.GetStartUpTimeFunctionSupported(&flag), 0);
  EXPECT_FALSE(flag) << "after the last mandatory key";
  EXPECT_EQ(parser.GetAcceleratedCropModeSupported(&flag), 0);
  EXPECT_FALSE(flag);

  for (const char* name : {"SINCIN", "VINCIN", "SEHPSN", "FIHCDN", "SINSNK", "RTDUMP"})
    EXPECT_EQ(parser.GetSectionExist(name), 0) << name;
  // Code 2 means the file was read but has no such section. Names must match in full and in case,
  // and the tags of loop blocks and blocks inside a section do not count as sections.
  for (const char* name : {"KINCN", "SINCINX", "sincin", "LB1", "CURLFIX"})
    EXPECT_EQ(parser.GetSectionExist(name), 2) << name;

  // With the last argument false only the header is read. Section queries then answer 4, which
  // keeps "not read" apart from the 2 of a section that is absent.
  TMasterFileParser headerOnly("master.txt", "", nullptr, false);
  EXPECT_EQ(headerOnly.GetSetupCode(), 0);
  EXPECT_EQ(headerOnly.GetSectionExist("SINCIN"), 4);
  int offset = -1;
  EXPECT_EQ(headerOnly.GetBlockOffset("SINCIN", 1, "CURLFIX", &offset), 4);
}

// An offset counts the instruction lines ahead of a block within its own loop block. CURLFIX opens
// loop block 1 of SINCIN with two lines, so EXPWAIT starts at 2; the count begins again at 0 in
// loop block 2. The two queries differ on failure: GetBlockOffset answers 2 for an unknown section
// and 1 for an unknown block, while GetNumberLinesInBlock answers 1 for both, and also for a block
// that exists but is empty.
TEST_F(CameraFiles, MasterFileBlockOffsetsAndLengths) {
  fakefiles::WriteFile("master.txt", fixtures::kMaster);
  TMasterFileParser parser("master.txt", "", nullptr, true);
  struct Case {
    const char* section;
    int loopBlock;
    const char* block;
    int offsetResult, offset, linesResult, lines;
  } cases[] = {
      {"SINCIN", 1, "CURLFIX", 0, 0, 0, 2},
      {"SINCIN", 1, "EXPWAIT", 0, 2, 0, 1},
      {"SINCIN", 2, "PHASE1T", 0, 0, 0, 2},
      // A block without instruction lines.
      {"SINCIN", 2, "ENDDUMP", 0, 2, 1, 0},
      {"VINCIN", 1, "DUMPROWS", 0, 2, 0, 1},
      {"FIHCDN", 1, "RTPART2R", 0, 1, 0, 2},
      {"SINSNK", 1, "BLOCK2A", 0, 1, 0, 1},
      // Blocks of another loop block are behind its end line.
      {"SINCIN", 2, "CURLFIX", 1, 0, 1, 0},
      {"SINCIN", 1, "NOBLOCK", 1, 0, 1, 0},
      {"NOSECT", 1, "CURLFIX", 2, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + std::to_string(c.loopBlock) + "/" + c.block);
    // Starting from -1 shows that a failing query still writes its output: the rows that fail
    // expect 0 there.
    int offset = -1, lines = -1;
    EXPECT_EQ(parser.GetBlockOffset(c.section, c.loopBlock, c.block, &offset), c.offsetResult);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(parser.GetNumberLinesInBlock(c.section, c.loopBlock, c.block, &lines), c.linesResult);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(CameraFiles, DamagedMasterFilesGiveTheirCodes) {
  const std::string header = "FileVersion=1\nStructureVersion=1\nVersion=1\nCCD=X\n";
  std::string tooMany = header;
  for (int i = 0; i < 300; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "S%05d", i);
    tooMany += std::string("<") + name + ">\n<\\" + name + ">\n";
  }
  // Code 1 stands for a missing mandatory key, a missing section or a missing end line, and code 3
  // for too many sections. The last two rows are odd but tolerated: overlong lines and an unclosed
  // '<' still give 0.
  struct Case {
    const char* what;
    std::string text;
    int code;
  } cases[] = {
      {"no CCD key", "FileVersion=1\nStructureVersion=1\nVersion=1\n<SINCIN>\n<\\SINCIN>\n", 1},
      {"key after the first section", "FileVersion=1\nStructureVersion=1\nVersion=1\n<SINCIN>\nCCD=X\n<\\SINCIN>\n", 1},
      {"no section", header, 1},
      {"last end line missing", header + "<SINCIN>\n<\\SINCIN>\n<VINCIN>\n<LB1>\n", 1},
      {"earlier end line missing", header + "<SINCIN>\n<VINCIN>\n<\\VINCIN>\n", 1},
      {"more than 254 sections", tooMany, 3},
      {"lines over the limits", header + std::string(1000, '=') + "\n<SINCIN> " + std::string(600, 'x') + "\n<\\SINCIN>\n", 0},
      {"'<' without '>'", header + "<SINCIN\n<\\SINCIN>\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakefiles::WriteFile("bad.txt", c.text);
    TMasterFileParser parser("bad.txt", "", nullptr, true);
    EXPECT_EQ(parser.GetSetupCode(), c.code);
    int offset = -1;
    // After a failed setup, queries answer the setup code instead of a result of their own, so a
    // caller may check just the query. A file that loads is not asked further, since block "B" is
    // in none of these texts.
    if (c.code != 0) {
      EXPECT_EQ(parser.GetBlockOffset("SINCIN", 1, "B", &offset), c.code);
    }
  }
  // The first 255 names of a list that is too long stay listed; the query
  // then answers the setup code.
  fakefiles::WriteFile("bad.txt", tooMany);
  TMasterFileParser parser("bad.txt", "", nullptr, true);
  EXPECT_EQ(parser.GetSectionExist("S00000"), 3);
  TMasterFileParser missing("absent.txt", "", nullptr, true);
  EXPECT_EQ(missing.GetSetupCode(), 1);
  int v1 = 0, v2 = 0, v3 = 0;
  EXPECT_EQ(missing.GetVersionNumberInformation(&v1, &v2, &v3), 1);
  // The variables start at 0, so a sum of 3 shows that the versions are filled in even though the
  // call itself answers 1.
  EXPECT_EQ(v1 + v2 + v3, 3) << "versions default to 1";
}

// "Version" is also the tail of the two longer keys, so each row gives the three keys different
// values, or leaves one unusable, to catch a mix-up. In the last row the commented line is
// ignored, "3=7" reads as 3, a key without '=' keeps the default 1 and the text "x" reads as 0;
// none of this fails the setup. The second and third rows differ only in where the optional key
// stands: it counts before the last mandatory key and is ignored after it.
TEST_F(CameraFiles, HeaderKeysAreKeptApart) {
  struct Case {
    const char* header;
    int fileVersion, structureVersion, version;
    bool keepClean;
  } cases[] = {
      {"Version = 3\nStructureVersion = 4\nFileVersion = 5\nCCD = X\n", 5, 4, 3, false},
      {"SupportsGetKeepCleanTimeFunction = 1\nVersion=3\nStructureVersion=4\nFileVersion=5\nCCD=X\n", 5, 4, 3, true},
      {"Version=3\nStructureVersion=4\nFileVersion=5\nCCD=X\nSupportsGetKeepCleanTimeFunction = 1\n", 5, 4, 3, false},
      {"// Version = 9\n\nVersion=3=7\nStructureVersion\nFileVersion=x\nCCD=X\n", 0, 1, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    fakefiles::WriteFile("m.txt", std::string(c.header) + "<SINCIN>\n<\\SINCIN>\n");
    TMasterFileParser parser("m.txt", "", nullptr, true);
    EXPECT_EQ(parser.GetSetupCode(), 0);
    int f = 0, s = 0, v = 0;
    parser.GetVersionNumberInformation(&f, &s, &v);
    EXPECT_EQ(f, c.fileVersion);
    EXPECT_EQ(s, c.structureVersion);
    EXPECT_EQ(v, c.version);
    bool keepClean = false;
    parser.GetKeepCleanTimeFunctionSupported(&keepClean);
    EXPECT_EQ(keepClean, c.keepClean);
  }
}

// The pattern parser answers with the same codes as the master parser: 0 found, 1 no file, 2 no
// such section, 3 too many sections and 4 sections not read. Its names vary in length and may
// contain hyphens, but case still matters.
TEST_F(CameraFiles, PatternFileSections) {
  fakefiles::WriteFile("chan0.pat", fixtures::kPatterns);
  TPatternFileParser parser("chan0.pat", "", nullptr, true);
  for (const char* name : {"VS-st", "VS-all", "HV", "VH", "PDT", "HS-EXP2A10", "HS-VH2A10-HR"})
    EXPECT_EQ(parser.GetSectionExist(name), 0) << name;
  EXPECT_EQ(parser.GetSectionExist("VS-im"), 2);
  EXPECT_EQ(parser.GetSectionExist("vs-all"), 2);
  TPatternFileParser unread("chan0.pat", "", nullptr, false);
  EXPECT_EQ(unread.GetSectionExist("VS-all"), 4);
  TPatternFileParser missing("absent.pat", "", nullptr, true);
  EXPECT_EQ(missing.GetSectionExist("VS-all"), 1);

  std::string many;
  for (int i = 0; i < 260; ++i) many += "<P" + std::to_string(i) + ">\n0001\n<\\P" + std::to_string(i) + ">\n";
  fakefiles::WriteFile("many.pat", many);
  TPatternFileParser tooMany("many.pat", "", nullptr, true);
  // P0 is the very first section of the file, yet the query answers 3: an overfull list takes
  // precedence over a name that would be found.
  EXPECT_EQ(tooMany.GetSectionExist("P0"), 3);
}

TEST(SectionName, LettersFollowTheSettings) {
  struct Case {
    int readMode, triggerMode, hbin, frameTransfer, newController;
    bool inGaAs, dumpGate;
    const char* name;
    int result;
  } cases[] = {
      {0, 0, 1, 0, 0, false, false, "SINCIN", 0},
      {2, 0, 2, 1, 0, false, true, "FIHCDN", 0},
      {2, 1, 1, 0, 1, false, false, "SEHCIN", 0},
      {2, 6, 1, 0, 1, true, false, "SSNCIN", 0},
      {4, 10, 1, 0, 0, false, false, "SINCIN", 1},
      {4, 7, 1, 1, 0, false, true, "FINCDN", 1},
  };
  for (const Case& c : cases) {
    // Holds six letters and the terminator. The x filling would show up in the comparison if a
    // letter were left unwritten.
    char name[7] = "xxxxxx";
    TlbSectionName section(c.readMode, c.triggerMode, c.hbin, c.frameTransfer, c.newController, c.inGaAs, c.dumpGate);
    EXPECT_EQ(section.GetSectionString(name), c.result) << c.name;
    EXPECT_STREQ(name, c.name);
  }
}

}  // namespace
