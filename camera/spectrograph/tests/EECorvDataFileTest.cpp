// The configuration image read from and written to its text file.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "CorvFieldDump.h"
#include "PrivateProfile.h"
#include "SpectroBench.h"

namespace {

// Reads and writes the image through small ini files that the tests make themselves. SetUp creates
// a folder for the running test and TearDown removes it with everything in it. Write puts a text
// there, ReadFromFile fills an image from it, and DumpFields turns that image into a map from
// field name to text, so that expectations can be plain strings in tables. For the opposite
// direction WriteToFile runs first, and Value and Read then look at the file itself without going
// through the image.
class ConfigFileTest : public SpectroBench {
 protected:
  void SetUp() override {
    SpectroBench::SetUp();
    const char* tmp = std::getenv("KELVO_TEST_TMP");
    ASSERT_NE(tmp, nullptr);
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id keep folders apart when several test processes share one
    // KELVO_TEST_TMP.
    dir = std::string(tmp) + "/spectro_file_" + info->name() + "_" + std::to_string(getpid());
    ::mkdir(tmp, 0777);
    // The parent folder may exist already, so its result is ignored. This one has to be new, or
    // the test would start on files left by another run.
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    // With an error code the call does not throw, and an empty dir, left when SetUp stopped early,
    // removes nothing.
    std::filesystem::remove_all(dir, ignored);
    SpectroBench::TearDown();
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the path is handed to a reader. A file of the same name is replaced.
    std::ofstream(path) << text;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::string Value(const char* section, const char* key, const std::string& file) {
    char buffer[64];
    GetPrivateProfileString(section, key, "<none>", buffer, sizeof buffer, file.c_str());
    return buffer;
  }

  std::string dir;
};

TEST_F(ConfigFileTest, TheStructureVersionDecidesWhichKeysAreRead) {
  struct Key {
    const char* section;
    const char* key;
    const char* value;
    const char* field;
    const char* read;
    double from;  // 0: every version
  };
  // Key names count from 1 and arrays from 0: GRATBLAZE33 lands in GRATBLAZE[2][2]. A row tests
  // its version limit only if its value differs from what a newly constructed image holds, so keep
  // new values away from the defaults.
  const Key keys[] = {
      {"General", "IDSTRING", "Bench", "IDSTRING", "Bench", 0},
      {"wave", "MINDUM", "6000", "MINDUM[0]", "6000", 0},
      {"wave", "DETOFFSET", "190", "DETOFFSET[0]", "190", 0},
      {"wave", "Linear", "0.5,2", "Linear[1]", "2", 0},
      {"slit", "POLYSLIT1", "-70,11", "POLYSLIT[0][0].x", "-70", 0},
      {"filter", "LABEL1", "Red", "LABEL[0]", "Red", 0},
      {"shutter", "SHUTTERTYPE", "2", "SHUTTERTYPE", "2", 1.1},
      {"shutter", "SHUTTEROPENTIME", "12.5", "SHUTTEROPENTIME", "12.5", 1.1},
      {"wave", "GRATLINES1", "1200", "GRATLINES[0][0]", "1200", 1.1},
      {"wave", "GRATBLAZE33", "750", "GRATBLAZE[2][2]", "750", 1.1},
      {"wave", "HOLE1FINDDIST", "470000", "holeSearch[0]", "470000", 1.1},
      {"wave", "SINAMPLITUDE", "1.25", "SINAMPLITUDE", "1.25", 1.1},
      {"General", "CURRSLIT2", "33.5", "CURRSLIT[1]", "33.5", 1.2},
      {"slit", "MINDUM2", "41000", "MINDUM[4]", "41000", 1.2},
      {"slit", "POLYSLIT12", "-60,12", "POLYSLIT[1][0].x", "-60", 1.2},
      {"filter", "FILTERRESETOFFSET", "150", "FILTERRESETOFFSET", "150", 1.3},
      {"filter", "FILTER1SENSORBITS", "7", "FILTERSENSORBITS[0]", "7", 1.3},
      {"filter", "FILTER2DELTA", "850", "FILTERDELTA[1]", "850", 1.3},
      {"wave", "DETOFFSET2", "12", "DETOFFSET[1]", "12", 1.4},
  };
  // 2.7 lies above every limit in the table and shows that a later version still reads all the
  // keys.
  for (const char* version : {"1.0", "1.1", "1.2", "1.3", "1.4", "2.7"}) {
    SCOPED_TRACE(version);
    std::map<std::string, std::string> sections;
    sections["General"] = std::string("SVERNO=") + version + "\n";
    // Rows are gathered by section first, so each section gets one header even though the table
    // returns to "wave" and "slit" several times.
    for (const Key& k : keys) sections[k.section] += std::string(k.key) + "=" + k.value + "\n";
    std::string text;
    for (const auto& [name, body] : sections) text += "[" + name + "]\n" + body;
    const std::string path = Write("gates.ini", text);

    // A new image for each version: in a reused one, fields filled by an earlier pass would hide
    // that a key was not read.
    EECorvData image(nullptr, false);
    const auto defaults = DumpFields(image);
    ASSERT_EQ(image.ReadFromFile(path.c_str()), 0);
    // The text "1.1" and the literal 1.1 convert to the same double, so >= includes the version
    // that introduces a key.
    const double v = std::atof(version);
    const auto read = DumpFields(image);
    for (const Key& k : keys) {
      if (v >= k.from)
        EXPECT_EQ(read.at(k.field), k.read) << k.key;
      else
        EXPECT_EQ(read.at(k.field), defaults.at(k.field)) << k.key << " is not read by " << version;
    }
  }
}

// Counts and selections outside their range are replaced rather than refused, and the read still
// returns 0: COMMADD 20 becomes 16, TURRET 7 becomes 1 and NOFILTS 9 becomes 6. A blaze keeps four
// characters, so 12000 is stored as "1200".
TEST_F(ConfigFileTest, ValuesOutsideTheirRangeAreMendedAndBlazesCut) {
  const std::string path = Write("mended.ini",
                                 "[General]\nCOMMADD=20\nSVERNO=1.1\n"
                                 "[wave]\nTURRET=7\nGRATBLAZE1=12000\nNOGRATS2=0\nGRATLINES23=450\nNOGRATS3=2\n"
                                 "[filter]\nNOFILTS=9\nLABEL6=Six\nLABEL7=Seven\n");
  ASSERT_EQ(data.ReadFromFile(path.c_str()), 0);
  EXPECT_EQ(data.COMMADD, 16);
  EXPECT_EQ(data.TURRET, 1);
  EXPECT_STREQ(data.GRATBLAZE[0][0], "1200");
  // The 0 given for turret 2 becomes 3, and its third grating is then expected from GRATLINES23.
  // The 2 given for turret 3 is in range and stays.
  EXPECT_EQ(data.NOGRATS[1], 3);
  EXPECT_EQ(data.GRATLINES[1][2], 450.0f) << "all three gratings of turret 2 are read";
  EXPECT_EQ(data.NOGRATS[2], 2);
  EXPECT_EQ(data.NOTURRETS, 3) << "the file's default";
  EXPECT_EQ(data.NOFILTS, 6);
  EXPECT_STREQ(data.LABEL[5], "Six");
  EXPECT_TRUE(data.fileValid);
  EXPECT_FALSE(data.eepromValid);
  EXPECT_EQ(data.configPath, path);
}

TEST_F(ConfigFileTest, ListValuesWithMissingNumbersTakeThemFromTheKeysDefault) {
  struct Case {
    const char* line;
    const char* field;
    const char* read;
  };
  // Commas fix the position of a number. In ",2100" the first place is empty, so x keeps its
  // default 800 and y takes 2100; "7" alone sets x and leaves y at 10. An empty value gives the
  // whole default, and numbers beyond the list's length are dropped.
  const Case cases[] = {
      {"[slit]\nPOLYSLIT1=7\n", "POLYSLIT[0][0].y", "10"},
      {"[slit]\nPOLYSLIT1=7\n", "POLYSLIT[0][0].x", "7"},
      {"[slit]\nPOLYSLIT2=,2100\n", "POLYSLIT[0][1].x", "800"},
      {"[slit]\nPOLYSLIT2=,2100\n", "POLYSLIT[0][1].y", "2100"},
      {"[slit]\nPOLYSLIT2=\n", "POLYSLIT[0][1].y", "2200"},
      {"[wave]\nLinear=5\n", "Linear[0]", "5"},
      {"[wave]\nLinear=5\n", "Linear[1]", "1"},
      {"[wave]\nLinear=,\n", "Linear[1]", "1"},
      {"[wave]\nQuadratic2=1,,3\n", "Quadratic[1][1]", "0"},
      {"[wave]\nQuadratic2=1,,3\n", "Quadratic[1][2]", "3"},
      {"[wave]\nQuadratic3=1,2,3,4,5\n", "Quadratic[2][2]", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = Write("lists.ini", c.line);
    EECorvData image(nullptr, false);
    ASSERT_EQ(image.ReadFromFile(path.c_str()), 0);
    EXPECT_EQ(DumpFields(image).at(c.field), c.read);
  }
}

TEST_F(ConfigFileTest, AMissingFileGivesTheFileDefaults) {
  const std::string path = dir + "/absent.ini";
  // A value unlike the file default of 3, to show that the field is left alone. Without a file the
  // version is 1.0, which does not read this key, so the 2 survives; under 1.1 a missing key gives
  // 3.
  data.NOTURRETS = 2;
  ASSERT_EQ(data.ReadFromFile(path.c_str()), 0);
  EXPECT_STREQ(data.SVERNO, "1.0");
  EXPECT_EQ(data.versionMajor, 1);
  EXPECT_STREQ(data.IVERNO, "QT117");
  EXPECT_STREQ(data.IDSTRING, "Kelvo Technology");
  EXPECT_EQ(data.CURRFILT, 0);
  EXPECT_EQ(data.CURRWAVE, 0.0f);
  EXPECT_EQ(data.MAXSTEPS[1], 1000);
  EXPECT_EQ(data.MINDUM[2], 20000);
  EXPECT_STREQ(data.LABEL[5], "label");
  EXPECT_FLOAT_EQ(data.FOCLEN, 0.25736f);
  EXPECT_EQ(data.NOTURRETS, 2) << "1.0 reads no gratings";
  EXPECT_EQ(data.configPath, path);
  EXPECT_TRUE(data.fileValid);
}

TEST_F(ConfigFileTest, NamesResolveAgainstTheWorkingDirectoryWithAnIniExtension) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The folder is asked for again after the change, because getcwd returns the path with symbolic
  // links resolved, which can differ from dir.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  Write("bench.ini", "[General]\nIVERNO=Bare\n");
  Write("bench.cfg", "[General]\nIVERNO=Cfg\n");
  ::mkdir((dir + "/sub").c_str(), 0777);
  Write("sub/spectrograph.ini", "[General]\nIVERNO=Nameless\n");

  struct Case {
    const char* given;
    std::string resolved;
    const char* serial;
  };
  // A bare name gets the working directory in front, while a name with a folder stays relative.
  // The extension is added only where there is none, and a trailing slash selects
  // spectrograph.ini. The last row has no file, so it shows the default serial but still records
  // the resolved path.
  const Case cases[] = {
      {"bench", std::string(here) + "/bench.ini", "Bare"},
      {"bench.cfg", std::string(here) + "/bench.cfg", "Cfg"},
      {"sub/", "sub/spectrograph.ini", "Nameless"},
      {"sub/other", "sub/other.ini", "QT117"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EECorvData image(nullptr, false);
    EXPECT_EQ(image.ReadFromFile(c.given), 0);
    EXPECT_EQ(image.configPath, c.resolved);
    EXPECT_STREQ(image.IVERNO, c.serial);
  }
  EXPECT_EQ(data.WriteToFile("written"), 0);
  EXPECT_EQ(Value("General", "COMMADD", std::string(here) + "/written.ini"), "16");
  // The working directory belongs to the whole process, so it is put back before TearDown deletes
  // the folder.
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(ConfigFileTest, NullAndOverlongPathsAreRefusedAndChangeNothing) {
  const auto before = DumpFields(data);
  EXPECT_EQ(data.ReadFromFile(nullptr), 1);
  EXPECT_EQ(data.WriteToFile(nullptr), 1);

  // The private-profile reader takes paths shorter than 240 characters.
  std::string longest = dir + "/";
  // Fills the name up to exactly 239 characters: with 60 in the folder and slash, 175 letters and
  // the 4 of ".ini" follow. The folder and slash may take 235 at most, as the subtraction is
  // unsigned.
  longest += std::string(239 - longest.size() - 4, 'n') + ".ini";
  ASSERT_EQ(longest.size(), 239u);
  std::string tooLong = longest;
  // One more letter in the file name gives 240, the first length that is refused.
  tooLong.insert(dir.size() + 1, "n");
  EXPECT_EQ(data.ReadFromFile(tooLong.c_str()), 1);
  EXPECT_EQ(data.WriteToFile(tooLong.c_str()), 1);
  EXPECT_NE(access(tooLong.c_str(), F_OK), 0) << "nothing is written";
  EXPECT_EQ(DumpFields(data), before);
  EXPECT_FALSE(data.fileValid);
  EXPECT_TRUE(data.configPath.empty());

  // The longest accepted path comes last, since a successful read sets configPath and fileValid,
  // which the checks above need untouched.
  EXPECT_EQ(data.WriteToFile(longest.c_str()), 0);
  EXPECT_EQ(data.ReadFromFile(longest.c_str()), 0);
  EXPECT_EQ(data.configPath, longest);
}

TEST_F(ConfigFileTest, AWrittenFileReadsBackEveryFieldUnderACommaDecimalLocale) {
  // Every field away from its default: the 3.0 fixture, with the texts the
  // file keeps (blazes of four characters, no spaces, which the reader drops).
  LoadFixture("3.0");
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  std::snprintf(data.IDSTRING, sizeof data.IDSTRING, "FixtureBench");
  std::snprintf(data.GRATBLAZE[0][0], EECorvData::kBlazeSize, "1234");
  std::snprintf(data.GRATBLAZE[1][1], EECorvData::kBlazeSize, "3000");
  std::snprintf(data.GRATBLAZE[2][2], EECorvData::kBlazeSize, "9999");
  data.POLY[0] = 1.23456789e-11f;  // more digits than "%g" keeps
  // The file already has content, with "general" in lower case. Writing has to find that section
  // regardless of case, replace COMMADD there and keep the unrelated Extra and Keep.
  const std::string path =
      Write("roundtrip.ini", "[Other]\nKeep=1\n[general]\nExtra=abc\nCOMMADD=99\n[wave]\nDETOFFSET=1\n");

  // The thread's own locale, taken from the process's: newlocale() with a
  // locale folder from LOCPATH leaks inside the C library.
  ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the test's locale folder (LOCPATH) holds de_DE.UTF-8";
  locale_t comma = duplocale(LC_GLOBAL_LOCALE);
  // The process returns to "C" at once; the comma applies only to this thread, through the copy
  // taken above.
  setlocale(LC_NUMERIC, "C");
  ASSERT_NE(comma, static_cast<locale_t>(0));
  locale_t previous = uselocale(comma);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%g", 0.5);
  // Proves that the comma is in force; otherwise the round trip would pass without testing
  // anything.
  EXPECT_STREQ(probe, "0,5");

  // EXPECT rather than ASSERT up to the restore below, so that a failure cannot leave the thread
  // in the comma locale.
  EXPECT_EQ(data.WriteToFile(path.c_str()), 0);
  EECorvData back(nullptr, false);
  EXPECT_EQ(back.ReadFromFile(path.c_str()), 0);

  // The thread must leave the locale before it is freed, and the dumps below are then made with
  // decimal points.
  uselocale(previous);
  freelocale(comma);
  EXPECT_EQ(DumpFields(back), DumpFields(data));
  EXPECT_EQ(Value("Other", "Keep", path), "1");
  EXPECT_EQ(Value("General", "Extra", path), "abc");
  EXPECT_EQ(Value("General", "COMMADD", path), "16");
  // Looks at the text itself, since a writer and reader that both used commas would still agree
  // with each other.
  EXPECT_NE(Read(path).find("FOCLEN = 0.3125\n"), std::string::npos) << Read(path);
}

TEST_F(ConfigFileTest, AFileThatCannotBeSavedOrLoadedIsReported) {
  // The parent folder is not created on the way; the write fails instead.
  EXPECT_EQ(data.WriteToFile((dir + "/missing/config.ini").c_str()), 1);
  // A folder where the file should be: not loaded, not replaced.
  ASSERT_EQ(::mkdir((dir + "/folder.ini").c_str(), 0777), 0);
  EXPECT_EQ(data.WriteToFile((dir + "/folder.ini").c_str()), 1);
}

}  // namespace
