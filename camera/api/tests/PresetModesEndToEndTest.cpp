// The preset modes end to end through libkelvo.so as an application loads
// it: a simulated camera brought up with Initialize, the preset folder a
// folder of the test's own (its environment override), a mode of the
// camera's own section applied while an acquisition runs, and a camera of
// another family.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "LoadedAcquisitionFixture.h"

namespace {

constexpr int kColourProduct = 8;
// Where page 1 of the head EEPROM holds the head's device text, which ends
// its model name and names its pattern file.
constexpr int kDeviceTextOffset = 50;

#define PRESET_CALLS(X) \
  X(MD_Initialize) X(MD_EnableMode) X(MD_GetNumberOfPreSetModes) X(GetEMCCDGain) X(GetEMGainRange)

class PresetModesEndToEndTest : public LoadedAcquisitionTest {
 protected:
  void SetUp() override {
    LoadedAcquisitionTest::SetUp();
    presets = KelvoTest::UniqueDir("e2e_presets");
    ASSERT_TRUE(KelvoTest::WriteFile(presets + "/modalis.dtd", KelvoTest::ReadFile(PRESET_DATA_DIR "/modalis.dtd")));
    setenv("KELVO_PRESET_DIR", (presets + "/").c_str(), 1);
  }
  void TearDown() override {
    LoadedAcquisitionTest::TearDown();
    unsetenv("KELVO_PRESET_DIR");
    std::error_code error;
    std::filesystem::remove_all(presets, error);
  }

  PRESET_CALLS(KELVO_CALL_MEMBER)

  bool LoadPresetCalls() {
    return KELVO_MISSING_CALLS(PRESET_CALLS, kelvo.handle).empty();
  }
  // The camera type text the store looks its section up by: the family, then
  // the head model up to its first "_" after any leading ones.
  std::string CameraType(const char* family) {
    char model[KELVO_HEAD_MODEL_BYTES] = {};
    EXPECT_EQ(kelvo.GetHeadModel(model), STATUS_SUCCESS);
    model[15] = '\0';
    const char* first = model;
    while (*first == '_') ++first;
    return std::string(family) + std::string(first, std::strcspn(first, "_"));
  }
  // A preset file with one mode for the camera type given.
  void WritePresets(const std::string& type, int gain) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE modalis SYSTEM \"modalis.dtd\">\n<modalis>"
        "<supported_camera type=\"" + type + "\"><mode_name name=\"Bright Run\">"
        "<mode_description>bright scenes</mode_description>"
        "<output_amplifier>Electron Multiplying</output_amplifier>"
        "<electron_multiplying_gain>" + std::to_string(gain) + "</electron_multiplying_gain>"
        "<readout_rate>10</readout_rate><shift_speed>0.5</shift_speed>"
        "<vertical_clock_amplitude>Normal</vertical_clock_amplitude>"
        "<preamplifier_gain>1</preamplifier_gain><frame_transfer>ON</frame_transfer>"
        "</mode_name></supported_camera></modalis>\n";
    ASSERT_TRUE(KelvoTest::WriteFile(presets + "/presetmodes.xml", text));
  }
  static unsigned int Init(decltype(&::MD_Initialize) init) {
    // A user file not written yet: the store only asks whether it exists.
    const char name[] = "e2e_user_modes_never_written.xml";
    return init(name, static_cast<unsigned int>(std::strlen(name)));
  }

  std::string presets;
};

TEST_F(PresetModesEndToEndTest, ApplyingDuringAnAcquisitionAnswersAcquiringAndStillSetsTheGain) {
  // The fixture's Falcor Ultra with the device text of a head with an EM
  // register, and the pattern file that text names.
  camera = &PlugUsb(kUsbCamera);
  ASSERT_TRUE(camera->Ready());
  const char device[5] = {'4', '1', '3', 0, 0};
  ASSERT_TRUE(camera->PatchEncoderPage(0, kDeviceTextOffset, device, sizeof device));
  config = simcam::ConfigFolder("preset_e2e", "Operation=4\n");
  // The EM amplifier reads at the speeds of the channel's list.
  ASSERT_TRUE(simcam::AddChannelSpeeds(config, {10.0f, 5.0f}));
  ASSERT_TRUE(KelvoTest::WriteFile(config + "/PAT413_1A.txt", KelvoTest::ReadFile(config + "/PAT4_1A.txt")));
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  std::string missing;
  ASSERT_TRUE(call.Resolve(kelvo.handle, missing)) << missing;
  ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
  up = true;
  ASSERT_TRUE(LoadPresetCalls());
  int low = 0, high = 0;
  ASSERT_EQ(GetEMGainRange(&low, &high), STATUS_SUCCESS);
  ASSERT_GT(high, low);
  const int gain = low + (high - low) / 2;
  WritePresets(CameraType("FalcorUltra"), gain);
  ASSERT_EQ(Init(MD_Initialize), STATUS_SUCCESS) << Log();
  unsigned int count = 0;
  ASSERT_EQ(MD_GetNumberOfPreSetModes(&count), STATUS_SUCCESS);
  ASSERT_EQ(count, 1u) << "the camera's own section";

  SetSeries(4);
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  int status = 0;
  ASSERT_EQ(call.GetStatus(&status), STATUS_SUCCESS);
  ASSERT_EQ(status, STATUS_ACQUIRING);
  // The amplifier, speeds and gains are refused while acquiring; the EM
  // gain, which the camera takes during an acquisition, is still set, and
  // the first refusal is the answer.
  EXPECT_EQ(MD_EnableMode("Bright Run"), STATUS_ACQUIRING);
  int set = -1;
  ASSERT_EQ(GetEMCCDGain(&set), STATUS_SUCCESS);
  EXPECT_EQ(set, gain);
  EXPECT_EQ(MD_EnableMode("No Such Mode"), STATUS_MD_MODE_NOT_FOUND);

  ASSERT_EQ(call.AbortAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(MD_EnableMode("Bright Run"), STATUS_SUCCESS) << "idle, every setter takes its value";
}

// Only the two families carry the preset-mode feature, so a camera of any
// other family is refused for the feature before its family is asked.
TEST_F(PresetModesEndToEndTest, CameraOfAnotherFamilyHasNoPresetModes) {
  camera = &PlugUsb(kColourProduct);
  ASSERT_TRUE(camera->Ready());
  config = simcam::ConfigFolder("preset_other_family", "Operation=4\n");
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  ASSERT_TRUE(LoadPresetCalls());
  ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
  up = true;
  WritePresets(CameraType("Falcor"), 10);
  EXPECT_EQ(Init(MD_Initialize), STATUS_MD_CAMERA_UNSUPPORTED);
  EXPECT_EQ(MD_EnableMode("Bright Run"), STATUS_MD_CAMERA_UNSUPPORTED);
}

}  // namespace
