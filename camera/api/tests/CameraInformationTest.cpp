// Camera information and capabilities through libkelvo.so on simulated USB
// cameras whose head EEPROM carries the facts read back: sizes, head model,
// the model-type record written into poisoned memory, the engine FPGA's
// version, the version texts, and the capability record word by word.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CapabilitiesRecordCheck.h"
#include "LoadedLibraryFixture.h"

namespace {

constexpr int kFalcorUltra = 17;
// Pages of the head EEPROM as the encoder numbers them, and where the
// facts read back lie on them.
constexpr int kPage1 = 0, kPage2 = 1;
constexpr int kHeadOffset = 45, kDeviceOffset = 50, kSensorOffset = 55, kNameOffset = 185, kNumberOffset = 215;
constexpr int kPixelSizeOffset = 0, kImageAreaOffset = 8, kModelTypeOffset = 121;
constexpr std::size_t kChipTextBytes = 5;

// The calls these tests make beyond the fixture's.
#define INFORMATION_CALLS(X)                                                                                     \
  X(GetVersionInfo) X(GetCameraSerialNumber) X(GetDetector) X(GetPixelSize) X(GetDICameraInfo)                  \
  X(GetHardwareVersion) X(GetSoftwareVersion)

class InformationTest : public LoadedLibraryTest {
 protected:
  simcam::TSimulatedUsbCamera& Plug() {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
    EXPECT_TRUE(camera.Ready()) << "the stand-in USB library and the head EEPROM encoder";
    return camera;
  }
  void Load() {
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    ASSERT_EQ(KELVO_MISSING_CALLS(INFORMATION_CALLS, kelvo.handle), "");
  }
  void Up(const char* tag) {
    config = simcam::ConfigFolder(tag, "Operation=4\n");
    ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
  }
  // The plugged camera brought up in slot 0.
  void LoadAndUp(const char* tag) {
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_NO_FATAL_FAILURE(Up(tag));
  }
  // The same for a head whose device text is another than the one the
  // configuration folder's pattern file is named after: the head finds its
  // pattern file under its pattern name, device and channel label.
  void LoadAndUpWithDevice(const char* tag, const std::string& device) {
    ASSERT_NO_FATAL_FAILURE(Load());
    config = simcam::ConfigFolder(tag, "Operation=4\n");
    ASSERT_TRUE(KelvoTest::WriteFile(config + "/PAT" + device + "_1A.txt", KelvoTest::ReadFile(config + "/PAT4_1A.txt")));
    ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
  }
  // A text field of the head EEPROM's first page, as the chip holds it.
  static bool PatchText(simcam::TSimulatedUsbCamera& camera, int offset, const char* text, std::size_t bytes) {
    std::vector<char> field(bytes, '\0');
    std::memcpy(field.data(), text, std::min(bytes, std::strlen(text)));
    return camera.PatchEncoderPage(kPage1, offset, field.data(), field.size());
  }
  static bool NameHead(simcam::TSimulatedUsbCamera& camera, const char* head, const char* device, const char* sensor) {
    return PatchText(camera, kHeadOffset, head, kChipTextBytes) &&
           PatchText(camera, kDeviceOffset, device, kChipTextBytes) &&
           PatchText(camera, kSensorOffset, sensor, kChipTextBytes);
  }

  // The model GetHeadModel writes (into model) for a head that names these
  // texts, and the byte after its end (into past).
  void HeadModelOf(const char* head, const char* device, const char* sensor) {
    simcam::TSimulatedUsbCamera& camera = Plug();
    ASSERT_TRUE(NameHead(camera, head, device, sensor));
    ASSERT_NO_FATAL_FAILURE(LoadAndUpWithDevice("head_model", device));
    std::vector<char> name(400, 'z');
    ASSERT_EQ(kelvo.GetHeadModel(name.data()), STATUS_SUCCESS);
    model = name.data();
    past = name[model.size() + 1];
  }

  std::string config;
  std::string model;
  char past = 0;
  INFORMATION_CALLS(KELVO_CALL_MEMBER)
};

TEST_F(InformationTest, VersionTextBeforeAnyCameraAndTheRefusals) {
  ASSERT_NO_FATAL_FAILURE(Load());
  char text[32];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(GetVersionInfo(KT_SDK_VERSION, text, 5), STATUS_SUCCESS);
  EXPECT_STREQ(text, "2.10");
  EXPECT_EQ(text[5], 'x') << "nothing past the buffer length";
  EXPECT_EQ(GetVersionInfo(KT_SDK_VERSION, text, sizeof text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "2.102.30034.0");
  EXPECT_EQ(GetVersionInfo(KT_DRIVER_VERSION, text, sizeof text), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetVersionInfo(static_cast<KT_VersionInfoId>(0x40000002), nullptr, 0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetVersionInfo(KT_SDK_VERSION, nullptr, 0), STATUS_PARAM3_INVALID);
  EXPECT_EQ(GetVersionInfo(KT_SDK_VERSION, nullptr, 4), STATUS_PARAM2_INVALID);
  int serial = 5;
  EXPECT_EQ(GetCameraSerialNumber(nullptr), STATUS_PARAM1_INVALID) << "the pointer is checked first";
  EXPECT_EQ(GetCameraSerialNumber(&serial), STATUS_NOT_INITIALISED);
  EXPECT_EQ(serial, 0);
  KelvoCapabilities caps{};
  caps.size = sizeof caps;
  EXPECT_EQ(kelvo.GetCapabilities(&caps), STATUS_NOT_INITIALISED);
  int x = 0, y = 0;
  EXPECT_EQ(GetDetector(&x, &y), STATUS_NOT_INITIALISED);
}

TEST_F(InformationTest, ModelTypeRecordFillsItsFieldsAndLeavesThePadding) {
  simcam::TSimulatedUsbCamera& camera = Plug();
  const uint8_t modelType[3] = {3, 7, 9};
  const int32_t number = 0x01020304;
  ASSERT_TRUE(camera.PatchEncoderPage(kPage2, kModelTypeOffset, modelType, sizeof modelType));
  ASSERT_TRUE(PatchText(camera, kNameOffset, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 30)) << "the chip's 30 bytes, full";
  ASSERT_TRUE(camera.PatchEncoderPage(kPage1, kNumberOffset, &number, sizeof number));
  ASSERT_NO_FATAL_FAILURE(LoadAndUp("model_type"));
  unsigned char memory[41];
  std::memset(memory, 0xAA, sizeof memory);
  ASSERT_EQ(GetDICameraInfo(memory + 1), STATUS_SUCCESS) << "any alignment";
  const unsigned char* info = memory + 1;
  EXPECT_EQ(info[0], 3);
  EXPECT_EQ(info[1], 7);
  EXPECT_EQ(info[2], 9);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info + 3)), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012") << "29 characters";
  EXPECT_EQ(info[32], 0);
  EXPECT_EQ(info[33], 0xAA);
  EXPECT_EQ(info[34], 0xAA);
  EXPECT_EQ(info[35], 0xAA);
  const unsigned char serial[4] = {4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(info + 36, serial, 4), 0);
  EXPECT_EQ(memory[0], 0xAA);
  EXPECT_EQ(GetDICameraInfo(nullptr), STATUS_PARAM1_INVALID);
}

// The head model is the head's text, its device (upper case) and, after an
// underscore, its sensor; a head that names none of them has an empty model.
// No head text the library builds reaches the 240 bytes GetHeadModel
// promises: the cut to them is checked on the archives
// (CameraInformationPciTest.cpp).
TEST_F(InformationTest, HeadModelIsTheHeadsTexts) {
  ASSERT_NO_FATAL_FAILURE(HeadModelOf("XY4", "ab7", "QZ"));
  EXPECT_EQ(model, "XY4AB7_QZ");
  EXPECT_EQ(past, 'z') << "nothing past the text";
}

TEST_F(InformationTest, HeadModelIsEmptyWithoutTheHeadsTexts) {
  ASSERT_NO_FATAL_FAILURE(HeadModelOf("", "", ""));
  EXPECT_EQ(model, "");
}

TEST_F(InformationTest, SizesAndSerialOfAUsbCamera) {
  simcam::TSimulatedUsbCamera& camera = Plug();
  const int32_t area[2] = {1004, 1002};
  const float pixel[2] = {13.5f, 16.0f};
  ASSERT_TRUE(camera.PatchEncoderPage(kPage2, kImageAreaOffset, area, sizeof area));
  ASSERT_TRUE(camera.PatchEncoderPage(kPage2, kPixelSizeOffset, pixel, sizeof pixel));
  ASSERT_NO_FATAL_FAILURE(LoadAndUp("sizes"));
  int x = 0, y = 0;
  EXPECT_EQ(GetDetector(&x, &y), STATUS_SUCCESS);
  EXPECT_EQ(x, 1004);
  EXPECT_EQ(y, 1002);
  EXPECT_EQ(GetDetector(&x, nullptr), STATUS_PARAM2_INVALID);
  float w = 0, h = 0;
  EXPECT_EQ(GetPixelSize(&w, &h), STATUS_SUCCESS);
  EXPECT_EQ(w, 13.5f);
  int serial = 0;
  EXPECT_EQ(GetCameraSerialNumber(&serial), STATUS_SUCCESS);
  EXPECT_EQ(serial, 12345678 + 42) << "the encoder's serial number";
  unsigned int v[6] = {};
  EXPECT_EQ(GetHardwareVersion(&v[0], &v[1], &v[2], &v[3], &v[4], nullptr), STATUS_PARAM6_INVALID);
  EXPECT_EQ(GetSoftwareVersion(&v[0], &v[1], &v[2], &v[3], nullptr, &v[5]), STATUS_PARAM5_INVALID);
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);

  // A slot whose head data cannot be used, kept failed for inspection by the
  // detector INI's debug flag, still answers from the settings and has the
  // capability object a bring-up makes whatever the head data.
  config = simcam::ConfigFolder("sizes_failed", "Operation=4\nDebug=8\n");
  std::remove((config + "/master.txt").c_str());
  ASSERT_EQ(kelvo.Initialize(&config[0]), static_cast<unsigned>(STATUS_FILE_LOAD_ERROR)) << Log();
  EXPECT_EQ(GetDetector(&x, &y), STATUS_SUCCESS);
  EXPECT_EQ(GetHardwareVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), STATUS_CAMERA_NOT_RESPONDING);
  KelvoCapabilities caps{};
  caps.size = sizeof caps;
  EXPECT_EQ(kelvo.GetCapabilities(&caps), STATUS_SUCCESS);
}

TEST_F(InformationTest, EngineVersionOfAUsbHead) {
  simcam::TSimulatedUsbCamera& camera = Plug();
  ASSERT_NO_FATAL_FAILURE(LoadAndUp("engine_version"));
  const uint8_t major = 6, minor = 27;
  camera.Sim().set_i2c_register(camera.Device(), 0, 0x70, 0x00, &major, 1);
  camera.Sim().set_i2c_register(camera.Device(), 0, 0x70, 0xFF, &minor, 1);
  unsigned int v[6] = {};
  ASSERT_EQ(GetHardwareVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), STATUS_SUCCESS);
  EXPECT_EQ(v[4], 6u);
  EXPECT_EQ(v[5], 27u);
}

class CapabilitiesTest : public InformationTest {
 protected:
  static KelvoCapabilities Poisoned(kelvou32 size) { return PoisonedCapabilities(size); }
};

TEST_F(CapabilitiesTest, OnlyTheWordsThatFitAreWritten) {
  Plug();
  ASSERT_NO_FATAL_FAILURE(LoadAndUp("capabilities"));
  KelvoCapabilities caps = Poisoned(20);
  ASSERT_EQ(kelvo.GetCapabilities(&caps), STATUS_SUCCESS);
  EXPECT_EQ(caps.acquisitionModes & 0xF, 0xFu) << "single, video, accumulate, kinetic";
  EXPECT_EQ(caps.triggerModes & 0x3, 0x3u);
  EXPECT_EQ(caps.cameraType, 21u) << "a Falcor Ultra";
  EXPECT_EQ(caps.pixelModes, 0xCDCDCDCDu);
  EXPECT_EQ(caps.features2, 0xCDCDCDCDu);

  caps = Poisoned(7);
  ASSERT_EQ(kelvo.GetCapabilities(&caps), STATUS_SUCCESS);
  EXPECT_EQ(caps.acquisitionModes, 0xCDCDCDCDu);
  EXPECT_EQ(kelvo.GetCapabilities(nullptr), STATUS_PARAM1_INVALID);

  caps = Poisoned(sizeof caps);
  ASSERT_EQ(kelvo.GetCapabilities(&caps), STATUS_SUCCESS);
  EXPECT_EQ(caps.pciCard, 0u) << "a USB camera";
  EXPECT_EQ(caps.ftReadModes & 0x8, 0u) << "bit 8 of the frame-transfer read modes is never set";
  EXPECT_EQ(caps.features & 0x1, 1u) << "polling";
}

// The record as a C program receives it, decoded by Python's struct module
// from the header's word table.
TEST_F(CapabilitiesTest, RecordDecodesAsThePublicLayout) {
  Plug();
  ASSERT_NO_FATAL_FAILURE(LoadAndUp("capabilities_layout"));
  KelvoCapabilities caps = Poisoned(sizeof caps);
  ASSERT_EQ(kelvo.GetCapabilities(&caps), STATUS_SUCCESS);
  std::string out;
  EXPECT_EQ(CheckCapabilitiesLayout(caps, 21, 0, out), 0) << out;
}

}  // namespace
