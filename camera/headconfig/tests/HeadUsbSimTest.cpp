// The head EEPROM of a simulated USB camera, reached through the real
// controller and USB transport: an image built by the independent Python
// encoder is loaded into the camera's EEPROM, read, changed and written back
// under the camera's write guard.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AcqData.h"
#include "ControllerUnderTest.h"
#include "EEFalcorData.h"
#include "KelvoTestFiles.h"
#include "SimulatedCameras.h"
#include "UsbTestFixture.h"

namespace {
constexpr unsigned kVendor = 0x136E;
constexpr unsigned char kEepromDevice = 0x51;
const std::string kKeyword = "HEADKEY-0123-XYZ";

std::vector<uint8_t> EncodedPages(int product, int version) {
  const std::string out = KelvoTest::UniqueDir("head_usbsim_pages") + "/pages.bin";
  int status = -1;
  const std::string text = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + KELVO_HEAD_ENCODER + " " + out +
                                                     " " + std::to_string(product) + " " + std::to_string(version) +
                                                     " USB",
                                                 &status);
  EXPECT_EQ(status, 0) << text;
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> pages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The settings step after a read looks for the files the pages name.
  if (pages.size() >= 512) simcam::NameConfigFiles(pages.data(), pages.data() + 256);
  return pages;
}

class HeadUsbSim : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    if (HasFatalFailure()) return;
    dir = KelvoTest::UniqueDir("head_usbsim");
    ini = dir + "/detector.ini";
    ASSERT_TRUE(simcam::WriteConfigFiles(dir, "EepromGuardKeyword=" + kKeyword + "\n"));
    // A Carrow head (product 12), as the encoded image says.
    camera = sim.add_device(1, kVendor, 12, 0x0100);
    sim.set_eeprom_keyword(camera, kKeyword.c_str());
  }
  std::string dir, ini;
  int camera = 0;
};
}  // namespace

TEST_F(HeadUsbSim, EncodedImageReadsBackAndWritesUnderTheGuard) {
  const std::vector<uint8_t> pages = EncodedPages(12, 24);
  ASSERT_EQ(pages.size(), 14u * 256);
  // Page 1, page 2 and the three compensation pages and the HR page lie at
  // the start of the image, from EEPROM address 8.
  sim.set_eeprom(camera, kEepromDevice, 8, pages.data(), 6 * 256);

  ControllerUnderTest micro(ini, 0);
  AcqData acq;
  EEFalcorData image(&micro, &acq);
  ASSERT_EQ(image.GetBaseAddress(), kEepromDevice);
  EXPECT_EQ(image.GetSerialNumber(), 12345678 + 24);
  EXPECT_EQ(image.GetByteDataValue(EEFalcorData::EPROMVER, 0), 24);
  EXPECT_EQ(image.NumberOfVerticalPixels(), 255 + 24);
  ASSERT_EQ(image.ReadFromEEPROM(true), 0);
  EXPECT_EQ(image.StructureVersion, 24u);
  EXPECT_EQ(image.IMAGEAREA[0], 1024 + 24);
  EXPECT_EQ(image.COMPNORMAL[2][0][1], 20000 + 1 - 4000);
  EXPECT_EQ(acq.IsValid, 1);

  image.IMAGEAREA[0] = 2048;
  EXPECT_EQ(sim.eeprom_protected(camera), 1);
  ASSERT_EQ(image.WriteToEEPROM(), 0) << image.GetLastError();
  EXPECT_EQ(sim.eeprom_protected(camera), 1);
  std::vector<uint8_t> stored(6 * 256);
  sim.get_eeprom(camera, kEepromDevice, 8, stored.data(), static_cast<unsigned>(stored.size()));
  int32_t columns = 0;
  std::memcpy(&columns, stored.data() + 256 + 8, 4);
  EXPECT_EQ(columns, 2048);
  // Everything else of the first six pages is what the encoder put there.
  stored[256 + 8] = pages[256 + 8], stored[256 + 9] = pages[256 + 9];
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), pages.begin()));
}

TEST_F(HeadUsbSim, ProtectedEEPROMReportsTheFailedWrite) {
  const std::vector<uint8_t> pages = EncodedPages(12, 24);
  sim.set_eeprom(camera, kEepromDevice, 8, pages.data(), 6 * 256);
  ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\nEepromGuardKeyword=WRONG-KEYWORD\n"));
  ControllerUnderTest micro(ini, 0);
  AcqData acq;
  EEFalcorData image(&micro, &acq);
  ASSERT_EQ(image.ReadFromEEPROM(false), 0);
  image.IMAGEAREA[0] = 2048;
  EXPECT_NE(image.WriteToEEPROM(), 0);
  std::vector<uint8_t> stored(256);
  sim.get_eeprom(camera, kEepromDevice, 8 + 256, stored.data(), 256);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), pages.begin() + 256));
}
