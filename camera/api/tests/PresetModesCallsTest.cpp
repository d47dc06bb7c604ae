// The preset-mode calls through libkelvo.so on a simulated camera of the
// family with preset modes, brought up with Initialize: the project's preset
// file under the camera's own type in a preset folder of the test's own
// (its environment override), user files in a working folder of the test's
// own. Written files are judged by xmllint against the project's DTD and
// read back by Python's XML reader.
#include <unistd.h>
#include <utime.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LoadedHeadSetupFixture.h"
#include "PresetDocument.h"

namespace {

// A bare name: SetUp moves the process into the test's own folder, so the library, xmllint and
// Python all resolve it there.
constexpr const char* kUser = "user.xml";

#define PRESET_MODE_CALLS(X)                                                                                  \
  X(MD_Initialize) X(MD_AddMode) X(MD_WriteToFile) X(MD_DeleteMode) X(MD_SetInt) X(MD_SetFloat)               \
  X(MD_SetString) X(MD_GetInt) X(MD_GetFloat) X(MD_GetString) X(MD_GetUserModeNames) X(MD_GetPreSetModeNames) \
  X(MD_GetNumberOfUserModes) X(MD_GetNumberOfPreSetModes) X(MD_GetNumberOfAcqParams) X(MD_GetModeAcqParams)   \
  X(MD_IsPreSetModeAvailable) X(GetNumberVSSpeeds) X(GetVSSpeed)

// A test brings a camera up, puts its documents down with WritePreset and WriteUser, loads both
// with Init, changes modes through the MD_ calls and saves them with Write; Lint and PythonModes
// then judge the file without the library. The working directory and KELVO_PRESET_DIR belong to
// the whole process, so two of these tests cannot run at once in one process.
class PresetModesCallsTest : public LoadedHeadSetupTest {
 protected:
  // These members have to be looked up with KELVO_MISSING_CALLS over the same list, once the
  // camera is up and before the first MD_ call. Falcor does it; a test that plugs its camera
  // itself has to do it too.
  PRESET_MODE_CALLS(KELVO_CALL_MEMBER)

  void SetUp() override {
    LoadedHeadSetupTest::SetUp();
    presets = KelvoTest::UniqueDir("presets");
    work = KelvoTest::UniqueDir("preset_work");
    // The documents name their DTD by a relative file name, so a copy lies beside the preset file.
    // Being a copy, it can be deleted by a test without harm to the project's data.
    ASSERT_TRUE(KelvoTest::WriteFile(presets + "/modalis.dtd", KelvoTest::ReadFile(PRESET_DATA_DIR "/modalis.dtd")));
    setenv("KELVO_PRESET_DIR", (presets + "/").c_str(), 1);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous = here;
    // User files go to the working directory.
    ASSERT_EQ(chdir(work.c_str()), 0);
  }
  void TearDown() override {
    LoadedHeadSetupTest::TearDown();
    // The process has to leave the working folder before it is removed; otherwise the next SetUp
    // would start in a deleted directory and getcwd would fail.
    ASSERT_EQ(chdir(previous.c_str()), 0);
    unsetenv("KELVO_PRESET_DIR");
    std::error_code error;
    std::filesystem::remove_all(presets, error);
    std::filesystem::remove_all(work, error);
  }

  // A camera of the second family with the preset-mode feature, whose
  // sensor has a frame-transfer storage area, an EM register and the speeds
  // 17, 10, 5 and 1 MHz, up; the project's preset file with its first
  // section under the camera's type.
  void Falcor() {
    channelSpeeds = {17.0f, 10.0f, 5.0f, 1.0f};
    ASSERT_TRUE(Plug(kFalcorUltra, kEMModel) && GiveEMRegister(12, 1000, true));
    ASSERT_TRUE(Up()) << Log();
    ASSERT_EQ(KELVO_MISSING_CALLS(PRESET_MODE_CALLS, kelvo.handle), "");
    type = CameraType();
    projectPresets = KelvoTest::ReadFile(PRESET_DATA_DIR "/presetmodes.xml");
    // Renaming this section lets the project's real modes be found under the simulated camera's
    // type. The assertion below stops the test if the project's file no longer holds the section,
    // rather than letting the mode counts fail later.
    const std::string project = "type=\"FalcorKV512\"";
    const std::size_t at = projectPresets.find(project);
    ASSERT_NE(at, std::string::npos);
    projectPresets.replace(at, project.size(), "type=\"" + type + "\"");
    WritePreset(projectPresets);
  }
  // The head's model texts in its EEPROM: the model is the head text, the
  // device text and, after a "_", the sensor text when it has more than one
  // character.
  bool SetHeadTexts(const char* head, const char* sensor) {
    char headText[5] = {}, sensorText[5] = {};
    // strncpy fills the rest of the five bytes with zeros, so a shorter text erases the one before
    // it in the EEPROM page. Texts of up to four characters keep a terminator.
    std::strncpy(headText, head, sizeof headText);
    std::strncpy(sensorText, sensor, sizeof sensorText);
    return camera->PatchEncoderPage(0, kHeadTextOffset, headText, sizeof headText) &&
           camera->PatchEncoderPage(0, kSensorTextOffset, sensorText, sizeof sensorText);
  }
  // A first channel of type L reads its pattern file and its speeds'
  // patterns under its own label.
  void FillFolder(const std::string& dir) override {
    LoadedHeadSetupTest::FillFolder(dir);
    std::string text = KelvoTest::ReadFile(dir + "/PAT" + model + "_1A.txt");
    // The label HS-exp1A has eight characters, so at + 7 is its final A, and stepping by 8 goes on
    // behind it. The base class has to fill the folder first, because its 1A file is the source.
    for (std::size_t at = 0; (at = text.find("HS-exp1A", at)) != std::string::npos; at += 8) text[at + 7] = 'L';
    EXPECT_TRUE(KelvoTest::WriteFile(dir + "/PAT" + model + "_1L.txt", text));
  }
  // The sensor's outputs (its amplifiers) and its first channel's type: a
  // channel of type L cannot count photons.
  bool SetSensor(uint8_t outputs, char channelType) {
    return camera->PatchEncoderPage(1, kSensorOutputsOffset, &outputs, 1) &&
           camera->PatchEncoderPage(1, kChannelTypeOffset, &channelType, 1);
  }
  // The camera type text the store looks its section up by: the family,
  // then the head model up to its first "_" after any leading ones.
  std::string CameraType() {
    char model[KELVO_HEAD_MODEL_BYTES] = {};
    EXPECT_EQ(kelvo.GetHeadModel(model), STATUS_SUCCESS);
    model[15] = '\0';
    const char* first = model;
    while (*first == '_') ++first;
    // A model of KV888_BV gives FalcorUltraKV888. The family is fixed here, so this helper fits
    // cameras of the second family alone.
    return "FalcorUltra" + std::string(first, std::strcspn(first, "_"));
  }
  void WritePreset(const std::string& text) { ASSERT_TRUE(KelvoTest::WriteFile(presets + "/presetmodes.xml", text)); }
  void WriteUser(const std::string& text) { ASSERT_TRUE(KelvoTest::WriteFile(work + "/" + kUser, text)); }
  unsigned int Init(const char* name = kUser) {
    return MD_Initialize(name, static_cast<unsigned int>(std::strlen(name)));
  }
  unsigned int Add(const std::string& name, const std::string& description) {
    return MD_AddMode(const_cast<char*>(name.c_str()), static_cast<unsigned int>(name.size()),
                      const_cast<char*>(description.c_str()), static_cast<unsigned int>(description.size()));
  }
  unsigned int Write(const std::string& name = kUser) {
    return MD_WriteToFile(name.c_str(), static_cast<unsigned int>(name.size()));
  }
  // The list is one text with a comma after each name, the last included, such as A,C, for two
  // modes. Preset and user modes are listed apart.
  std::string Names(bool user) {
    std::vector<char> list(KELVO_MD_LIST_BYTES, '\0');
    EXPECT_EQ(user ? MD_GetUserModeNames(list.data()) : MD_GetPreSetModeNames(list.data()), STATUS_SUCCESS);
    return list.data();
  }
  unsigned int Count(bool user) {
    unsigned int n = 99;
    EXPECT_EQ(user ? MD_GetNumberOfUserModes(&n) : MD_GetNumberOfPreSetModes(&n), STATUS_SUCCESS);
    return n;
  }
  // The camera's vertical speed closest to the one given.
  float ClosestVerticalSpeed(float target) {
    int number = 0;
    EXPECT_EQ(GetNumberVSSpeeds(&number), STATUS_SUCCESS);
    // -1 stands for no speed yet and is what comes back if the camera has none. With the strict
    // comparison the first of two equally distant speeds wins.
    float closest = -1.0f;
    for (int i = 0; i < number; ++i) {
      float speed = 0.0f;
      EXPECT_EQ(GetVSSpeed(i, &speed), STATUS_SUCCESS);
      if (closest < 0.0f || std::fabs(speed - target) < std::fabs(closest - target)) closest = speed;
    }
    return closest;
  }
  // A mode's text as the store holds it.
  std::string Text(const char* mode, const char* param) {
    // The status is ignored; a read that writes nothing leaves the word unchanged in the buffer,
    // and tests look for that word.
    char value[256] = "unchanged";
    MD_GetString(mode, param, value, sizeof value);
    return value;
  }
  // xmllint's verdict on a written file against the project's DTD.
  static int Lint(const std::string& file) {
    int status = -1;
    // The DTD is given on the command line, so the file is checked against the project's copy
    // whatever its own DOCTYPE says, with no network access. 0 means well formed and valid.
    KelvoTest::RunCommand("xmllint --noout --nonet --dtdvalid " PRESET_DATA_DIR "/modalis.dtd " + file + " 2>&1",
                          &status);
    return status;
  }
  // Python's XML reader on a written file: each mode as
  // "type/name:description|amplifier|...;".
  static std::string PythonModes(const std::string& file) {
    // An element without text is printed as its tag and an equals sign, which lets a test tell an
    // empty element from a missing one. The reader has undone the XML escapes, so the text
    // compares with what was stored.
    const std::string script =
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "out = ''\n"
        "for s in r.findall('supported_camera'):\n"
        "  for m in s.findall('mode_name'):\n"
        "    out += s.get('type') + '/' + m.get('name') + ':' + '|'.join((c.tag + '=' + (c.text or '')) for c in m) + ';'\n"
        "sys.stdout.write(out)\n";
    const std::string reader = KelvoTest::UniquePath("read_modes.py");
    KelvoTest::WriteFile(reader, script);
    const std::string out = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + reader + " " + file);
    std::remove(reader.c_str());
    return out;
  }
  static void Touch(const std::string& file, time_t when) {
    struct utimbuf times {when, when};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
  }

  static constexpr int kHeadTextOffset = 45, kSensorTextOffset = 55;
  static constexpr int kSensorOutputsOffset = 64, kChannelTypeOffset = 77;
  // type and projectPresets are filled by Falcor; a test that brings up its camera another way
  // finds them empty and writes its type out.
  std::string presets, work, previous, type, projectPresets;
};

// The two files load independently and the status tells which failed: the preset file, the user
// file, or both. What did load stays usable, and a user file that does not exist is no failure,
// since it comes into being with the first write.
TEST_F(PresetModesCallsTest, InitialisationLoadsTheCamerasSectionAndReportsEachFile) {
  ASSERT_NO_FATAL_FAILURE(Falcor());
  EXPECT_EQ(Init(), STATUS_SUCCESS) << "a user file not written yet is normal";
  EXPECT_EQ(Count(false), 4u);
  EXPECT_EQ(Count(true), 0u);
  EXPECT_EQ(Names(false), "Faint Signal,Fast Frames,Quiet Readout,Single Photons,");

  WriteUser(Document(Section(type, Mode("Mine", Param("mode_description", "my own")))));
  ASSERT_EQ(std::remove((presets + "/presetmodes.xml").c_str()), 0);
  EXPECT_EQ(Init(), STATUS_MD_PRESET_FILE_NOT_LOADED);
  EXPECT_EQ(Text("Mine", "mode_description"), "my own") << "the user file's modes stay usable";
  WriteUser("<modalis>");
  EXPECT_EQ(Init(), STATUS_MD_NO_FILE_LOADED);
  WriteUser(Document(Section(type, "<unknown/>")));
  WritePreset(projectPresets);
  EXPECT_EQ(Init(), STATUS_MD_USER_FILE_NOT_LOADED) << "the user file does not validate";
  EXPECT_EQ(Count(false), 4u);
  ASSERT_EQ(std::remove((presets + "/modalis.dtd").c_str()), 0);
  EXPECT_EQ(Init(), STATUS_MD_NO_FILE_LOADED) << "no DTD, no valid document";

  EXPECT_EQ(MD_Initialize(nullptr, 3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(MD_Initialize("a/b", 3), STATUS_MD_BAD_CHARACTERS);
  EXPECT_EQ(MD_Initialize("abc", 0), STATUS_MD_BAD_LENGTH);
  EXPECT_EQ(MD_Initialize(std::string(256, 'a').c_str(), 256), STATUS_MD_BAD_LENGTH);
}

// The preset folder an installation names: one that does not exist is
// answered as a missing preset file and is not created; one whose name holds
// a space serves as any other, for the preset file and for the user's file
// that its DTD validates.
TEST_F(PresetModesCallsTest, PresetFolderNamedWithASpaceServesAndAMissingOneIsAnswered) {
  ASSERT_NO_FATAL_FAILURE(Falcor());
  const std::string missing = presets + "/no such folder";
  // The folder is changed after the camera came up and is still taken, since Init goes by the
  // variable's present value. It is given without the final slash SetUp uses, so both forms are
  // covered.
  ASSERT_EQ(setenv("KELVO_PRESET_DIR", missing.c_str(), 1), 0);
  EXPECT_EQ(Init(), STATUS_MD_PRESET_FILE_NOT_LOADED) << "a user file not written yet is normal";
  EXPECT_EQ(Count(false), 0u);
  EXPECT_FALSE(std::filesystem::exists(missing));

  const std::string spaced = presets + "/install prefix/etc/kelvo";
  std::filesystem::create_directories(spaced);
  for (const char* file : {"/modalis.dtd", "/presetmodes.xml"})
    ASSERT_TRUE(KelvoTest::WriteFile(spaced + file, KelvoTest::ReadFile(presets + file)));
  WriteUser(Document(Section(type, Mode("Mine", Param("mode_description", "my own")))));
  ASSERT_EQ(setenv("KELVO_PRESET_DIR", spaced.c_str(), 1), 0);
  EXPECT_EQ(Init(), STATUS_SUCCESS) << Log();
  EXPECT_EQ(Count(false), 4u);
  EXPECT_EQ(Text("Mine", "mode_description"), "my own");
}

// The store takes the section of the camera type: the family, then the head
// model up to its first "_" after any leading ones.
TEST_F(PresetModesCallsTest, CameraTypeTextIsTheFamilyAndTheFirstPartOfTheHeadModel) {
  // With the device text 413 the first head model is __ab413_cd: the leading underscores are
  // skipped and the text ends at the next one, which leaves ab413. The second has no sensor text,
  // so KV413 is taken whole.
  const struct {
    const char* head;
    const char* sensor;
    const char* type;
  } cases[] = {
      {"__ab", "cd", "Falcorab413"},
      {"KV", "", "FalcorKV413"},
  };
  ASSERT_TRUE(Plug(kFalcor, kEMModel));
  ASSERT_TRUE(Up()) << Log();
  ASSERT_EQ(KELVO_MISSING_CALLS(PRESET_MODE_CALLS, kelvo.handle), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(SetHeadTexts(c.head, c.sensor) && UpAgain()) << Log();
    const std::string description = Param("mode_description", "d");
    // The document also has a section for the bare family name, so a lookup that stopped at the
    // family would list Not ours.
    WritePreset(
        Document(Section("Falcor", Mode("Not ours", description)) + Section(c.type, Mode("Ours", description))));
    EXPECT_EQ(Init(), STATUS_SUCCESS);
    EXPECT_EQ(Names(false), "Ours,");
  }
}

// The other family's camera takes its section of the project's preset file;
// a camera shut down is refused by the capability query. (A camera of a
// family without preset modes is in PresetModesEndToEndTest.cpp.)
TEST_F(PresetModesCallsTest, SecondFamilyTakesItsSectionOfTheProjectsFile) {
  ASSERT_TRUE(Plug(kFalcorUltra, "888") && SetHeadTexts("KV", "BV"));
  ASSERT_TRUE(Up()) << Log();
  ASSERT_EQ(KELVO_MISSING_CALLS(PRESET_MODE_CALLS, kelvo.handle), "");
  WritePreset(KelvoTest::ReadFile(PRESET_DATA_DIR "/presetmodes.xml"));
  EXPECT_EQ(Init(), STATUS_SUCCESS);
  EXPECT_EQ(CameraType(), "FalcorUltraKV888");
  EXPECT_EQ(Names(false), "Faint Signal,Quiet Readout,");
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  EXPECT_EQ(Init(), STATUS_NOT_INITIALISED) << "from the capability query";
}

TEST_F(PresetModesCallsTest, AvailabilityFollowsAmplifiersAndPhotonCounting) {
  // A camera of the second family with one amplifier, whose sensor cannot
  // count photons.
  ASSERT_TRUE(Plug(kFalcorUltra, "888") && SetHeadTexts("KV", "BV") && SetSensor(1, 'L'));
  ASSERT_TRUE(Up()) << Log();
  ASSERT_EQ(KELVO_MISSING_CALLS(PRESET_MODE_CALLS, kelvo.handle), "");
  // Counting and Shouting ask for the same amplifier and differ in the case of the words photon
  // counting in their descriptions; that decides whether the camera must count photons. Conv asks
  // for the conventional amplifier, which this sensor with one output does not offer.
  const std::string modes =
      Mode("Conv", Param("output_amplifier", "Conventional")) +
      Mode("Counting", Param("mode_description", "uses photon counting") + Param("output_amplifier", "Electron Multiplying")) +
      Mode("Shouting", Param("mode_description", "uses PHOTON COUNTING") + Param("output_amplifier", "electron multiplying"));
  WritePreset(KelvoTest::ReadFile(PRESET_DATA_DIR "/presetmodes.xml"));
  // These are user modes: the availability call looks through them as well as through the preset
  // modes, despite its name.
  WriteUser(Document(Section("FalcorUltraKV888", modes)));
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  EXPECT_EQ(MD_IsPreSetModeAvailable("Conv"), STATUS_MD_MODE_UNAVAILABLE);
  EXPECT_EQ(MD_IsPreSetModeAvailable("Counting"), STATUS_MD_MODE_UNAVAILABLE);
  EXPECT_EQ(MD_IsPreSetModeAvailable("Shouting"), STATUS_SUCCESS) << "only lower case counts";
  // The channel type changes and the number of outputs stays 1, so Counting becoming available is
  // due to photon counting alone.
  ASSERT_TRUE(SetSensor(1, 'A') && UpAgain()) << Log();
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  EXPECT_EQ(MD_IsPreSetModeAvailable("Counting"), STATUS_SUCCESS) << "the camera counts photons";
  EXPECT_EQ(MD_IsPreSetModeAvailable("Nobody"), STATUS_MD_MODE_NOT_FOUND);
  EXPECT_EQ(MD_IsPreSetModeAvailable(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(PresetModesCallsTest, DocumentsBeyondTheLimitsAreRefused) {
  ASSERT_NO_FATAL_FAILURE(Falcor());
  const std::string full = Param("mode_description", "d");
  std::string many;
  // 65 is one more than the store takes. The count call still reports the number it found along
  // with its error, while the name list is left untouched.
  for (int i = 0; i < 65; ++i) many += Mode("m" + std::to_string(i), full);
  WritePreset(Document(Section(type, many)));
  EXPECT_EQ(Init(), STATUS_MD_PRESET_FILE_NOT_LOADED);
  unsigned int n = 0;
  EXPECT_EQ(MD_GetNumberOfPreSetModes(&n), STATUS_MD_TOO_MANY_MODES);
  EXPECT_EQ(n, 65u);
  EXPECT_EQ(Text("m0", "mode_description"), "unchanged") << "none read";
  std::vector<char> list(KELVO_MD_LIST_BYTES, 'x');
  EXPECT_EQ(MD_GetPreSetModeNames(list.data()), STATUS_MD_TOO_MANY_MODES);
  EXPECT_EQ(list[0], 'x') << "nothing written";

  // A value of 256 characters ends the reading at that mode; what was read before it is kept even
  // though Init reports the file as not loaded.
  WritePreset(Document(Section(type, Mode("first", full) + Mode("long", Param("readout_rate", std::string(256, '1'))))));
  EXPECT_EQ(Init(), STATUS_MD_PRESET_FILE_NOT_LOADED) << "the load ends with a mode read error";
  EXPECT_EQ(Text("first", "mode_description"), "d");

  // A mode without parameters stops the load in the same way, so third, which is sound in itself,
  // is not found.
  WritePreset(Document(Section(type, Mode("first", full) + Mode("empty", "") + Mode("third", full))));
  EXPECT_EQ(Init(), STATUS_MD_PRESET_FILE_NOT_LOADED);
  EXPECT_EQ(Text("first", "mode_description"), "d") << "the modes before stay readable";
  int gain = 7;
  EXPECT_EQ(MD_GetInt("third", "electron_multiplying_gain", &gain), STATUS_MD_MODE_NOT_FOUND);

  WritePreset(Document(Section(type, Mode(std::string(256, 'n'), full))));
  std::vector<char> names(KELVO_MD_LIST_BYTES, 'x');
  EXPECT_EQ(Init(), STATUS_MD_PRESET_FILE_NOT_LOADED);
  EXPECT_EQ(MD_GetPreSetModeNames(names.data()), STATUS_MD_BAD_LENGTH);
  EXPECT_EQ(names[0], 'x');
}

TEST_F(PresetModesCallsTest, PresetModesHideUserModes) {
  ASSERT_NO_FATAL_FAILURE(Falcor());
  // The name differs from the preset mode's in case alone and still counts as the same. The load
  // takes values that are no numbers, 2.5abc and abc; they do not come to light while the preset
  // mode hides this one.
  WriteUser(Document(Section(type, Mode("faint signal", Param("mode_description", "mine") +
                                                              Param("readout_rate", "2.5abc") +
                                                              Param("shift_speed", "abc")))));
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  EXPECT_EQ(Text("Faint Signal", "mode_description"), "Highest sensitivity for weak light at a moderate frame rate");
  EXPECT_EQ(Text("Faint Signal", "no_such_param"), "unchanged");
  // Reading and writing take different modes under one name: reads find the preset mode first,
  // while set and delete go to user modes alone. So the 5 is stored and the read still gives the
  // preset's 10.
  EXPECT_EQ(MD_SetInt("Faint Signal", "readout_rate", 5), STATUS_SUCCESS) << "stores into the user mode";
  float rate = -1.0f;
  EXPECT_EQ(MD_GetFloat("Faint Signal", "readout_rate", &rate), STATUS_SUCCESS);
  EXPECT_EQ(rate, 10.0f) << "the preset value still reads";
  EXPECT_EQ(MD_DeleteMode("Faint Signal", 12), STATUS_SUCCESS) << "deletes the user mode";
  EXPECT_EQ(MD_DeleteMode("Faint Signal", 12), STATUS_MD_MODE_NOT_FOUND) << "preset modes cannot be deleted";
  EXPECT_EQ(MD_SetInt("Quiet Readout", "readout_rate", 5), STATUS_MD_MODE_NOT_FOUND);
}

TEST_F(PresetModesCallsTest, UserModesAreAddedCheckedAndDeletedInOrder) {
  ASSERT_NO_FATAL_FAILURE(Falcor());
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  EXPECT_EQ(Add("faint SIGNAL", "x"), STATUS_MD_MODE_EXISTS);
  EXPECT_EQ(Add("Mine", "MINE"), STATUS_MD_BAD_NAMING);
  // The name lists end each name with a comma, so a name holding one could not be told from two
  // names.
  EXPECT_EQ(Add("a,b", "x"), STATUS_MD_BAD_CHARACTERS);
  EXPECT_EQ(Add("ab", "it's"), STATUS_MD_BAD_CHARACTERS);
  EXPECT_EQ(Add("ab", "bell\x07"), STATUS_MD_BAD_CHARACTERS) << "no place in XML";
  EXPECT_EQ(Add(std::string(256, 'a'), "x"), STATUS_MD_BAD_LENGTH);
  EXPECT_EQ(MD_AddMode(nullptr, 1, const_cast<char*>("x"), 1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(MD_AddMode(const_cast<char*>("x"), 1, nullptr, 1), STATUS_PARAM3_INVALID);
  EXPECT_EQ(MD_AddMode(const_cast<char*>("ab"), 200, const_cast<char*>("d"), 1), STATUS_SUCCESS)
      << "a length past the text takes the text";
  // With ab this makes 64 modes, the most the store takes; deleting one makes room for another.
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

TEST_F(PresetModesCallsTest, WrittenFilesValidateAndReadBackWithAnotherReader) {
  ASSERT_NO_FATAL_FAILURE(Falcor());
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  ASSERT_EQ(Add("Mine", "a mode"), STATUS_SUCCESS);
  // The text holds a bare ampersand and one that already looks escaped. Both have to be escaped on
  // writing, or the reader would shorten the second to a plain ampersand.
  char description[] = "mine & <yours> &amp; more";
  ASSERT_EQ(MD_SetString("Mine", "mode_description", description, sizeof description - 1), STATUS_SUCCESS)
      << "descriptions stored so are not held to the name set";
  ASSERT_EQ(MD_SetInt("Mine", "electron_multiplying_gain", 0), STATUS_SUCCESS);
  ASSERT_EQ(MD_SetFloat("Mine", "readout_rate", 10.0f), STATUS_SUCCESS);
  // Of 17, 10, 5 and 1 MHz the closest to 6 is 5, and this value replaces the 10 set before.
  ASSERT_EQ(MD_SetInt("Mine", "readout_rate", 6), STATUS_SUCCESS) << "stored as the closest speed";
  char ft[] = "ON <b>&lt;";
  ASSERT_EQ(MD_SetString("Mine", "frame_transfer", ft, sizeof ft - 1), STATUS_SUCCESS);
  // Bare sets nothing beyond its description; the other seven elements are still written, empty,
  // in the same order.
  ASSERT_EQ(Add("Bare", "nothing stored"), STATUS_SUCCESS);
  ASSERT_EQ(Write(), STATUS_SUCCESS);

  EXPECT_EQ(Lint(kUser), 0);
  EXPECT_EQ(PythonModes(kUser),
            type + "/Mine:mode_description=mine & <yours> &amp; more|output_amplifier=|"
                   "electron_multiplying_gain=0|readout_rate=5|shift_speed=|vertical_clock_amplitude=|"
                   "preamplifier_gain=|frame_transfer=ON <b>&lt;;" +
                type + "/Bare:mode_description=nothing stored|output_amplifier=|electron_multiplying_gain=|"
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
  // For an unknown mode the count answers success with 0, but the list of parameters answers with
  // an error.
  EXPECT_EQ(MD_GetNumberOfAcqParams("Nobody", &n), STATUS_SUCCESS);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(MD_GetModeAcqParams("Nobody", list), STATUS_MD_NO_USER_MODE);
}

TEST_F(PresetModesCallsTest, WritingGuardsTheUserFileAndKeepsWhatItMustNotLose) {
  ASSERT_NO_FATAL_FAILURE(Falcor());
  // Another camera's section in the user file has to survive the writes, since one file can serve
  // several cameras.
  const std::string other = Section("OtherCamera", Mode("Theirs", Param("mode_description", "kept")));
  WriteUser(Document(other + Section(type, Mode("Old", Param("mode_description", "old")))));
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  ASSERT_EQ(Add("New", "a new one"), STATUS_SUCCESS);
  ASSERT_EQ(Write(), STATUS_SUCCESS);
  // The store's own write must not count as a change, or the second one would take the first for
  // another program's work.
  ASSERT_EQ(Write(), STATUS_SUCCESS) << "twice in a row";
  EXPECT_EQ(Lint(kUser), 0);
  const std::string written = PythonModes(kUser);
  EXPECT_EQ(written.find("OtherCamera/Theirs:mode_description=kept;"), 0u) << written;
  EXPECT_NE(written.find(type + "/Old:"), std::string::npos);
  EXPECT_NE(written.find(type + "/New:"), std::string::npos);

  // Another program touched the file: nothing written.
  const std::string before = KelvoTest::ReadFile(kUser);
  // The bytes are the same and just the times differ, so the guard goes by the time and not by the
  // content.
  Touch(kUser, 1000000000);
  EXPECT_EQ(Write(), STATUS_MD_FILE_CHANGED);
  EXPECT_EQ(KelvoTest::ReadFile(kUser), before);

  // The preset file is recognised although the letter case differs, and before the check for
  // slashes, which the full path would otherwise fail.
  EXPECT_EQ(Write(presets + "/PRESETMODES.XML"), STATUS_MD_PRESET_FILE_TARGET);
  EXPECT_EQ(Write("dir/x.xml"), STATUS_MD_BAD_CHARACTERS);
  EXPECT_EQ(MD_WriteToFile(nullptr, 3), STATUS_PARAM1_INVALID);

  // Another name: replaced by the camera's section, and the user file from
  // then on, so guarded as the first was.
  ASSERT_TRUE(KelvoTest::WriteFile("other.xml", Document(other)));
  // other.xml is not the user file yet, so it is replaced without the time check and its section
  // of another camera is lost; from this write on it is guarded.
  ASSERT_EQ(Write("other.xml"), STATUS_SUCCESS);
  EXPECT_EQ(PythonModes("other.xml").find("OtherCamera"), std::string::npos);
  Touch("other.xml", 1000000000);
  EXPECT_EQ(Write("other.xml"), STATUS_MD_FILE_CHANGED) << "the user file now";
  ASSERT_EQ(std::remove("other.xml"), 0);
  ASSERT_EQ(Write("other.xml"), STATUS_SUCCESS) << "a deleted user file is made anew";
  EXPECT_EQ(Lint("other.xml"), 0);

  // An unreadable user file is kept aside byte for byte.
  const std::string damaged = "<modalis><supported_camera";
  // The document breaks off in a tag, so nothing in it can be carried over. The write puts the
  // bytes aside before the new file takes the name.
  ASSERT_TRUE(KelvoTest::WriteFile("other.xml", damaged));
  ASSERT_EQ(Init("other.xml"), STATUS_MD_USER_FILE_NOT_LOADED);
  ASSERT_EQ(Add("Again", "once more"), STATUS_SUCCESS);
  ASSERT_EQ(Write("other.xml"), STATUS_SUCCESS);
  EXPECT_EQ(KelvoTest::ReadFile("other.xml.unreadable"), damaged);
  EXPECT_EQ(Lint("other.xml"), 0);
}

TEST_F(PresetModesCallsTest, ExportedCallsCheckTheirParametersAndMapValues) {
  ASSERT_NO_FATAL_FAILURE(Falcor());
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  ASSERT_EQ(Add("Mine", "a mode"), STATUS_SUCCESS);
  // The parameter name decides which call may be used: the amplifier is text and the readout rate
  // a number, so the wrong call blames parameter 2 although the name exists.
  EXPECT_EQ(MD_SetInt("Mine", "output_amplifier", 1), STATUS_PARAM2_INVALID);
  char rate[] = "10";
  EXPECT_EQ(MD_SetString("Mine", "readout_rate", rate, 2), STATUS_PARAM2_INVALID);
  std::string description(256, 'd');
  // 255 characters are the most a description may have; 256 is refused by the length given.
  EXPECT_EQ(MD_SetString("Mine", "mode_description", description.data(), 256), STATUS_PARAM4_INVALID);
  EXPECT_EQ(MD_SetString("Mine", "mode_description", description.data(), 255), STATUS_SUCCESS);
  EXPECT_EQ(MD_SetString("Mine", nullptr, rate, 2), STATUS_PARAM2_INVALID);
  EXPECT_EQ(MD_SetString("Mine", "mode_description", nullptr, 2), STATUS_PARAM3_INVALID);

  char amplifier[] = "Imaginary";
  // The camera has no such amplifier, and a set stores the text it was mapped to, so the read
  // below succeeds. From a file the same text comes in unmapped, and there the read fails.
  EXPECT_EQ(MD_SetString("Mine", "output_amplifier", amplifier, 9), STATUS_SUCCESS) << "the mapped text is stored";
  char out[64] = "as it was";
  EXPECT_EQ(MD_GetString("Mine", "output_amplifier", out, sizeof out), STATUS_SUCCESS);
  EXPECT_NE(std::string(out), "Imaginary");
  ASSERT_EQ(MD_GetString("Mine", "readout_rate", out, sizeof out), STATUS_PARAM2_INVALID);
  // Five bytes hold four characters and the terminator; the status says that the text was cut, yet
  // the buffer can be used.
  char small[5];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(MD_GetString("Mine", "mode_description", small, sizeof small), STATUS_BUFFER_TOO_SMALL);
  EXPECT_STREQ(small, "dddd") << "cut and terminated";
  EXPECT_EQ(MD_GetString("Mine", "mode_description", small, 0), STATUS_PARAM4_INVALID);

  // A user file naming an amplifier the camera lacks: not written.
  WriteUser(Document(Section(type, Mode("Odd", Param("output_amplifier", "Imaginary")))));
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  std::strcpy(out, "as it was");
  EXPECT_EQ(MD_GetString("Odd", "output_amplifier", out, sizeof out), STATUS_MD_VALUE_UNSUPPORTED);
  EXPECT_STREQ(out, "as it was");

  int gain = -1;
  EXPECT_EQ(MD_GetInt("Faint Signal", "electron_multiplying_gain", &gain), STATUS_SUCCESS);
  EXPECT_GE(gain, 0);
  float speed = -1.0f;
  EXPECT_EQ(MD_GetFloat("Faint Signal", "shift_speed", &speed), STATUS_SUCCESS);
  EXPECT_EQ(speed, ClosestVerticalSpeed(0.3f)) << "the mode's 0.3 as the camera's closest speed";
  EXPECT_EQ(MD_GetInt("Faint Signal", nullptr, &gain), STATUS_PARAM2_INVALID);
  EXPECT_EQ(MD_GetFloat("Faint Signal", "shift_speed", nullptr), STATUS_PARAM3_INVALID);
  unsigned int n = 0;
  EXPECT_EQ(MD_GetNumberOfUserModes(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(MD_GetNumberOfAcqParams("x", nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(MD_GetNumberOfUserModes(&n), STATUS_SUCCESS);
  EXPECT_EQ(MD_GetModeAcqParams("x", nullptr), STATUS_PARAM2_INVALID);
}

TEST_F(PresetModesCallsTest, NamesWithQuotesFindTheirOwnModeOnly) {
  ASSERT_NO_FATAL_FAILURE(Falcor());
  // An apostrophe is refused when a mode is added but may come from a file, so lookups have to
  // cope with it. The quotes are written as entities, because the attribute itself stands in
  // double quotes.
  const std::string modes = Mode("it's", Param("mode_description", "apostrophe")) +
                            Mode("say &quot;hi&quot;", Param("mode_description", "quotes"));
  WritePreset(Document(Section(type, modes)));
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  EXPECT_EQ(Names(false), "it's,say \"hi\",");
  EXPECT_EQ(Text("it's", "mode_description"), "apostrophe");
  EXPECT_EQ(Text("say \"hi\"", "mode_description"), "quotes");
  char list[KELVO_MD_LIST_BYTES];
  EXPECT_EQ(MD_GetModeAcqParams("it's", list), STATUS_SUCCESS);
  EXPECT_STREQ(list, "mode_description,");
  // The name is compared as plain text. Its quotes must not end a text in the lookup, or the
  // condition 1 = 1 would hold for every mode.
  EXPECT_EQ(MD_GetModeAcqParams("a' or '1'='1", list), STATUS_MD_NO_USER_MODE);
  unsigned int n = 5;
  EXPECT_EQ(MD_GetNumberOfAcqParams("a' or '1'='1", &n), STATUS_SUCCESS);
  EXPECT_EQ(n, 0u);
}

// Texts a parser would refuse (bytes that are no UTF-8 as XML reads it, or
// characters XML has no place for) are refused where they enter, so the user
// file always reads back with every mode in it.
TEST_F(PresetModesCallsTest, TextsTheParserWouldRefuseAreRefusedWhereTheyEnter) {
  ASSERT_NO_FATAL_FAILURE(Falcor());
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  ASSERT_EQ(Add("Mine", "a mode"), STATUS_SUCCESS);
  // Each row breaks one rule: C1 96 spells the one-byte letter V in two bytes, ED A0 80 is U+D800,
  // half of a surrogate pair, and F4 90 80 80 is U+110000, one past the last code point.
  const struct {
    const char* what;
    const char* bytes;
  } refused[] = {
      {"overlong two bytes", "a\xC1\x96"},    {"overlong NUL", "\xC0\x80"},
      {"overlong three bytes", "\xE0\x80\xAF"}, {"overlong four bytes", "\xF0\x80\x80\xAF"},
      {"surrogate", "\xED\xA0\x80"},          {"U+FFFE", "\xEF\xBF\xBE"},
      {"U+FFFF", "\xEF\xBF\xBF"},             {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"five-byte form", "\xF8\x88\x80\x80\x80"}, {"cut short", "ab\xE2\x82"},
      {"lone continuation", "\x80"},          {"control character", "\x1B[0m"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    std::string text = r.bytes;
    EXPECT_EQ(MD_SetString("Mine", "mode_description", &text[0], static_cast<unsigned int>(text.size())),
              STATUS_MD_BAD_CHARACTERS);
    EXPECT_EQ(Add(text, "a description"), STATUS_MD_BAD_CHARACTERS);
    EXPECT_EQ(Add("A name", text), STATUS_MD_BAD_CHARACTERS);
  }
  EXPECT_EQ(Text("Mine", "mode_description"), "a mode") << "nothing stored";
  EXPECT_EQ(Count(true), 0u);

  // Every plane XML allows, up to the last character, and the three
  // control characters it keeps.
  char accepted[] = "caf\xC3\xA9 \xE2\x82\xAC \xEF\xBF\xBD \xF0\x9F\x93\xB7 \xF4\x8F\xBF\xBD\ttab";
  // The text has characters of two, three and four bytes, among them U+FFFD, just below the
  // refused U+FFFE, and U+10FFFD, two below the end of the range.
  ASSERT_EQ(MD_SetString("Mine", "mode_description", accepted, sizeof accepted - 1), STATUS_SUCCESS);
  ASSERT_EQ(Add("\xCE\xA9 mode", "line\r\nbreaks"), STATUS_SUCCESS);
  ASSERT_EQ(Write(), STATUS_SUCCESS);
  ASSERT_EQ(Init(), STATUS_SUCCESS) << "the written file reads back";
  EXPECT_EQ(Names(true), "Mine,\xCE\xA9 mode,");
  EXPECT_EQ(Text("Mine", "mode_description"), accepted);
}

// Each user file that does not parse (broken, or declaring entities) is
// kept aside byte for byte before the next write replaces it; a later one
// takes the next free numbered name, never an earlier copy's.
TEST_F(PresetModesCallsTest, EveryUnreadableUserFileIsKeptAside) {
  ASSERT_NO_FATAL_FAILURE(Falcor());
  const std::string damaged[] = {
      "<modalis><supported_camera",
      "<?xml version=\"1.0\"?>\n<!DOCTYPE modalis SYSTEM \"modalis.dtd\" [<!ENTITY e \"many\">]>\n<modalis>" +
          Section(type, Mode("Old", Param("mode_description", "&e;&e;"))) + "</modalis>\n",
      "not XML at all",
  };
  // The first copy takes the plain name and later ones a number, so an earlier copy is not
  // overwritten. Each round leaves a good file, which WriteUser damages again for the next.
  const std::string aside[] = {"user.xml.unreadable", "user.xml.unreadable.1", "user.xml.unreadable.2"};
  for (const std::string& text : damaged) {
    WriteUser(text);
    ASSERT_EQ(Init(), STATUS_MD_USER_FILE_NOT_LOADED) << text;
    ASSERT_EQ(Add("Again", "once more"), STATUS_SUCCESS);
    ASSERT_EQ(Write(), STATUS_SUCCESS);
    EXPECT_EQ(Lint(kUser), 0);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(KelvoTest::ReadFile(aside[i]), damaged[i]) << aside[i];
}

// The caller names the user file; a symbolic link planted at that name is
// not written through, and the file it points at stays as it was.
TEST_F(PresetModesCallsTest, TheUserFileIsNotWrittenThroughASymbolicLink) {
  ASSERT_NO_FATAL_FAILURE(Falcor());
  const std::string theirs = Document(Section(type, Mode("Theirs", Param("mode_description", "not ours"))));
  const struct {
    const char* what;
    bool exists;
  } cases[] = {{"a link to nothing yet", false}, {"a link to a user document", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = KelvoTest::UniquePath("planted.xml");
    if (c.exists) {
      ASSERT_TRUE(KelvoTest::WriteFile(target, theirs));
    }
    // kUser must be free for this, which is why the link is removed at the end of a round. The
    // link's target does not exist in the first case, and a write through it would create the
    // file.
    ASSERT_EQ(symlink(target.c_str(), kUser), 0);
    Init();
    ASSERT_EQ(Add("Mine", "a mode"), STATUS_SUCCESS);
    EXPECT_EQ(Write(), STATUS_FILE_SAVE_ERROR);
    EXPECT_EQ(KelvoTest::ReadFile(target), c.exists ? theirs : "");
    EXPECT_EQ(access(target.c_str(), F_OK) == 0, c.exists) << "nothing created";
    // The write fails as a whole: the link is not replaced by a regular file either.
    EXPECT_TRUE(std::filesystem::is_symlink(kUser));
    std::remove(kUser);
    std::remove(target.c_str());
  }
}

}  // namespace
