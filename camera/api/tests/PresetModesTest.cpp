// The preset modes end to end: the exported MD_ calls over a preset folder
// and a working folder of the test's own, on a simulated camera of the
// family brought up with the real parts. Written files are judged by xmllint
// against the project's DTD and read back by Python's XML reader.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KelvoClock.h"
#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "ModalisUtility.h"
#include "ModalisXML.h"
#include "ReadoutFixture.h"

namespace {

using KelvoUtility::KelvoPath;

constexpr int kFalcor = 4;
constexpr const char* kUser = "user.xml";

std::string Mode(const std::string& name, const std::string& children) {
  return "<mode_name name=\"" + name + "\">" + children + "</mode_name>";
}
std::string Section(const std::string& type, const std::string& modes) {
  return "<supported_camera type=\"" + type + "\">" + modes + "</supported_camera>";
}
std::string Document(const std::string& sections) {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE modalis SYSTEM \"modalis.dtd\">\n<modalis>" + sections + "</modalis>\n";
}
std::string Param(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

class PresetModesTest : public ReadoutTest {
 protected:
  void SetUp() override {
    ReadoutTest::SetUp();
    presets = KelvoTest::UniqueDir("presets");
    work = KelvoTest::UniqueDir("preset_work");
    ASSERT_TRUE(KelvoTest::WriteFile(presets + "/modalis.dtd", KelvoTest::ReadFile(PRESET_DATA_DIR "/modalis.dtd")));
    ASSERT_TRUE(KelvoTest::WriteFile(presets + "/presetmodes.xml",
                                     KelvoTest::ReadFile(PRESET_DATA_DIR "/presetmodes.xml")));
    KelvoUtility::SetPathOverride(KelvoPath::PresetModeDir, presets);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous = here;
    ASSERT_EQ(chdir(work.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(previous.c_str()), 0);
    KelvoUtility::SetPathOverride(KelvoPath::PresetModeDir, "");
    std::error_code error;
    std::filesystem::remove_all(presets, error);
    std::filesystem::remove_all(work, error);
    ReadoutTest::TearDown();
  }

  // A camera of the family with the preset-mode feature: two amplifiers, the
  // speeds 17, 10, 5 and 1 MHz on one channel, three vertical speeds, frame
  // transfer.
  AcqData& Falcor(const char* model = "KV512_BV", int product = kFalcor) {
    AcqData& acq = Head(product);
    delete[] acq.szHead;
    acq.szHead = new char[std::strlen(model) + 1];
    std::strcpy(acq.szHead, model);
    GiveEMRegister(acq, 12, 1000, true);
    GiveChannels(acq, {{17.0f, 10.0f, 5.0f, 1.0f}}, 2);
    GiveVerticalSpeeds(acq, {0.3f, 0.5f, 3.3f});
    acq.ChipType = 1;  // a frame-transfer sensor
    acq.mNumberPreAmpGains = 3;
    acq.mPreAmpGain[0] = 1.0f;
    acq.mPreAmpGain[1] = 2.0f;
    acq.mPreAmpGain[2] = 4.0f;
    RebuildCapabilities();
    return acq;
  }
  void WritePreset(const std::string& text) { ASSERT_TRUE(KelvoTest::WriteFile(presets + "/presetmodes.xml", text)); }
  void WriteUser(const std::string& text) { ASSERT_TRUE(KelvoTest::WriteFile(work + "/" + kUser, text)); }
  static unsigned int Init(const char* name = kUser) {
    return MD_Initialize(name, static_cast<unsigned int>(std::strlen(name)));
  }
  static unsigned int Add(const std::string& name, const std::string& description) {
    return MD_AddMode(const_cast<char*>(name.c_str()), static_cast<unsigned int>(name.size()),
                      const_cast<char*>(description.c_str()), static_cast<unsigned int>(description.size()));
  }
  // In manual time: the second's pause after a write costs nothing.
  static unsigned int Write(const std::string& name = kUser) {
    KelvoUtility::TManualTimeScope manual;
    return MD_WriteToFile(name.c_str(), static_cast<unsigned int>(name.size()));
  }
  static std::string Names(bool user) {
    std::vector<char> list(KELVO_MD_LIST_BYTES, '\0');
    EXPECT_EQ(user ? MD_GetUserModeNames(list.data()) : MD_GetPreSetModeNames(list.data()), STATUS_SUCCESS);
    return list.data();
  }
  static unsigned int Count(bool user) {
    unsigned int n = 99;
    EXPECT_EQ(user ? MD_GetNumberOfUserModes(&n) : MD_GetNumberOfPreSetModes(&n), STATUS_SUCCESS);
    return n;
  }
  static std::string Text(const char* mode, const char* param) {
    char value[256] = "unchanged";
    MDXML::Instance().GetValue(mode, param, value, sizeof value);
    return value;
  }
  // xmllint's verdict on a written file against the project's DTD.
  static int Lint(const std::string& file) {
    int status = -1;
    KelvoTest::RunCommand("xmllint --noout --nonet --dtdvalid " PRESET_DATA_DIR "/modalis.dtd " + file + " 2>&1",
                          &status);
    return status;
  }
  // Python's XML reader on a written file: each mode as
  // "type/name:description|amplifier|...;".
  static std::string PythonModes(const std::string& file) {
    const std::string script =
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "out = ''\n"
        "for s in r.findall('supported_camera'):\n"
        "  for m in s.findall('mode_name'):\n"
        "    out += s.get('type') + '/' + m.get('name') + ':' + '|'.join((c.tag + '=' + (c.text or '')) for c in m) + ';'\n"
        "sys.stdout.write(out)\n";
    KelvoTest::WriteFile(KelvoTest::UniquePath("read_modes.py"), script);
    return KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + KelvoTest::UniquePath("read_modes.py") + " " + file);
  }
  static void Touch(const std::string& file, time_t when) {
    struct utimbuf times {when, when};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
  }

  std::string presets, work, previous;
};

TEST_F(PresetModesTest, InitialisationLoadsTheCamerasSectionAndReportsEachFile) {
  Falcor();
  EXPECT_EQ(Init(), STATUS_SUCCESS) << "a user file not written yet is normal";
  EXPECT_EQ(MDXML::Instance().CameraType(), "FalcorKV512");
  EXPECT_EQ(Count(false), 4u);
  EXPECT_EQ(Count(true), 0u);
  EXPECT_EQ(MDXML::Instance().TimeStamp(), "");
  EXPECT_EQ(Names(false), "Faint Signal,Fast Frames,Quiet Readout,Single Photons,");

  WriteUser(Document(Section("FalcorKV512", Mode("Mine", Param("mode_description", "my own")))));
  ASSERT_EQ(std::remove((presets + "/presetmodes.xml").c_str()), 0);
  EXPECT_EQ(Init(), STATUS_MD_PRESET_FILE_NOT_LOADED);
  EXPECT_EQ(Text("Mine", "mode_description"), "my own") << "the user file's modes stay usable";
  EXPECT_NE(MDXML::Instance().TimeStamp(), "");
  WriteUser("<modalis>");
  EXPECT_EQ(Init(), STATUS_MD_NO_FILE_LOADED);
  WriteUser(Document(Section("FalcorKV512", "<unknown/>")));
  WritePreset(KelvoTest::ReadFile(PRESET_DATA_DIR "/presetmodes.xml"));
  EXPECT_EQ(Init(), STATUS_MD_USER_FILE_NOT_LOADED) << "the user file does not validate";
  EXPECT_EQ(Count(false), 4u);
  ASSERT_EQ(std::remove((presets + "/modalis.dtd").c_str()), 0);
  EXPECT_EQ(Init(), STATUS_MD_NO_FILE_LOADED) << "no DTD, no valid document";

  EXPECT_EQ(MD_Initialize(nullptr, 3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(MD_Initialize("a/b", 3), STATUS_MD_BAD_CHARACTERS);
  EXPECT_EQ(MD_Initialize("abc", 0), STATUS_MD_BAD_LENGTH);
  EXPECT_EQ(MD_Initialize(std::string(256, 'a').c_str(), 256), STATUS_MD_BAD_LENGTH);
}

TEST_F(PresetModesTest, CameraTypeTextIsTheFamilyAndTheFirstPartOfTheHeadModel) {
  const struct {
    const char* model;
    const char* type;
  } cases[] = {
      {"__ab_cd", "Falcorab"},
      {"KV512", "FalcorKV512"},
      {"ABCDEFGHIJKLMNOPQRST", "FalcorABCDEFGHIJKLMNO"},  // 15 characters count
      {"___", "Falcor"},
  };
  for (const auto& c : cases) {
    Falcor(c.model);
    EXPECT_EQ(Init(), STATUS_SUCCESS) << c.model;
    EXPECT_EQ(MDXML::Instance().CameraType(), c.type) << c.model;
    ShutDownSlots();
    usb.clear();
  }
  Falcor("KV888", kFalcorUltra);
  EXPECT_EQ(Init(), STATUS_SUCCESS);
  EXPECT_EQ(MDXML::Instance().CameraType(), "FalcorUltraKV888");
  EXPECT_EQ(Names(false), "Faint Signal,Quiet Readout,");
  ShutDownSlots();
  usb.clear();
  EXPECT_EQ(Init(), STATUS_NOT_INITIALISED) << "from the capability query";
  Head(kBrevan);
  EXPECT_EQ(Init(), STATUS_MD_CAMERA_UNSUPPORTED);
  EXPECT_EQ(MD_EnableMode("Faint Signal"), STATUS_MD_CAMERA_UNSUPPORTED);
}

TEST_F(PresetModesTest, DocumentsBeyondTheLimitsAreRefused) {
  Falcor();
  const std::string full = Param("mode_description", "d");
  std::string many;
  for (int i = 0; i < 65; ++i) many += Mode("m" + std::to_string(i), full);
  WritePreset(Document(Section("FalcorKV512", many)));
  EXPECT_EQ(Init(), STATUS_MD_PRESET_FILE_NOT_LOADED);
  unsigned int n = 0;
  EXPECT_EQ(MD_GetNumberOfPreSetModes(&n), STATUS_MD_TOO_MANY_MODES);
  EXPECT_EQ(n, 65u);
  EXPECT_EQ(MDXML::Instance().NumberOfModes(MDXML::kPreset), 0u) << "none read";
  std::vector<char> list(KELVO_MD_LIST_BYTES, 'x');
  EXPECT_EQ(MD_GetPreSetModeNames(list.data()), STATUS_MD_TOO_MANY_MODES);
  EXPECT_EQ(list[0], 'x') << "nothing written";

  WritePreset(Document(Section("FalcorKV512", Mode("first", full) + Mode("long", Param("readout_rate", std::string(256, '1'))))));
  EXPECT_EQ(Init(), STATUS_MD_PRESET_FILE_NOT_LOADED) << "the load ends with a mode read error";
  EXPECT_EQ(Text("first", "mode_description"), "d");

  WritePreset(Document(Section("FalcorKV512", Mode("first", full) + Mode("empty", "") + Mode("third", full))));
  EXPECT_EQ(Init(), STATUS_MD_PRESET_FILE_NOT_LOADED);
  EXPECT_EQ(Text("first", "mode_description"), "d") << "the modes before stay readable";
  int gain = 7;
  EXPECT_EQ(MD_GetInt("third", "electron_multiplying_gain", &gain), STATUS_MD_MODE_NOT_FOUND);

  WritePreset(Document(Section("FalcorKV512", Mode(std::string(256, 'n'), full))));
  std::vector<char> names(KELVO_MD_LIST_BYTES, 'x');
  EXPECT_EQ(Init(), STATUS_MD_PRESET_FILE_NOT_LOADED);
  EXPECT_EQ(MD_GetPreSetModeNames(names.data()), STATUS_MD_BAD_LENGTH);
  EXPECT_EQ(names[0], 'x');
}

TEST_F(PresetModesTest, ValuesConvertAndPresetModesHideUserModes) {
  Falcor();
  WriteUser(Document(Section("FalcorKV512", Mode("faint signal", Param("mode_description", "mine") +
                                                                     Param("readout_rate", "2.5abc") +
                                                                     Param("shift_speed", "abc")))));
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  EXPECT_EQ(Text("Faint Signal", "mode_description"), "Highest sensitivity for weak light at a moderate frame rate");
  EXPECT_EQ(Text("Faint Signal", "no_such_param"), "unchanged");
  EXPECT_EQ(MD_SetInt("Faint Signal", "readout_rate", 5), STATUS_SUCCESS) << "stores into the user mode";
  EXPECT_EQ(Text("Faint Signal", "readout_rate"), "10") << "the preset value still reads";
  EXPECT_EQ(MD_DeleteMode("Faint Signal", 12), STATUS_SUCCESS) << "deletes the user mode";
  EXPECT_EQ(MD_DeleteMode("Faint Signal", 12), STATUS_MD_MODE_NOT_FOUND) << "preset modes cannot be deleted";
  EXPECT_EQ(MD_SetInt("Quiet Readout", "readout_rate", 5), STATUS_MD_MODE_NOT_FOUND);

  const struct {
    const char* text;
    float f;
    int i;
    unsigned int u;
  } cases[] = {
      {"2.5abc", 2.5f, 2, 2u},       {"  17", 17.0f, 17, 17u}, {"abc", -1.0f, -1, 7u},
      {"-3", -3.0f, -3, 0u},         {"1e3", 1000.0f, 1, 1u},  {"99999999999", 1e11f, 2147483647, 4294967295u},
      {"-99999999999", -1e11f, -2147483647 - 1, 0u},
  };
  for (const auto& c : cases) {
    float f = -1.0f;
    int i = -1;
    unsigned int u = 7;
    MDXML::FromText(c.text, &f);
    MDXML::FromText(c.text, &i);
    MDXML::FromText(c.text, &u);
    EXPECT_EQ(f, c.f) << c.text;
    EXPECT_EQ(i, c.i) << c.text;
    EXPECT_EQ(u, c.u) << c.text;
  }
  EXPECT_EQ(MDXML::ToText(0.3f), "0.3");
  EXPECT_EQ(MDXML::ToText(17.0f), "17");
  EXPECT_EQ(MDXML::ToText(1e6f), "1e+06");
}

TEST_F(PresetModesTest, UserModesAreAddedCheckedAndDeletedInOrder) {
  Falcor();
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  EXPECT_EQ(Add("faint SIGNAL", "x"), STATUS_MD_MODE_EXISTS);
  EXPECT_EQ(Add("Mine", "MINE"), STATUS_MD_BAD_NAMING);
  EXPECT_EQ(Add("a,b", "x"), STATUS_MD_BAD_CHARACTERS);
  EXPECT_EQ(Add("ab", "it's"), STATUS_MD_BAD_CHARACTERS);
  EXPECT_EQ(Add("ab", "bell\x07"), STATUS_MD_BAD_CHARACTERS) << "no place in XML";
  EXPECT_EQ(Add(std::string(256, 'a'), "x"), STATUS_MD_BAD_LENGTH);
  EXPECT_EQ(MD_AddMode(nullptr, 1, const_cast<char*>("x"), 1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(MD_AddMode(const_cast<char*>("x"), 1, nullptr, 1), STATUS_PARAM3_INVALID);
  EXPECT_EQ(MD_AddMode(const_cast<char*>("ab"), 200, const_cast<char*>("d"), 1), STATUS_SUCCESS)
      << "a length past the text takes the text";
  for (int i = 1; i < 64; ++i) ASSERT_EQ(Add("m" + std::to_string(i), "d"), STATUS_SUCCESS) << i;
  EXPECT_EQ(Add("one more", "d"), STATUS_MD_TOO_MANY_MODES);
  EXPECT_EQ(MD_DeleteMode("m2", 2), STATUS_SUCCESS);
  EXPECT_EQ(Add("one more", "d"), STATUS_SUCCESS);
  EXPECT_EQ(MD_DeleteMode(nullptr, 2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(MD_DeleteMode("m1", 0), STATUS_MD_BAD_LENGTH);

  ASSERT_EQ(Init(), STATUS_SUCCESS);
  for (const char* name : {"A", "B", "C"}) ASSERT_EQ(Add(name, "d"), STATUS_SUCCESS);
  EXPECT_EQ(MD_DeleteMode("b", 1), STATUS_SUCCESS);
  EXPECT_EQ(Names(true), "") << "the document lists modes once written";
  ASSERT_EQ(Write(), STATUS_SUCCESS);
  EXPECT_EQ(Names(true), "A,C,");
}

TEST_F(PresetModesTest, WrittenFilesValidateAndReadBackWithAnotherReader) {
  Falcor();
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  ASSERT_EQ(Add("Mine", "a mode"), STATUS_SUCCESS);
  char description[] = "mine & <yours> &amp; more";
  ASSERT_EQ(MD_SetString("Mine", "mode_description", description, sizeof description - 1), STATUS_SUCCESS)
      << "descriptions stored so are not held to the name set";
  ASSERT_EQ(MD_SetInt("Mine", "electron_multiplying_gain", 0), STATUS_SUCCESS);
  ASSERT_EQ(MD_SetFloat("Mine", "readout_rate", 10.0f), STATUS_SUCCESS);
  ASSERT_EQ(MD_SetInt("Mine", "readout_rate", 6), STATUS_SUCCESS) << "stored as the closest speed";
  char ft[] = "ON <b>&lt;";
  ASSERT_EQ(MD_SetString("Mine", "frame_transfer", ft, sizeof ft - 1), STATUS_SUCCESS);
  ASSERT_EQ(Add("Bare", "nothing stored"), STATUS_SUCCESS);
  std::vector<uint32_t> pauses;
  static std::vector<uint32_t>* seen;
  seen = &pauses;
  // Only the writing call's pauses: the slot's own threads pause meanwhile.
  static std::thread::id writer;
  writer = std::this_thread::get_id();
  KelvoUtility::SetSleepObserver([](uint32_t ms) {
    if (std::this_thread::get_id() == writer) seen->push_back(ms);
  });
  ASSERT_EQ(Write(), STATUS_SUCCESS);
  KelvoUtility::SetSleepObserver(nullptr);
  EXPECT_EQ(pauses, std::vector<uint32_t>{1000}) << "a second's pause after the write";

  EXPECT_EQ(Lint(kUser), 0);
  EXPECT_EQ(PythonModes(kUser),
            "FalcorKV512/Mine:mode_description=mine & <yours> &amp; more|output_amplifier=|"
            "electron_multiplying_gain=0|readout_rate=5|shift_speed=|vertical_clock_amplitude=|"
            "preamplifier_gain=|frame_transfer=ON <b>&lt;;"
            "FalcorKV512/Bare:mode_description=nothing stored|output_amplifier=|electron_multiplying_gain=|"
            "readout_rate=|shift_speed=|vertical_clock_amplitude=|preamplifier_gain=|frame_transfer=;");
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  EXPECT_EQ(Text("Mine", "frame_transfer"), "ON <b>&lt;") << "the same text after a load";
  EXPECT_EQ(Names(true), "Mine,Bare,");
  char list[KELVO_MD_LIST_BYTES];
  EXPECT_EQ(MD_GetModeAcqParams("Mine", list), STATUS_SUCCESS);
  EXPECT_STREQ(list,
               "mode_description,output_amplifier,electron_multiplying_gain,readout_rate,shift_speed,"
               "vertical_clock_amplitude,preamplifier_gain,frame_transfer,");
  unsigned int n = 9;
  EXPECT_EQ(MD_GetNumberOfAcqParams("Mine", &n), STATUS_SUCCESS);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(MD_GetNumberOfAcqParams("Nobody", &n), STATUS_SUCCESS);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(MD_GetModeAcqParams("Nobody", list), STATUS_MD_NO_USER_MODE);
}

TEST_F(PresetModesTest, WritingGuardsTheUserFileAndKeepsWhatItMustNotLose) {
  Falcor();
  const std::string other = Section("OtherCamera", Mode("Theirs", Param("mode_description", "kept")));
  WriteUser(Document(other + Section("FalcorKV512", Mode("Old", Param("mode_description", "old")))));
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  ASSERT_EQ(Add("New", "a new one"), STATUS_SUCCESS);
  ASSERT_EQ(Write(), STATUS_SUCCESS);
  ASSERT_EQ(Write(), STATUS_SUCCESS) << "twice in a row";
  EXPECT_EQ(Lint(kUser), 0);
  const std::string written = PythonModes(kUser);
  EXPECT_EQ(written.find("OtherCamera/Theirs:mode_description=kept;"), 0u) << written;
  EXPECT_NE(written.find("FalcorKV512/Old:"), std::string::npos);
  EXPECT_NE(written.find("FalcorKV512/New:"), std::string::npos);

  // Another program touched the file: nothing written.
  const std::string before = KelvoTest::ReadFile(kUser);
  Touch(kUser, 1000000000);
  EXPECT_EQ(Write(), STATUS_MD_FILE_CHANGED);
  EXPECT_EQ(KelvoTest::ReadFile(kUser), before);

  EXPECT_EQ(Write(presets + "/PRESETMODES.XML"), STATUS_MD_PRESET_FILE_TARGET);
  EXPECT_EQ(Write("dir/x.xml"), STATUS_MD_BAD_CHARACTERS);
  EXPECT_EQ(MD_WriteToFile(nullptr, 3), STATUS_PARAM1_INVALID);

  // Another name: replaced by the camera's section, and the user file from then on.
  ASSERT_TRUE(KelvoTest::WriteFile("other.xml", Document(other)));
  ASSERT_EQ(Write("other.xml"), STATUS_SUCCESS);
  EXPECT_EQ(MDXML::Instance().UserFileName(), "other.xml");
  EXPECT_EQ(PythonModes("other.xml").find("OtherCamera"), std::string::npos);
  ASSERT_EQ(std::remove("other.xml"), 0);
  ASSERT_EQ(Write("other.xml"), STATUS_SUCCESS) << "a deleted user file is made anew";
  EXPECT_EQ(Lint("other.xml"), 0);

  // An unreadable user file is kept aside byte for byte.
  const std::string damaged = "<modalis><supported_camera";
  ASSERT_TRUE(KelvoTest::WriteFile("other.xml", damaged));
  std::string stamp;
  {
    struct stat status {};
    ASSERT_EQ(stat("other.xml", &status), 0);
  }
  ASSERT_EQ(Init("other.xml"), STATUS_MD_USER_FILE_NOT_LOADED);
  ASSERT_EQ(Add("Again", "once more"), STATUS_SUCCESS);
  ASSERT_EQ(Write("other.xml"), STATUS_SUCCESS);
  EXPECT_EQ(KelvoTest::ReadFile("other.xml.unreadable"), damaged);
  EXPECT_EQ(Lint("other.xml"), 0);
}

TEST_F(PresetModesTest, ClosestSupportedValues) {
  const struct {
    float target;
    std::vector<float> list;
    float value;
    unsigned int code;
    int index;
  } cases[] = {
      {5.0f, {1, 3, 10}, 3.0f, STATUS_MD_VALUE_UNSUPPORTED, 1}, {6.5f, {3, 10}, 3.0f, STATUS_MD_VALUE_UNSUPPORTED, 0},
      {7.0f, {3, 10}, 10.0f, STATUS_MD_VALUE_UNSUPPORTED, 1},   {3.0f, {1, 3, 10}, 3.0f, STATUS_SUCCESS, 1},
      {5.0f, {0, -1}, 0.0f, STATUS_MD_VALUE_UNSUPPORTED, -1},   {5.0f, {}, 0.0f, STATUS_MD_VALUE_UNSUPPORTED, -1},
  };
  for (const auto& c : cases) {
    modalis::TClosestSearch search(c.target);
    for (std::size_t i = 0; i < c.list.size(); ++i) search.Offer(c.list[i], static_cast<int>(i));
    float value = c.target;
    EXPECT_EQ(search.Finish(value), c.code) << c.target;
    EXPECT_EQ(value, c.value) << c.target;
    EXPECT_EQ(search.Index(), c.index) << c.target;
  }
  for (int a : {-2, 0, 4}) {
    int amplitude = a;
    EXPECT_EQ(modalis::getSupportedVClockAmp(amplitude), STATUS_SUCCESS);
    EXPECT_EQ(amplitude, a);
  }
  int amplitude = 7;
  EXPECT_EQ(modalis::getSupportedVClockAmp(amplitude), STATUS_MD_VALUE_UNSUPPORTED);
  EXPECT_EQ(amplitude, 0);

  AcqData& acq = Falcor();
  float speed = 0.4f;
  int index = -5;
  EXPECT_EQ(modalis::getSupportedVSSpeed(speed, &index), STATUS_MD_VALUE_UNSUPPORTED);
  EXPECT_EQ(speed, 0.3f);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(modalis::getSupportedVSSpeed(speed, nullptr), STATUS_PARAM2_INVALID);

  char text[32] = "No Such Amplifier";
  EXPECT_EQ(modalis::getSupportedAmplifier(text, 31), STATUS_MD_VALUE_UNSUPPORTED);
  char last[32] = {};
  ASSERT_EQ(GetAmpDesc(1, last, sizeof last), STATUS_SUCCESS);
  EXPECT_STREQ(text, last) << "the last amplifier's description";

  // EM gain: 0 kept, below the range its low end, above the extended range
  // its top with the extended range left on.
  RebuildCapabilities();
  ASSERT_EQ(SetEMGainMode(2), STATUS_SUCCESS);
  int low = 0, high = 0;
  ASSERT_EQ(GetEMGainRange(&low, &high), STATUS_SUCCESS);
  int gain = 0;
  EXPECT_EQ(modalis::getSupportedGain(gain), STATUS_SUCCESS);
  EXPECT_EQ(gain, 0);
  gain = 1;
  EXPECT_EQ(modalis::getSupportedGain(gain), STATUS_MD_VALUE_UNSUPPORTED);
  EXPECT_EQ(gain, low);
  gain = 5000;
  EXPECT_EQ(modalis::getSupportedGain(gain), STATUS_MD_VALUE_UNSUPPORTED);
  EXPECT_EQ(gain, 1000);
  int advanced = 0;
  EXPECT_EQ(GetEMAdvanced(&advanced), STATUS_SUCCESS);
  EXPECT_EQ(advanced, 1);
  ASSERT_EQ(SetEMAdvanced(0), STATUS_SUCCESS);
  gain = 500;
  EXPECT_EQ(modalis::getSupportedGain(gain), STATUS_SUCCESS) << "inside the extended range";
  EXPECT_EQ(gain, 500);
  EXPECT_EQ(GetEMAdvanced(&advanced), STATUS_SUCCESS);
  EXPECT_EQ(advanced, 0) << "set back";

  acq.ChipType = 0;
  RebuildCapabilities();
  char transfer[32] = "ON";
  EXPECT_EQ(modalis::getFrameTransferSupport(transfer, 31), STATUS_MD_VALUE_UNSUPPORTED);
  EXPECT_STREQ(transfer, "OFF");
}

TEST_F(PresetModesTest, AvailabilityFollowsAmplifiersAndPhotonCounting) {
  // A camera of the second family whose sensor cannot count photons.
  AcqData& acq = Falcor("KV888", kFalcorUltra);
  std::strcpy(acq.mADChannels[0].mSpeedPrefix, "1L");
  const std::string modes =
      Mode("Conv", Param("output_amplifier", "Conventional")) +
      Mode("Counting", Param("mode_description", "uses photon counting") + Param("output_amplifier", "Electron Multiplying")) +
      Mode("Shouting", Param("mode_description", "uses PHOTON COUNTING") + Param("output_amplifier", "electron multiplying"));
  WriteUser(Document(Section("FalcorUltraKV888", modes)));
  acq.mNumAmplifiers = 1;
  RebuildCapabilities();
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  EXPECT_EQ(MD_IsPreSetModeAvailable("Conv"), STATUS_MD_MODE_UNAVAILABLE);
  EXPECT_EQ(MD_IsPreSetModeAvailable("Counting"), STATUS_MD_MODE_UNAVAILABLE);
  EXPECT_EQ(MD_IsPreSetModeAvailable("Shouting"), STATUS_SUCCESS) << "only lower case counts";
  acq.mADChannels[0].mSpeedPrefix[0] = '\0';
  RebuildCapabilities();
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  EXPECT_EQ(MD_IsPreSetModeAvailable("Counting"), STATUS_SUCCESS) << "the camera counts photons";
  EXPECT_EQ(MD_IsPreSetModeAvailable("Nobody"), STATUS_MD_MODE_NOT_FOUND);
  EXPECT_EQ(MD_IsPreSetModeAvailable(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(PresetModesTest, EnablingAModeCallsTheSettersInOrderAndReportsRefusals) {
  AcqData& acq = Falcor();
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  const std::string log = KelvoTest::UniquePath("preset.log");
  KelvoLog::Initialise(log, KelvoLog::debug);
  // The camera offers no pre-amp gain at the mode's speed: the first refusal
  // is what the caller hears, and the steps after it still run.
  EXPECT_EQ(MD_EnableMode("Quiet Readout"), STATUS_PARAM1_INVALID);
  KelvoLog::Flush();
  const std::string text = KelvoTest::ReadFile(log);
  KelvoLog::Close();
  std::remove(log.c_str());

  std::size_t at = 0;
  for (const char* setter : {"SetOutputAmplifier", "SetEMCCDGain", "SetHSSpeed", "SetVSSpeed", "SetVSAmplitude",
                             "SetPreAmpGain", "SetFrameTransferMode"}) {
    const std::size_t found = text.find(std::string("unsigned int ") + setter + "(", at);
    ASSERT_NE(found, std::string::npos) << setter << " after position " << at;
    at = found;
  }
  EXPECT_NE(text.find("Result: ui_retVal[ 20066 ]"), std::string::npos);
  EXPECT_EQ(acq.mAmplifier, 1) << "conventional";
  EXPECT_EQ(acq.readout_speed[acq.readout_index], 1.0f);
  EXPECT_EQ(acq.v_readout_index, 2) << "3.3";
  EXPECT_EQ(acq.mFrameTransferMode, 1) << "on wherever the camera has it, whatever the mode's text";

  EXPECT_EQ(MD_EnableMode("Nobody"), STATUS_MD_MODE_NOT_FOUND);
}

TEST_F(PresetModesTest, ExportedCallsCheckTheirParametersAndMapValues) {
  Falcor();
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  ASSERT_EQ(Add("Mine", "a mode"), STATUS_SUCCESS);
  EXPECT_EQ(MD_SetInt("Mine", "output_amplifier", 1), STATUS_PARAM2_INVALID);
  char rate[] = "10";
  EXPECT_EQ(MD_SetString("Mine", "readout_rate", rate, 2), STATUS_PARAM2_INVALID);
  std::string description(256, 'd');
  EXPECT_EQ(MD_SetString("Mine", "mode_description", description.data(), 256), STATUS_PARAM4_INVALID);
  EXPECT_EQ(MD_SetString("Mine", "mode_description", description.data(), 255), STATUS_SUCCESS);
  EXPECT_EQ(MD_SetString("Mine", nullptr, rate, 2), STATUS_PARAM2_INVALID);
  EXPECT_EQ(MD_SetString("Mine", "mode_description", nullptr, 2), STATUS_PARAM3_INVALID);

  char amplifier[] = "Imaginary";
  EXPECT_EQ(MD_SetString("Mine", "output_amplifier", amplifier, 9), STATUS_SUCCESS) << "the mapped text is stored";
  char out[64] = "as it was";
  EXPECT_EQ(MD_GetString("Mine", "output_amplifier", out, sizeof out), STATUS_SUCCESS);
  EXPECT_NE(std::string(out), "Imaginary");
  ASSERT_EQ(MD_GetString("Mine", "readout_rate", out, sizeof out), STATUS_PARAM2_INVALID);
  char small[5];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(MD_GetString("Mine", "mode_description", small, sizeof small), STATUS_BUFFER_TOO_SMALL);
  EXPECT_STREQ(small, "dddd") << "cut and terminated";
  EXPECT_EQ(MD_GetString("Mine", "mode_description", small, 0), STATUS_PARAM4_INVALID);

  // A user file naming an amplifier the camera lacks: not written.
  WriteUser(Document(Section("FalcorKV512", Mode("Odd", Param("output_amplifier", "Imaginary")))));
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  std::strcpy(out, "as it was");
  EXPECT_EQ(MD_GetString("Odd", "output_amplifier", out, sizeof out), STATUS_MD_VALUE_UNSUPPORTED);
  EXPECT_STREQ(out, "as it was");

  int gain = -1;
  EXPECT_EQ(MD_GetInt("Faint Signal", "electron_multiplying_gain", &gain), STATUS_SUCCESS);
  EXPECT_GE(gain, 0);
  float speed = -1.0f;
  EXPECT_EQ(MD_GetFloat("Faint Signal", "shift_speed", &speed), STATUS_SUCCESS);
  EXPECT_EQ(speed, 0.3f);
  EXPECT_EQ(MD_GetInt("Faint Signal", nullptr, &gain), STATUS_PARAM2_INVALID);
  EXPECT_EQ(MD_GetFloat("Faint Signal", "shift_speed", nullptr), STATUS_PARAM3_INVALID);
  unsigned int n = 0;
  EXPECT_EQ(MD_GetNumberOfUserModes(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(MD_GetNumberOfAcqParams("x", nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(MD_GetNumberOfUserModes(&n), STATUS_SUCCESS);
  EXPECT_EQ(MD_GetModeAcqParams("x", nullptr), STATUS_PARAM2_INVALID);
}

TEST_F(PresetModesTest, NamesWithQuotesFindTheirOwnModeOnly) {
  Falcor();
  const std::string modes = Mode("it's", Param("mode_description", "apostrophe")) +
                            Mode("say &quot;hi&quot;", Param("mode_description", "quotes"));
  WritePreset(Document(Section("FalcorKV512", modes)));
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  EXPECT_EQ(Names(false), "it's,say \"hi\",");
  EXPECT_EQ(Text("it's", "mode_description"), "apostrophe");
  EXPECT_EQ(Text("say \"hi\"", "mode_description"), "quotes");
  char list[KELVO_MD_LIST_BYTES];
  EXPECT_EQ(MD_GetModeAcqParams("it's", list), STATUS_SUCCESS);
  EXPECT_STREQ(list, "mode_description,");
  EXPECT_EQ(MD_GetModeAcqParams("a' or '1'='1", list), STATUS_MD_NO_USER_MODE);
  unsigned int n = 5;
  EXPECT_EQ(MD_GetNumberOfAcqParams("a' or '1'='1", &n), STATUS_SUCCESS);
  EXPECT_EQ(n, 0u);
}

}  // namespace
