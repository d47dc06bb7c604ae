// The preset modes' own routines and records over a preset folder and a
// working folder of the test's own, on a simulated camera of the family
// whose head fields the test sets: what no exported call shows. The calls
// themselves are tested through libkelvo.so in PresetModesCallsTest.cpp.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "PresetDocument.h"
#include "ReadoutFixture.h"

namespace {

using KelvoUtility::KelvoPath;

constexpr int kFalcor = 4;
constexpr const char* kUser = "user.xml";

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

  std::string presets, work, previous;
};

// What a load of the store answers, and how far it raised the peak memory
// (kB), measured in a child process: the test's own peak would hide it.
// A load that has not ended after 20 s of processor time is stopped there
// (the child answers nothing; signal says which stopped it).
struct TLoad {
  unsigned int code;
  long grownKb;
  int signal;
};
TLoad LoadInChild(const char* userFile) {
  int ends[2];
  if (pipe(ends) != 0) return {0, -1, 0};
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    const struct rlimit processor {20, 20};
    setrlimit(RLIMIT_CPU, &processor);
    // The peak counts from what the child holds now, not from its parent's.
    const int refs = open("/proc/self/clear_refs", O_WRONLY);
    if (refs >= 0) {
      (void)!write(refs, "5", 1);
      close(refs);
    }
    struct rusage before {}, after {};
    getrusage(RUSAGE_SELF, &before);
    TLoad load{MDXML::Instance().PopulateForCameraType("FalcorKV512", userFile,
                                                       static_cast<unsigned int>(std::strlen(userFile))),
               0, 0};
    getrusage(RUSAGE_SELF, &after);
    load.grownKb = after.ru_maxrss - before.ru_maxrss;
    (void)!write(ends[1], &load, sizeof load);
    _exit(0);
  }
  close(ends[1]);
  TLoad load{0, -1, 0};
  if (child < 0 || read(ends[0], &load, sizeof load) != static_cast<ssize_t>(sizeof load)) load = {0, -1, 0};
  close(ends[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status)) load.signal = WTERMSIG(status);
  return load;
}

// The camera type the store chose its section by, and the user file's time
// once one was read.
TEST_F(PresetModesTest, InitialisationRecordsTheCameraTypeAndTheUserFilesTime) {
  Falcor();
  EXPECT_EQ(Init(), STATUS_SUCCESS) << "a user file not written yet is normal";
  EXPECT_EQ(MDXML::Instance().CameraType(), "FalcorKV512");
  EXPECT_EQ(MDXML::Instance().TimeStamp(), "");

  WriteUser(Document(Section("FalcorKV512", Mode("Mine", Param("mode_description", "my own")))));
  ASSERT_EQ(std::remove((presets + "/presetmodes.xml").c_str()), 0);
  EXPECT_EQ(Init(), STATUS_MD_PRESET_FILE_NOT_LOADED);
  EXPECT_NE(MDXML::Instance().TimeStamp(), "");
}

// Head models no head EEPROM can describe (its head and device texts give
// at most ten characters before the sensor's "_", and the device text is
// never empty): the type counts 15 characters, and a model of underscores
// alone leaves the family.
TEST_F(PresetModesTest, CameraTypeTextOfModelsBeyondTheHeadTexts) {
  const struct {
    const char* model;
    const char* type;
  } cases[] = {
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
}

TEST_F(PresetModesTest, ValuesConvertFromTheirTextAndBack) {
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

// The written file gets a second before anything reads it back.
TEST_F(PresetModesTest, WritingPausesASecondAfterTheFile) {
  Falcor();
  ASSERT_EQ(Init(), STATUS_SUCCESS);
  ASSERT_EQ(Add("Mine", "a mode"), STATUS_SUCCESS);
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

// A document that declares entities does not parse: one 10 KB entity
// referenced 10,000 times would otherwise expand to 100 MB when the value or
// name holding it is read.
TEST_F(PresetModesTest, DocumentsDeclaringEntitiesAreRefusedWithoutExpandingThem) {
  const std::string declare = "<!DOCTYPE modalis SYSTEM \"modalis.dtd\" [<!ENTITY e \"" + std::string(10240, 'x') + "\">]>";
  std::string references;
  for (int i = 0; i < 10000; ++i) references += "&e;";
  const auto document = [&](const std::string& modes) {
    return "<?xml version=\"1.0\"?>\n" + declare + "<modalis>" + Section("FalcorKV512", modes) + "</modalis>\n";
  };
  const struct {
    const char* form;
    bool preset;
    std::string text;
    unsigned int code;
  } cases[] = {
      {"in a value", true, document(Mode("Big", Param("mode_description", references))),
       STATUS_MD_PRESET_FILE_NOT_LOADED},
      {"in a name", false, document(Mode(references, Param("mode_description", "d"))), STATUS_MD_USER_FILE_NOT_LOADED},
      {"a parameter entity", false,
       "<?xml version=\"1.0\"?>\n<!DOCTYPE modalis [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]>" "<modalis/>\n",
       STATUS_MD_USER_FILE_NOT_LOADED},
  };
  const std::string project = KelvoTest::ReadFile(presets + "/presetmodes.xml");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    ASSERT_TRUE(KelvoTest::WriteFile(c.preset ? presets + "/presetmodes.xml" : work + "/" + kUser, c.text));
    const TLoad load = LoadInChild(kUser);
    EXPECT_EQ(load.code, c.code);
    ASSERT_GE(load.grownKb, 0) << "the load did not end (signal " << load.signal << ")";
    ASSERT_LT(load.grownKb, 8 * 1024) << "peak memory of the load";
    ASSERT_TRUE(KelvoTest::WriteFile(presets + "/presetmodes.xml", project));
    std::remove(kUser);
  }
}

// A camera type text with a control character goes into the section's
// attribute as a character reference no parser reads: nothing is written.
TEST_F(PresetModesTest, NothingIsWrittenThatWouldNotReadBack) {
  MDXML& store = MDXML::Instance();
  ASSERT_EQ(store.PopulateForCameraType("Falcor\x01KV", kUser, 8), STATUS_SUCCESS);
  ASSERT_EQ(store.AddMode("Mine", 4, "a mode", 6), STATUS_SUCCESS);
  KelvoUtility::TManualTimeScope manual;
  EXPECT_EQ(store.WriteToFile(kUser, 8), STATUS_FILE_SAVE_ERROR);
  EXPECT_NE(access(kUser, F_OK), 0) << "no file written";
}

}  // namespace
