// The INI text copy of the head EEPROM image: reading a file's keys with
// their defaults, writing the copy into an INI document saved once, and the
// round trip image -> file -> image. Python's configparser writes fixtures
// and reads the copies back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AcqData.h"
#include "ConfigParserFiles.h"
#include "EEStruct.h"
#include "HeadIniFixture.h"
#include "KelvoTestFiles.h"

using HeadIni::Path;
using HeadIni::ReadImage;

// An empty file that exists is a success, unlike a missing one. Without a Head key the reader
// assumes HX512, and without EPROMVersion it assumes version 1, so the values below are those of
// the oldest layout.
TEST(HeadIniRead, EmptyExistingFileGivesEveryDefault) {
  const std::string path = Path("empty.ini", "");
  EEStruct e;
  AcqData acq;
  // The temporary string gives the call a writable buffer and lives until the end of the full
  // expression, long enough for the read.
  ASSERT_EQ(e.ReadFromFile(&std::string(path)[0], &acq, 12), 0);
  EXPECT_STREQ(e.HEAD, "HX5");
  EXPECT_STREQ(e.DEVICE, "12");
  EXPECT_STREQ(e.SENSOR, "");
  EXPECT_EQ(e.StructureVersion, 1u);
  EXPECT_EQ(e.IMAGEAREA[0], 512);
  EXPECT_EQ(e.IMAGEAREA[1], 512);
  EXPECT_EQ(e.DARKCOLUMNS[0], 12);
  EXPECT_EQ(e.DARKCOLUMNS[1], 12);
  EXPECT_EQ(e.DARKROWS[0], 8);
  EXPECT_EQ(e.DARKROWS[1], 8);
  EXPECT_EQ(e.COOLERTYPE, 2);
  // A successful read sets the marker, which makes the image writable with WriteToFile even if the
  // file held nothing.
  EXPECT_STREQ(e.IDSTRING, "Kelvo");
  EXPECT_EQ(e.PIXELSIZE[0], 16.0f);
  EXPECT_EQ(e.MINVSPD, 13.0f);
  EXPECT_EQ(e.ABSMAXVSPD, 1.8f);
  EXPECT_EQ(e.MAXVSPD, 3.4f);
  EXPECT_STREQ(e.SERIALNO, "0000");
  EXPECT_STREQ(e.CCDNO, "00016.17.18");
  // Stored signed; the same byte appears in a written file as 206.
  EXPECT_EQ(e.FITTEMP, -50);
  EXPECT_EQ(e.SWVER, 38404096u);
  // Default channel list "2A,2A": channel 2 named A, pattern from pat12.txt.
  EXPECT_EQ(e.CHTYPE[0][0], '\0');
  EXPECT_EQ(e.CHTYPE[1][0], 'A');
  EXPECT_EQ(e.CHPIPE[1], 4);
  EXPECT_EQ(e.AVAILABLESPEED[15], 1);
  EXPECT_EQ(e.EMCOEFF[3][2], -1.0f);
  EXPECT_EQ(e.COMPNORMAL[0][3][3], -1);
  EXPECT_EQ(e.HROFFSET[0][0][0], 0xFFFF);
}

TEST(HeadIniRead, MissingFileAnswersOneAndLeavesTheImage) {
  EEStruct e;
  // A value unlike the default 512, so both a read and a fallback to defaults would show.
  e.IMAGEAREA[0] = 77;
  AcqData acq;
  std::string path = KelvoTest::UniquePath("absent.ini");
  EXPECT_EQ(e.ReadFromFile(&path[0], &acq, 12), 1);
  // A null path gets the same answer as a file that is not there.
  EXPECT_EQ(e.ReadFromFile(nullptr, &acq, 12), 1);
  EXPECT_EQ(e.IMAGEAREA[0], 77);
  // A failed read must not set the marker, or a later write would accept an image that holds
  // nothing from a file.
  EXPECT_STRNE(e.IDSTRING, "Kelvo");
}

// The prefix is the first three characters, then up to five of the model before the underscore and
// up to five of the suffix after it. A one-letter suffix is not part of the section name, so
// HX512_B uses [HX512]. A second underscore ends the name, and the longest case is cut to 21
// characters before the section is looked up.
TEST(HeadIniRead, HeadValueNamesPrefixModelSuffixAndSection) {
  struct Case {
    const char* head;
    const char* section;
    const char* prefix;
    const char* model;
    const char* suffix;
  } cases[] = {
      {"HX512_B", "HX512", "HX5", "12", "B"},
      {"HX512_ABC", "HX512_ABC", "HX5", "12", "ABC"},
      {"DV887_BV_extra", "DV887_BV", "DV8", "87", "BV"},
      {"AB", "AB", "AB", "", ""},
      {"IXO897123456789_SUFFIXLONG", "IXO897123456789_SUFFI", "IXO", "89712", "SUFFI"},
  };
  for (const Case& c : cases) {
    // Format stands only in the expected section. If the reader looked in another one, the image
    // area would be the default 512,512 and not 100,200.
    const std::string path = Path("head.ini", std::string("[System]\nHead=") + c.head + "\n[" + c.section +
                                                  "]\nFormat=100,200\n");
    EEStruct e;
    ReadImage(e, path, 12);
    EXPECT_STREQ(e.HEAD, c.prefix) << c.head;
    EXPECT_STREQ(e.DEVICE, c.model) << c.head;
    EXPECT_STREQ(e.SENSOR, c.suffix) << c.head;
    EXPECT_EQ(e.IMAGEAREA[0], 100) << c.head;
    EXPECT_EQ(e.IMAGEAREA[1], 200) << c.head;
  }
}

// DummyPixels=1,2,3,4 has no effect in either case that has it: each side comes from its own key
// or from the default 12 for columns and 8 for rows. The last case shows the number forms: 0x10 is
// 16, 010 is octal 8, and -3 is taken as it is.
TEST(HeadIniRead, SingleDarkKeysReplaceDummyPixels) {
  struct Case {
    const char* keys;
    int left, right, top, bottom;
  } cases[] = {
      {"DummyPixels=1,2,3,4\n", 12, 12, 8, 8},
      {"DummyPixels=1,2,3,4\nNoDarkColumnsRight=5\nNoDarkRowsBottom=6\n", 12, 5, 8, 6},
      {"NoDarkColumnsLeft=0x10\nNoDarkColumnsRight=010\nNoDarkRowsTop=-3\n", 16, 8, -3, 8},
  };
  for (const Case& c : cases) {
    EEStruct e;
    ReadImage(e, Path("dark.ini", std::string("[HX512]\n") + c.keys), 12);
    EXPECT_EQ(e.DARKCOLUMNS[0], c.left) << c.keys;
    EXPECT_EQ(e.DARKCOLUMNS[1], c.right) << c.keys;
    EXPECT_EQ(e.DARKROWS[0], c.top) << c.keys;
    EXPECT_EQ(e.DARKROWS[1], c.bottom) << c.keys;
  }
}

TEST(HeadIniRead, GatePointLinesOnlyForTwoToTwentyFivePoints) {
  struct Case {
    const char* count;
    const char* version;
    bool valid;
    // Entry 1 of a table belongs to the second point. Table numbers here count from 0, those in
    // the remarks of the cases from 1.
    float table0Entry1, table4Entry1, table5Entry1;
  } cases[] = {
      {"1", "20", false, 0, 0, 0},
      {"26", "20", false, 0, 0, 0},
      {"2", "20", true, 6, 10, 0},   // five values: tables 1 to 5
      {"2", "31", true, 6, 0, 7},    // four values: tables 1, 6, 7, 8
  };
  for (const Case& c : cases) {
    // The text has three lines of five values. From GateParams2=6,7,8,9,10 a version 20 file puts
    // 10 into table index 4, while version 31 reads four values and puts the 7 into table index 5.
    const std::string text = std::string("[HX512]\nEPROMVersion=") + c.version + "\nNumberGatePoints=" + c.count +
                             "\nGateParams1=1,2,3,4,5\nGateParams2=6,7,8,9,10\nGateParams3=11,12,13,14,15\n"
                             "GateOffset2=2.5\n";
    EEStruct e;
    // Set beforehand, so a point count out of range has to clear the flag actively.
    e.mGateWidthControl.Valid = 1;
    ReadImage(e, Path("gate.ini", text), 12);
    EXPECT_EQ(e.mGateWidthControl.Valid != 0, c.valid) << c.count << " v" << c.version;
    EXPECT_EQ(e.mGateWidthControl.Tables[0][1], c.table0Entry1) << c.count << " v" << c.version;
    EXPECT_EQ(e.mGateWidthControl.Tables[4][1], c.table4Entry1) << c.count << " v" << c.version;
    EXPECT_EQ(e.mGateWidthControl.Tables[5][1], c.table5Entry1) << c.count << " v" << c.version;
    EXPECT_EQ(e.mGateWidthControl.Tables[0][2], 0.0f) << "no third line read";
    // Expected in all four cases: the offsets are read even when the number of points is refused.
    EXPECT_EQ(e.mGateWidthControl.GateOffsets[1], 2.5f);
  }
}

// What counts is whether the multipliers are equal, not whether they are 1: "2,2,2" behaves like
// "1,1,1". One different multiplier switches to the keys with the gain set in front.
TEST(HeadIniRead, PreAmpMultChoosesTheCompensationKeyForm) {
  struct Case {
    const char* mult;
    int normal111;
    int normal211;
  } cases[] = {
      {"1,1,1", 5, 1000},  // two-index keys, gain set 1 only
      {"1,2,1", 6, 7},     // three-index keys for every gain set
      {"2,2,2", 5, 1000},
  };
  for (const Case& c : cases) {
    // Both key forms are in the file with different values, so the result tells which was used: 5
    // comes from ChNormal11, 6 from ChNormal111. With the two-index form the second gain set gets
    // the default 1000.
    const std::string text = std::string("[HX512]\nPreAmpMult=") + c.mult +
                             "\nChNormal11=5\nChNormal111=6\nChNormal211=7\n";
    EEStruct e;
    ReadImage(e, Path("mult.ini", text), 12);
    EXPECT_EQ(e.COMPNORMAL[0][0][0], c.normal111) << c.mult;
    EXPECT_EQ(e.COMPNORMAL[1][0][0], c.normal211) << c.mult;
  }
  // A list that stops being numbers leaves the remaining multipliers alone.
  EEStruct e;
  // The 9 shows that reading stops at the "x": the valid 4 behind it is not taken either.
  e.PREAMPMULT[2] = 9.0f;
  ReadImage(e, Path("mult.ini", "[HX512]\nPreAmpMult=1.5,x,4\n"), 12);
  EXPECT_EQ(e.PREAMPMULT[0], 1.5f);
  EXPECT_EQ(e.PREAMPMULT[1], 1.0f);
  EXPECT_EQ(e.PREAMPMULT[2], 9.0f);
}

// Cooler names are matched with their case, so "four" falls back to 2. EMCalWrites is hexadecimal
// with the low byte stored first. The fit temperature -50 and 206 are the same byte, and "x" gives
// 0 and not the default -50. OffsetRangeAdjust keeps one byte: 258 - 256 = 2.
TEST(HeadIniRead, NamedAndCodedValues) {
  struct Case {
    const char* key;
    const char* value;
    // Each row picks its field through a function, so bytes, flags and wider numbers share one
    // table.
    std::function<long(const EEStruct&)> field;
    long expected;
  } cases[] = {
      {"Cooling", "Four", [](const EEStruct& e) { return e.COOLERTYPE; }, 4},
      {"Cooling", "four", [](const EEStruct& e) { return e.COOLERTYPE; }, 2},
      {"Cooling", "Unlimited", [](const EEStruct& e) { return e.COOLERTYPE; }, 5},
      {"Cooling", "Single", [](const EEStruct& e) { return e.COOLERTYPE; }, 0},
      {"EMCalWrites", "1A2B", [](const EEStruct& e) { return e.EMCAL_WRITES_POS[0]; }, 0x2B},
      {"EMCalWrites", "1A2B", [](const EEStruct& e) { return e.EMCAL_WRITES_POS[1]; }, 0x1A},
      {"EMFitTemp", "-50", [](const EEStruct& e) { return static_cast<uint8_t>(e.FITTEMP); }, 0xCE},
      {"EMFitTemp", "206", [](const EEStruct& e) { return static_cast<uint8_t>(e.FITTEMP); }, 0xCE},
      {"EMFitTemp", "x", [](const EEStruct& e) { return e.FITTEMP; }, 0},
      {"OffsetRangeAdjust", "258", [](const EEStruct& e) { return e.OFFSETRANGE; }, 2},
      {"TempRateControlEnable", "7", [](const EEStruct& e) { return e.mTempRateControl.TempRateControlEnable; }, 1},
      {"MaxGain", "0x1FF", [](const EEStruct& e) { return e.MAX_GAIN; }, 511},
  };
  for (const Case& c : cases) {
    EEStruct e;
    ReadImage(e, Path("named.ini", std::string("[HX512]\n") + c.key + "=" + c.value + "\n"), 12);
    EXPECT_EQ(c.field(e), c.expected) << c.key << "=" << c.value;
  }
}

// The first list entry is the default channel and names nothing by itself; the others do. So 1A
// and 2B name channels 1 and 2, and 9Z is ignored because there are four channels.
TEST(HeadIniRead, ChannelListNamesChannelsAndTheirPatternPrefixes) {
  const std::string text =
      "[HX512]\nEPROMVersion=20\nADChannels=2A,1A,2B,9Z\nAD1APipeLine=5,3,0\nAD2BFilter=2\n"
      "VornAD1A=abc12_1A.txt\nVornAD2B=xyz12_2B.txt\n";
  EEStruct e;
  // Stale values in channels the list does not name; the reader has to replace them with 3 for the
  // pipe and 0 for the filter.
  e.CHPIPE[2] = 9;
  e.CHFILTER[3] = 9;
  ReadImage(e, Path("channels.ini", text), 12);
  EXPECT_EQ(e.CHTYPE[0][0], 'A');
  EXPECT_EQ(e.CHTYPE[1][0], 'B');
  EXPECT_EQ(e.CHTYPE[2][0], '\0');
  EXPECT_EQ(e.CHTYPE[3][0], '\0');
  // The first number of AD1APipeLine=5,3,0 is the pipe value. Channel 2 has no such key and gets
  // 4.
  EXPECT_EQ(e.CHPIPE[0], 5);
  EXPECT_EQ(e.CHPIPE[1], 4);
  EXPECT_EQ(e.CHPIPE[2], 3);
  EXPECT_EQ(e.CHFILTER[1], 2);
  EXPECT_EQ(e.CHFILTER[3], 0);
  // The prefix is what stands before the model number 12 in the file name: abc12_1A.txt gives
  // "abc".
  EXPECT_STREQ(e.CHPATTERN[0], "abc");
  EXPECT_STREQ(e.CHPATTERN[1], "xyz");
  EXPECT_STREQ(e.CHPATTERN[2], "PAT");  // no pattern file: unchanged

  // Below version 4 the default channel's file names every prefix.
  EEStruct old;
  // VornAD1A belongs to the default channel, and its prefix goes to all four channels.
  // "longprefix" is cut to six characters.
  ReadImage(old, Path("channels.ini", "[HX512]\nEPROMVersion=3\nADChannels=1A,1A\nVornAD1A=longprefix12.txt\n"), 12);
  for (int ch = 0; ch < 4; ++ch) EXPECT_STREQ(old.CHPATTERN[ch], "longpr") << ch;

  // Master mode reads no channel entries.
  EEStruct master;
  // VornLoop1 switches to master mode. The list would have named channel 1 "B" and given it pipe
  // 7, but neither is taken over.
  ReadImage(master, Path("channels.ini", "[HX512]\nADChannels=1A,1B\nVornLoop1=loop.txt\nAD1BPipeLine=7\n"), 12);
  EXPECT_EQ(master.VORNPATTERN, 1);
  EXPECT_STREQ(master.MASTERFILE, "loop.txt");
  EXPECT_EQ(master.CHTYPE[1][0], 'A');  // kept from before
  EXPECT_EQ(master.CHPIPE[0], 3);
}

// Every text is longer than its field, and the expected length is what remains beside the
// terminator. The Head value is kept valid, since the second section is found through it.
TEST(HeadIniRead, LongTextsAreCutToTheirFields) {
  const std::string text =
      "[System]\nHead=HX512\nInstrumentVersionInfo=123456789ABC\nOperator=ABCDEFG\nGrade=ABCDE\n"
      "CCDSerialNumber=0123456789ABCDEFGHIJ\nHeadboard=H123456789\nSystemConfig=XYZ\n"
      "[HX512]\nszCameraFriendlyName=" + std::string(60, 'n') +
      "\nVornMaster=" + std::string(40, 'm') + "\nADChannels=1A,1AB\nVornAD1AB=" + std::string(20, 'p') +
      "12_1AB.txt\nEPROMVersion=20\n";
  EEStruct e;
  ReadImage(e, Path("long.ini", text), 12);
  EXPECT_STREQ(e.SERIALNO, "12345678");
  EXPECT_STREQ(e.TECHNICIAN, "ABCD");
  EXPECT_STREQ(e.GRADE, "ABC");
  EXPECT_STREQ(e.CCDNO, "0123456789ABCDE");
  EXPECT_STREQ(e.HDVERSION_OLD, "H1234");
  EXPECT_STREQ(e.HDVERSION, "XY");
  EXPECT_EQ(std::string(e.DINAME), std::string(29, 'n'));
  EXPECT_EQ(std::string(e.MASTERFILE), std::string(28, 'm'));
  // Just the first letter of "AB" is kept as the channel's name, yet the pattern key is looked up
  // with the whole name: VornAD1AB supplies the prefix below.
  EXPECT_EQ(e.CHTYPE[0][0], 'A');
  EXPECT_EQ(e.CHTYPE[0][1], '\0');
  EXPECT_STREQ(e.CHPATTERN[0], "pppppp");
}

// The number of offsets read is the smaller of the speed count and 4. With 8 speeds the keys 4 to
// 7 are in the file but have no place in the image.
TEST(HeadIniRead, ReferenceOffsetsBeyondTheFourEntriesAreIgnored) {
  std::string text = "[HX512]\n";
  for (int k = 0; k < 8; ++k) text += "BrevanReferenceOffset" + std::to_string(k) + "=" + std::to_string(10 + k) + "\n";
  struct Case {
    int speeds;
    uint8_t expected[4];
  } cases[] = {{8, {10, 11, 12, 13}}, {2, {10, 11, 99, 99}}, {0, {99, 99, 99, 99}}};
  for (const Case& c : cases) {
    EEStruct e;
    // The 99 marks entries that were not written, so for two speeds the result must be 10, 11, 99,
    // 99.
    std::memset(e.BREVAN_REF_OFFSET, 99, sizeof e.BREVAN_REF_OFFSET);
    AcqData acq;
    // The count comes from the caller's AcqData and not from the file, which is why this test does
    // not use ReadImage.
    acq.number_readout_speeds = c.speeds;
    std::string path = Path("ref.ini", text);
    ASSERT_EQ(e.ReadFromFile(&path[0], &acq, 12), 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(e.BREVAN_REF_OFFSET[k], c.expected[k]) << c.speeds << " " << k;

    // The writer names only those the speed count reaches.
    std::string out = KelvoTest::UniquePath("ref_out" + std::to_string(c.speeds) + ".ini");
    ASSERT_EQ(e.WriteToFile(&out[0], &acq, 12), 0);
    const auto keys = ConfigParserFiles::Read(out);
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(keys.count("HX512.BrevanReferenceOffset" + std::to_string(k)), k < std::min(c.speeds, 4) ? 1u : 0u)
          << c.speeds << " " << k;
  }
}

TEST(HeadIniWrite, RefusalsLeaveTheFileAsItWas) {
  AcqData acq;
  // No marker: 1, and an existing file keeps its text.
  {
    EEStruct e;
    std::string path = Path("nomarker.ini", "[Other]\nKey=1\n");
    // The marker is checked before the file is touched, so answer 1 means that neither an existing
    // nor a new file was changed.
    EXPECT_EQ(e.WriteToFile(&path[0], &acq, 12), 1);
    EXPECT_EQ(KelvoTest::ReadFile(path), "[Other]\nKey=1\n");
    std::string fresh = KelvoTest::UniquePath("nomarker_new.ini");
    EXPECT_EQ(e.WriteToFile(&fresh[0], &acq, 12), 1);
    EXPECT_FALSE(KelvoTest::FileExists(fresh));
  }
  // Paths that cannot be written: 2.
  EEStruct e;
  std::memcpy(e.IDSTRING, "Kelvo", 6);
  const std::string dir = KelvoTest::UniqueDir("head_ini_dir");
  // A missing directory, a directory in place of a file, an empty entry that stands for a null
  // path in the write below, and a name longer than common file systems allow.
  std::vector<std::string> paths = {dir + "/missing/copy.ini", dir, "", std::string(300, 'x')};
  for (std::string& p : paths) {
    EXPECT_EQ(e.WriteToFile(p.empty() ? nullptr : &p[0], &acq, 12), 2) << p;
    // The check and the writer have to agree: each path the writer refuses with 2 is also one that
    // cannot be created.
    EXPECT_FALSE(EEStruct::canCreateFile(p.c_str())) << p;
  }
  EXPECT_FALSE(EEStruct::canCreateFile(nullptr));
  EXPECT_TRUE(EEStruct::canCreateFile((dir + "/new.ini").c_str()));
  EXPECT_FALSE(KelvoTest::FileExists(dir + "/new.ini"));  // the check creates nothing
}

TEST(HeadIniWrite, OtherKeysOfAnExistingFileStay) {
  AcqData acq;
  const std::string path = KelvoTest::UniquePath("keep.ini");
  // The text is a Python dictionary that configparser turns into a file. It mixes keys the writer
  // knows, such as Format, with others it does not.
  ConfigParserFiles::Write(path, "{'System': {'MeMeMe': '1', 'Head': 'OLD99'}, 'Extra': {'Keep': 'yes'},"
                                 " 'HX512': {'Format': '1,1', 'Custom': '42'}}");
  EEStruct e;
  std::memcpy(e.IDSTRING, "Kelvo", 6);
  std::memcpy(e.HEAD, "HX5", 3);
  std::memcpy(e.DEVICE, "12", 2);
  std::string p = path;
  ASSERT_EQ(e.WriteToFile(&p[0], &acq, 12), 0);
  const auto keys = ConfigParserFiles::Read(path);
  EXPECT_EQ(keys.at("System.MeMeMe"), "1");
  // Known keys are replaced: OLD99 gives way to the name built from this image, and Format becomes
  // the image's own 512,512. Custom shares that section and stays.
  EXPECT_EQ(keys.at("System.Head"), "HX512");
  EXPECT_EQ(keys.at("Extra.Keep"), "yes");
  EXPECT_EQ(keys.at("HX512.Custom"), "42");
  EXPECT_EQ(keys.at("HX512.Format"), "512,512");
}

TEST(HeadIniWrite, KeyFormsAsConfigparserReadsThem) {
  AcqData acq;
  // Makes the controller "USB" and leaves out the section of a plug-in controller card.
  acq.bUSBActive = true;
  EEStruct e;
  HeadIni::Distinctive(e, 20);
  // Channels 1, 2 and 4 are named. The list repeats its first channel as the default, giving
  // 1A,1A,2B,4A, and channel 3 has no keys.
  e.CHTYPE[0][0] = 'A';
  e.CHTYPE[1][0] = 'B';
  e.CHTYPE[2][0] = '\0';
  e.CHTYPE[3][0] = 'A';
  e.CHPIPE[0] = 3;
  e.FITTEMP = -50;
  e.EMCAL_WRITES_POS[0] = 0x2B;
  e.EMCAL_WRITES_POS[1] = 0x1A;
  e.MIN_TEMP = -60;
  // A number that stands for none of the coolers the reading tests name; it is written as
  // "Vacuum", together with that cooler's own section.
  e.COOLERTYPE = 9;
  // Texts from the chip end at a line break: no lines of their own.
  HeadIni::SetText(e.DINAME, "Cam\n[Evil]\nMeMeMe=1");
  // The text is cut at the carriage return already, so "F" is all that is written and "X=1" does
  // not become a key in [System].
  HeadIni::SetText(e.FEATURES, "F\r\nX=1");
  std::string path = KelvoTest::UniquePath("forms.ini");
  ASSERT_EQ(e.WriteToFile(&path[0], &acq, 12), 0);
  const auto keys = ConfigParserFiles::Read(path);
  const std::string h = "HX512_BV.";
  const std::map<std::string, std::string> expected = {
      {"System.Head", "HX512_BV"},
      {"System.Controller", "USB"},
      {"System.Operation", "4"},
      {h + "ADChannels", "1A,1A,2B,4A"},
      {h + "AD1APipeLine", "3,3,0"},
      {h + "VornAD2B", "pat12_2B.txt"},
      {h + "EMFitTemp", "206"},
      {h + "EMCalWrites", "1A2B"},
      {h + "Cooling", "Vacuum"},
      {h + "DummyPixels", "4,3,5,6"},
      {h + "Pixel", "6.5,7.25"},
      {h + "DataVSSpeed", "13.5,1.25,13.5"},
      {h + "FKVSSpeed", "13.5,1.25,13.5"},
      {h + "CodeFile", "falcor.cof"},
      {"General10.MinTemp", "65476"},
      {"Cooling.Vacuum", "20,-100,28,-100"},
      {h + "szCameraFriendlyName", "Cam"},
      {"System.SpecialFeatures", "F"},
  };
  for (const auto& kv : expected) {
    // Must stop the test before the next line, because at() throws for a missing key.
    ASSERT_EQ(keys.count(kv.first), 1u) << kv.first;
    EXPECT_EQ(keys.at(kv.first), kv.second) << kv.first;
  }
  EXPECT_EQ(keys.count("PCX-40.Type"), 0u);  // USB copy has no controller section
  EXPECT_EQ(keys.count("Evil.MeMeMe"), 0u);
  EXPECT_EQ(keys.count("System.X"), 0u);
  EXPECT_EQ(keys.count(h + "AD3APipeLine"), 0u);
  EXPECT_EQ(keys.count("General16.InterfaceType"), 0u);  // version 20

  // No channel at all: an empty list and no channel keys.
  std::memset(e.CHTYPE, 0, sizeof e.CHTYPE);
  // A new path is needed: writing over the first copy would keep its VornAD keys and the check
  // below would find them.
  std::string none = KelvoTest::UniquePath("nochannels.ini");
  ASSERT_EQ(e.WriteToFile(&none[0], &acq, 12), 0);
  const auto noKeys = ConfigParserFiles::Read(none);
  EXPECT_EQ(noKeys.at(h + "ADChannels"), "");
  for (const auto& kv : noKeys) EXPECT_EQ(kv.first.find(h + "VornAD"), std::string::npos) << kv.first;
}

// Between them the cases cover both compensation key forms, both gate line lengths, gated and
// other products, and versions on either side of several limits. The second image starts out new,
// so a value can match only if it went through the file or is the reader's fixed one.
TEST(HeadIniRoundTrip, ImageToFileToImageKeepsEveryKeyedField) {
  struct Case {
    uint32_t version;
    int product;
    float mult1;  // 1 selects the two-index compensation keys
  } cases[] = {{20, 12, 1.0f}, {29, 12, 2.0f}, {31, 15, 2.0f}, {36, 9, 1.0f}, {42, 22, 2.0f}, {42, 26, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " product " + std::to_string(c.product));
    EEStruct a;
    HeadIni::Distinctive(a, c.version);
    // With 1 the multipliers are 1,1,1 and the copy carries one gain set; with 2 they are 1,2,1
    // and it carries every set. The last argument of the comparison has to follow this choice.
    a.PREAMPMULT[1] = c.mult1;
    AcqData acq;
    std::string path = KelvoTest::UniquePath("roundtrip.ini");
    std::remove(path.c_str());
    ASSERT_EQ(a.WriteToFile(&path[0], &acq, c.product), 0);
    EEStruct b;
    ASSERT_EQ(b.ReadFromFile(&path[0], &acq, c.product), 0);
    HeadIni::ExpectSameKeyedFields(a, b, c.version, c.product, c.mult1 == 1.0f);
    // Written twice, the same text.
    std::string again = KelvoTest::UniquePath("roundtrip2.ini");
    std::remove(again.c_str());
    // Writes the image that was read, not the original. Equal texts show that a number keeps its
    // form when read and written again, and cover keys the field comparison skips.
    ASSERT_EQ(b.WriteToFile(&again[0], &acq, c.product), 0);
    EXPECT_EQ(KelvoTest::ReadFile(path), KelvoTest::ReadFile(again));
  }
}
