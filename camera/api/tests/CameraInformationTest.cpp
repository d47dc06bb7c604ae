// Camera information and capabilities on the simulated cameras: sizes, head
// model, the model-type record written into poisoned memory, versions of
// the engine FPGA and the card, the version texts, and the capability record
// word by word.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "ActualFilename.h"
#include "CameraCapabilities.h"
#include "InitialisedSlotFixture.h"
#include "KelvoTestFiles.h"
#include "Micro.h"

namespace {

using InformationTest = InitialisedSlotTest;

TEST_F(InformationTest, VersionTextBeforeAnyCameraAndTheRefusals) {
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
  EXPECT_EQ(GetCapabilities(&caps), STATUS_NOT_INITIALISED);
  int x = 0, y = 0;
  EXPECT_EQ(GetDetector(&x, &y), STATUS_NOT_INITIALISED);
}

TEST_F(InformationTest, ModelTypeRecordFillsItsFieldsAndLeavesThePadding) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  AcqData& acq = *Acquisition[0];
  acq.mModelTypeMajor = 3, acq.mModelTypeMinor = 7, acq.mModelTypeRevision = 9;
  std::snprintf(acq.mCameraFriendlyName, sizeof acq.mCameraFriendlyName, "%s", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  acq.mSerialNumber = 0x01020304;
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

TEST_F(InformationTest, HeadModelIsCutToTheBufferItPromises) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  AcqData& acq = *Acquisition[0];
  delete[] acq.szHead;
  const std::string model(300, 'M');
  acq.szHead = new char[model.size() + 1];
  std::memcpy(acq.szHead, model.c_str(), model.size() + 1);
  std::vector<char> name(400, 'z');
  ASSERT_EQ(GetHeadModel(name.data()), STATUS_SUCCESS);
  EXPECT_EQ(std::strlen(name.data()), 239u);
  EXPECT_EQ(name[240], 'z') << "nothing past 240 bytes";
  delete[] acq.szHead;
  acq.szHead = nullptr;
  EXPECT_EQ(GetHeadModel(name.data()), STATUS_SUCCESS);
  EXPECT_STREQ(name.data(), "");
}

TEST_F(InformationTest, SizesAndSerialOfAUsbCamera) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  int x = 0, y = 0;
  EXPECT_EQ(GetDetector(&x, &y), STATUS_SUCCESS);
  EXPECT_EQ(x, Acquisition[0]->no_horizontal_pixels);
  EXPECT_EQ(y, Acquisition[0]->no_vertical_pixels);
  EXPECT_EQ(GetDetector(&x, nullptr), STATUS_PARAM2_INVALID);
  float w = 0, h = 0;
  EXPECT_EQ(GetPixelSize(&w, &h), STATUS_SUCCESS);
  EXPECT_EQ(w, Acquisition[0]->pixel_width);
  int serial = 0;
  EXPECT_EQ(GetCameraSerialNumber(&serial), STATUS_SUCCESS);
  EXPECT_EQ(serial, 12345678 + 42) << "the encoder's serial number";
  // The failed state still answers from the settings.
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(GetDetector(&x, &y), STATUS_SUCCESS);
  unsigned int v[6] = {};
  EXPECT_EQ(GetHardwareVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
  EXPECT_EQ(GetHardwareVersion(&v[0], &v[1], &v[2], &v[3], &v[4], nullptr), STATUS_PARAM6_INVALID);
  EXPECT_EQ(GetSoftwareVersion(&v[0], &v[1], &v[2], &v[3], nullptr, &v[5]), STATUS_PARAM5_INVALID);
}

TEST_F(InformationTest, EngineVersionOfAUsbHeadAndDriverWordOfACard) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
  ASSERT_TRUE(camera.Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  const uint8_t major = 6, minor = 27;
  camera.Sim().set_i2c_register(camera.Device(), 0, 0x70, 0x00, &major, 1);
  camera.Sim().set_i2c_register(camera.Device(), 0, 0x70, 0xFF, &minor, 1);
  unsigned int v[6] = {};
  ASSERT_EQ(GetHardwareVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), STATUS_SUCCESS);
  EXPECT_EQ(v[4], 6u);
  EXPECT_EQ(v[5], 27u);
  ShutDownSlots();
  usb.clear();

  pcisim::SimCard& card = PlugClassicPciCard();
  card.version = 0x03020507;
  card.hardwareWords[0] = 0x00260001;
  card.hardwareWords[1] = 0x00030004;
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  ASSERT_EQ(GetHardwareVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), STATUS_SUCCESS);
  EXPECT_EQ(v[0], 0x26u);
  EXPECT_EQ(v[1], 1u);
  EXPECT_EQ(v[2], 3u);
  EXPECT_EQ(v[3], 4u);
  EXPECT_EQ(v[4], 0u) << "the card's reply carries no FPGA word: both halves are 0";
  EXPECT_EQ(v[5], 0u);
  ASSERT_EQ(GetSoftwareVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), STATUS_SUCCESS);
  EXPECT_EQ(v[2], 0x07u) << "vxdrev: the driver word's lowest byte";
  EXPECT_EQ(v[3], 0x05u) << "vxdver: its second byte";
  EXPECT_EQ(v[4], 102u);
  EXPECT_EQ(v[5], 2u);
  char text[16] = {};
  EXPECT_EQ(GetVersionInfo(KT_DRIVER_VERSION, text, sizeof text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "5.7.0.0");
}

TEST_F(InformationTest, ActualFilenameFindsTheEntryWhateverItsCase) {
  const std::string dir = KelvoTest::UniqueDir("actual_name");
  ASSERT_TRUE(KelvoTest::WriteFile(dir + "/DETECTOR.INI", "[System]\n"));
  char found[32] = {};
  EXPECT_EQ(GetActualFilename(dir.c_str(), "detector.ini", found, sizeof found), 1);
  EXPECT_STREQ(found, "DETECTOR.INI");
  EXPECT_EQ(GetActualFilename("", "detector.ini", found, sizeof found), 0);
}

class CapabilitiesTest : public InitialisedSlotTest {
 protected:
  static KelvoCapabilities Poisoned(kelvou32 size) {
    KelvoCapabilities caps;
    std::memset(&caps, 0xCD, sizeof caps);
    caps.size = size;
    return caps;
  }
};

TEST_F(CapabilitiesTest, OnlyTheWordsThatFitAreWritten) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  KelvoCapabilities caps = Poisoned(20);
  ASSERT_EQ(GetCapabilities(&caps), STATUS_SUCCESS);
  EXPECT_EQ(caps.acquisitionModes & 0xF, 0xFu) << "single, video, accumulate, kinetic";
  EXPECT_EQ(caps.triggerModes & 0x3, 0x3u);
  EXPECT_EQ(caps.cameraType, 21u) << "a Falcor Ultra";
  EXPECT_EQ(caps.pixelModes, 0xCDCDCDCDu);
  EXPECT_EQ(caps.features2, 0xCDCDCDCDu);

  caps = Poisoned(7);
  ASSERT_EQ(GetCapabilities(&caps), STATUS_SUCCESS);
  EXPECT_EQ(caps.acquisitionModes, 0xCDCDCDCDu);
  EXPECT_EQ(GetCapabilities(nullptr), STATUS_PARAM1_INVALID);

  caps = Poisoned(sizeof caps);
  ASSERT_EQ(GetCapabilities(&caps), STATUS_SUCCESS);
  EXPECT_EQ(caps.pciCard, 0u) << "a USB camera";
  EXPECT_EQ(caps.ftReadModes & 0x8, 0u) << "bit 8 of the frame-transfer read modes is never set";
  EXPECT_EQ(caps.features & 0x1, 1u) << "polling";
}

// The record as a C program receives it, decoded by Python's struct module
// from the header's word table.
TEST_F(CapabilitiesTest, RecordDecodesAsThePublicLayout) {
  struct Case {
    const char* camera;
    int expectedType;
    unsigned card;
  } const cases[] = {{"usb", 21, 0}, {"pci", 4, 1000000}};
  for (const Case& c : cases) {
    if (std::string(c.camera) == "usb") {
      ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
      ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
    } else {
      PlugClassicPciCard();
      ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
    }
    KelvoCapabilities caps = Poisoned(sizeof caps);
    ASSERT_EQ(GetCapabilities(&caps), STATUS_SUCCESS);
    const std::string file = KelvoTest::UniquePath(std::string("caps_") + c.camera + ".bin");
    ASSERT_TRUE(KelvoTest::WriteFile(file, std::string(reinterpret_cast<const char*>(&caps), sizeof caps)));
    int status = -1;
    const std::string out =
        KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + CAPABILITIES_CHECK + " " + file + " " +
                                  std::to_string(c.expectedType) + " " + std::to_string(c.card),
                              &status);
    EXPECT_EQ(status, 0) << c.camera << ": " << out;
    std::remove(file.c_str());
    ShutDownSlots();
    usb.clear();
    pci.reset();
  }
}

TEST_F(CapabilitiesTest, CardValueOfAPciCameraAndAnUnmappedType) {
  PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  KelvoCapabilities caps = Poisoned(sizeof caps);
  ASSERT_EQ(GetCapabilities(&caps), STATUS_SUCCESS);
  EXPECT_EQ(caps.pciCard, 1000000u) << "the card's fastest readout, 1 MHz";
  // Still being brought up, without its capability object yet.
  TCameraCapabilities* object = gblpCameraCaps[0];
  gblpCameraCaps[0] = nullptr;
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(GetCapabilities(&caps), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
  gblpCameraCaps[0] = object;
}

}  // namespace
