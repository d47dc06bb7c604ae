// Firmware, identity, EEPROM protection and the shutter latch of USB
// cameras: the real USB transport and the stand-in USB library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AcqData.h"
#include "ControllerUnderTest.h"
#include "DeviceUSB.h"
#include "EngineRequests.h"
#include "KelvoClock.h"
#include "KelvoLog.h"
#include "KelvoTestFiles.h"
#include "UsbTestFixture.h"

namespace {


// Length of each wait in milliseconds, in order. It is kept at file scope for the free function
// installed as observer, and tests clear it when waits before their own step should not count.
std::vector<uint32_t> gIdentityPauses;
void NoteIdentityPause(uint32_t ms) { gIdentityPauses.push_back(ms); }

// An Intel HEX file of one data record at address 0 and the end record.
std::string HexFile(const std::vector<unsigned char>& bytes) {
  // The checksum covers count, address, type and data. Address and type are zero here, so the sum
  // starts with the count alone.
  unsigned sum = static_cast<unsigned>(bytes.size());
  char text[16];
  std::string line = ":";
  std::snprintf(text, sizeof text, "%02X000000", static_cast<unsigned>(bytes.size()));
  line += text;
  for (unsigned char b : bytes) {
    std::snprintf(text, sizeof text, "%02X", b);
    line += text;
    sum += b;
  }
  // Two's complement of the sum's low byte: for the bytes 02 00 06 the sum is 3 + 8 = 0x0B and the
  // checksum F5. The outer mask turns 0x100 into 00 when the low byte is zero.
  std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + text + "\n:00000001FF\n";
}

// No camera is plugged in by SetUp, since the tests need different products. WriteIni replaces the
// whole settings file and has to run before the controller that should see it is built.
class MicroIdentityUsbTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    dir = KelvoTest::UniqueDir("micro_identity");
    ini = dir + "/detector.ini";
    WriteIni("");
    gIdentityPauses.clear();
    KelvoUtility::SetSleepObserver(NoteIdentityPause);
  }
  void TearDown() override {
    KelvoUtility::SetSleepObserver(nullptr);
    UsbTest::TearDown();
  }
  // When the write fails, ASSERT_TRUE leaves only this helper; the code that called it runs on
  // with the failure recorded.
  void WriteIni(const std::string& system) { ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n" + system)); }
  bool DownloadTried() {
    // Either request marks a download, so false means that none was even begun.
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
      if (r.request == 0xCC || r.request == 0xA0) return true;
    return false;
  }
  // Counts waits of exactly this length, so waits of another length do not disturb the totals.
  size_t Pauses(uint32_t ms) { return static_cast<size_t>(std::count(gIdentityPauses.begin(), gIdentityPauses.end(), ms)); }

  std::string dir, ini;
};

// ---- Firmware ----

TEST_F(MicroIdentityUsbTest, FirmwareIsDownloadedOnlyWhenTheCameraNeedsIt) {
  // The result is what LoadFirmware returns, and download tells whether it tried. The two are
  // independent: product 13 with release 64 succeeds without a download, while release 63 tries
  // one and fails for want of a file.
  struct Case {
    int product;
    unsigned release;
    bool debug;
    bool result;
    bool download;
  };
  const Case cases[] = {
      {0, 0x0100, false, false, false},  // a camera of product 0 takes no firmware
      {0, 0x0100, true, false, true},    // unless the debug setting asks
      {13, 64, false, true, false},      // preloaded versions
      {13, 128, false, true, false},
      {13, 63, false, false, true},      // no firmware file in the folder
      {13, 129, false, false, true},
  };
  for (const Case& c : cases) {
    // Each case needs its camera to be the only one, as the controller is opened on slot 0.
    sim.reset();
    WriteIni(c.debug ? "Debug=1\n" : "");
    sim.add_device(1, kVendor, static_cast<unsigned>(c.product), c.release);
    ControllerUnderTest micro(ini, 0);
    // Requests made while the controller was built are dropped, so DownloadTried answers for
    // LoadFirmware alone.
    sim.clear_records();
    EXPECT_EQ(micro.LoadFirmware(), c.result) << c.product << " " << c.release;
    EXPECT_EQ(micro.m_firmwareLoaded, c.result) << c.product << " " << c.release;
    EXPECT_EQ(DownloadTried(), c.download) << c.product << " " << c.release;
  }
}

TEST_F(MicroIdentityUsbTest, FirmwareDecisionIsTraced) {
  const std::string log = dir + "/library.log";
  KelvoLog::Initialise(log, KelvoLog::debug);
  // Release 0x0100 is 256, neither of the preloaded 64 and 128, and the folder holds no firmware
  // file. The download is therefore tried and fails, which leaves the full trace.
  sim.add_device(1, kVendor, 0x0D, 0x0100);
  {
    // The controller ends with this scope, before the log is closed, so anything it traces on its
    // way out still has an open log.
    ControllerUnderTest micro(ini, 0);
    EXPECT_FALSE(micro.LoadFirmware());
  }
  KelvoLog::Close();
  const std::string text = KelvoTest::ReadFile(log);
  size_t at = 0;
  for (const std::string& line : {std::string("ProductId[ 13 ]"), std::string("Loading USB Firmware..."),
                                  "Params: filename[ KelvoCam.hex ] AlternatePath[ " + dir + "/ ]",
                                  std::string("Result: i_ret[ 8 ]"), std::string("Result: bRet[ false ]")}) {
    // Each search starts at the previous match, so lines that appear in the wrong order fail.
    at = text.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << " in order in\n" << text;
    // After a miss the position is npos, from which the later lines could not be found either;
    // stopping leaves one failure that names the right line.
    if (at == std::string::npos) break;
  }
}

TEST_F(MicroIdentityUsbTest, FirstDownloadWaitsForTheCameraToComeBack) {
  // The file has to lie in the folder of the settings file, which is the alternate path the
  // library searches.
  ASSERT_TRUE(KelvoTest::WriteFile(dir + "/KelvoCam.hex", HexFile({0x02, 0x00, 0x06, 0x75, 0x81, 0x40})));
  // A blank controller reads as its loader's product, which the library gives
  // firmware when the debug setting asks.
  WriteIni("Debug=1\n");
  const int camera = sim.add_device(1, kVendor, 0x8613, 0x0001);
  // Once it has booted, the camera reports as product 5 with release 0x0200, the version checked
  // below.
  sim.set_boot(camera, 5, 0x0200, 2);
  ControllerUnderTest micro(ini, 0);
  ASSERT_TRUE(micro.GetUSBDevicePresent());
  gIdentityPauses.clear();
  EXPECT_TRUE(micro.LoadFirmware());
  // Exactly one boot: waiting for the camera must not start a second download.
  EXPECT_EQ(sim.get_boot_count(camera), 1);
  EXPECT_TRUE(micro.m_firmwareLoaded);
  EXPECT_EQ(micro.m_usbFirmwareVersion, 0x0200) << "the version the camera reports after its boot";

  // The camera still runs what it was given: no second download while its
  // pipes answer, a new one when they are gone.
  sim.clear_records();
  EXPECT_TRUE(micro.LoadFirmware());
  EXPECT_FALSE(DownloadTried());
}

TEST_F(MicroIdentityUsbTest, ACameraThatNeverComesBackIsGivenUpAfterFiveHundredTries) {
  ASSERT_TRUE(KelvoTest::WriteFile(dir + "/KelvoCam.hex", HexFile({0x02, 0x00, 0x06})));
  WriteIni("Debug=1\n");
  const int camera = sim.add_device(1, kVendor, 0x8613, 0x0001);
  sim.set_boot(camera, 5, 0x0200, 1);
  // The pipes answer only after 100000 opens, a number the 500 tries do not reach.
  sim.set_pipes_after_opens(camera, 100000);
  ControllerUnderTest micro(ini, 0);
  gIdentityPauses.clear();
  EXPECT_FALSE(micro.LoadFirmware());
  EXPECT_FALSE(micro.m_firmwareLoaded);
  // The limit shows as the number of pauses of kReconnectPauseMs. The list was cleared after the
  // controller was built, so its own waits are not among them.
  EXPECT_EQ(Pauses(Micro::kReconnectPauseMs), 500u);
}

TEST_F(MicroIdentityUsbTest, PipesThatReturnAfterSomeRefreshesEndTheWaitEarly) {
  const int camera = sim.add_device(1, kVendor, 0x0D, 0x0100);
  ControllerUnderTest micro(ini, 0);
  // Set after the controller is built, so the pipes are lost to one that has already opened the
  // camera.
  sim.set_pipes_after_opens(camera, 6);
  gIdentityPauses.clear();
  EXPECT_TRUE(micro.ReconnectToCamera());
  // Each refresh reopens the camera at least once.
  EXPECT_GE(Pauses(Micro::kReconnectPauseMs), 1u);
  // One refresh can open the camera more than once, so the 6 opens are used up in fewer than 6
  // pauses.
  EXPECT_LT(Pauses(Micro::kReconnectPauseMs), 6u);
}

TEST_F(MicroIdentityUsbTest, FirmwareFileAndFolder) {
  sim.add_device(1, kVendor, 0x0D, 0x0100);
  ControllerUnderTest micro(ini, 0);
  char name[64];
  // Filled with x and no zero byte, so the terminator that the string comparison needs must come
  // from the call. Only 63 of the 64 bytes are offered.
  std::fill(name, name + sizeof name, 'x');
  // The extension depends on the product: 0x12 takes the .img file and 0x0D the .hex file.
  micro.GetFirmwareFile(0x12, name, 63);
  EXPECT_STREQ(name, "KelvoCam.img");
  micro.GetFirmwareFile(0x0D, name, 63);
  EXPECT_STREQ(name, "KelvoCam.hex");
  char path[300];
  micro.GetAlternatePath(path, sizeof path);
  EXPECT_EQ(std::string(path), dir + "/");
  ControllerUnderTest bare("detector.ini", 0);
  bare.GetAlternatePath(path, sizeof path);
  EXPECT_STREQ(path, "") << "no folder: never the working directory";
}

// ---- Identity ----

TEST_F(MicroIdentityUsbTest, ModelTextFollowsTheProductId) {
  struct Case {
    int product;
    const char* model;
  };
  // Products can share a text: 17 with 18, and 1 with 2.
  const Case cases[] = {{5, "Kelvo Brevan"},        {12, "Kelvo Carrow"},     {22, "Kelvo Carrow-XL"},
                        {26, "Kelvo Carrow-L"},      {7, "Kelvo Tovi"},        {8, "Kelvo Ostrel"},
                        {15, "Kelvo USB Gatrix"},    {9, "Kelvo USB ICCD"},    {13, "Kelvo Pellan"},
                        {21, "Kelvo Pellan CCD"},    {17, "Kelvo Falcor Ultra"}, {18, "Kelvo Falcor Ultra"},
                        {14, "Kelvo Mirela"},        {1, "Kelvo Fennick"},     {2, "Kelvo Fennick"}};
  const int camera = sim.add_device(1, kVendor, 0x0D, 0x0100);
  for (const Case& c : cases) {
    // The controller reads the product id from the camera when it opens it;
    // product 2 is no camera, and the slot's PCI card reads as no model.
    sim.set_identity(camera, kVendor, static_cast<unsigned>(c.product), 0x0100);
    ControllerUnderTest micro(ini, 0);
    // The call answers false for each of these products, yet the model text is filled in.
    EXPECT_FALSE(micro.PopulateUSBDevicePresent()) << c.product;
    EXPECT_STREQ(micro.GetCameraModel(), c.model) << c.product;
  }
}

TEST_F(MicroIdentityUsbTest, DemoModeTakesTheProductIdFromTheSettings) {
  // No camera is added, so the id can only come from this file.
  WriteIni("DemoMode=1\nProductID=5\n");
  ControllerUnderTest micro(ini, 0);
  sim.clear_records();
  int id = 0;
  micro.GetProductID(&id);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(sim.record_count(), 0u) << "nothing asked of a transport";
}

TEST_F(MicroIdentityUsbTest, MetadataSizeByFamilyAndFPGA) {
  struct Case {
    int product, version, revision, bytes;
  };
  // For product 5 the size depends on the FPGA: 20.24 gives none, 20.25 and 20.26 give 72 bytes
  // and 20.27 gives 82. 19.30 gives none either, so a high revision does not make up for a lower
  // version. The other products have their size even at 0.0.
  const Case cases[] = {{5, 20, 24, 0},  {5, 20, 25, 72}, {5, 20, 26, 72}, {5, 20, 27, 82}, {5, 19, 30, 0},
                        {14, 0, 0, 40},  {22, 0, 0, 96},  {26, 0, 0, 96},  {13, 0, 0, 72}, {1, 0, 0, 72}};
  const int camera = sim.add_device(1, kVendor, 0x0D, 0x0100);
  for (const Case& c : cases) {
    sim.set_identity(camera, kVendor, static_cast<unsigned>(c.product), 0x0100);
    ControllerUnderTest micro(ini, 0);
    // Version and revision are overwritten by hand before InitialiseMetaData, which derives the
    // size from them and hands it to the transport.
    micro.m_fpgaVersion = c.version;
    micro.m_fpgaRevision = c.revision;
    micro.InitialiseMetaData();
    EXPECT_EQ(micro.GetTransport()->GetSizeOfMetaData(), c.bytes)
        << c.product << " " << c.version << "." << c.revision;
  }
}

TEST_F(MicroIdentityUsbTest, EngineVersionReadFailsAsAnI2CError) {
  const int camera = sim.add_device(1, kVendor, 0x11, 0x0100);
  ControllerUnderTest micro(ini, 0);
  unsigned char major = 0, minor = 0;
  EXPECT_EQ(micro.GetEngineVersionFromFPGA(major, minor), 20002u);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(minor, 1);
  // One failed 0xB0 request makes the whole version read answer 20080.
  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xB0, USBSIM_EIO, 1);
  EXPECT_EQ(micro.GetEngineVersionFromFPGA(major, minor), 20080u);
}

TEST_F(MicroIdentityUsbTest, USBCamerasHaveNoCardVersionsOrPowerSwitch) {
  sim.add_device(1, kVendor, 0x0D, 0x0100);
  ControllerUnderTest micro(ini, 0);
  // Filled with nonzero values, so the zeros below prove that the call cleared them.
  Micro::THardware hardware{{1, 2, 3, 4}, 5};
  EXPECT_EQ(micro.GetHardware(&hardware), 20002u);
  // An OR is zero only when all of its parts are.
  EXPECT_EQ(hardware.words[0] | hardware.words[3] | hardware.extra, 0u);
  unsigned int first = 9, second = 9;
  // The qualified name calls the version in Micro itself, past anything ControllerUnderTest puts
  // in its place.
  EXPECT_EQ(micro.Micro::GetUpSoftware(&first, &second), 20002u);
  EXPECT_EQ(first + second, 0u);
  EXPECT_EQ(micro.PowerOnCamera(), 20002u);
  EXPECT_EQ(micro.PowerOffCamera(), 20002u);
}

// ---- Head EEPROM protection ----

// The camera's firmware and the library take the keyword from one value.
TEST_F(MicroIdentityUsbTest, EepromOpensOnlyWithTheKeywordTheCameraExpects) {
  // Exactly 16 characters, the length checked in the guard request below.
  const std::string keyword = "TESTKEY-0123-ABC";
  WriteIni("EepromGuardKeyword=" + keyword + "\n");
  const int camera = sim.add_device(1, kVendor, 0x0D, 0x0100);
  sim.set_eeprom_keyword(camera, keyword.c_str());
  ControllerUnderTest micro(ini, 0);
  const unsigned char byte = 0x42;
  EXPECT_EQ(sim.eeprom_protected(camera), 1);
  EXPECT_EQ(micro.I2CEepromProtection(1), 20002u);
  EXPECT_EQ(sim.eeprom_protected(camera), 0);
  // The temporary vector lives until the end of the full expression, so its data stays valid for
  // the whole call.
  EXPECT_EQ(micro.I2CBurstWrite(0x51, 2, std::vector<unsigned char>{0x10, byte}.data()), 20002u);
  EXPECT_EQ(micro.I2CEepromProtection(0), 20002u);
  EXPECT_EQ(sim.eeprom_protected(camera), 1);

  std::vector<usbsim_record> guard;
  for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
    if (r.request == 0xC1 || r.request == 0xC2) guard.push_back(r);
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(guard.size(), 2u);
  EXPECT_EQ(guard[0].request, 0xC1) << "mode 1 opens";
  EXPECT_EQ(guard[1].request, 0xC2);
  EXPECT_EQ(guard[0].length, 16);
  // The bytes are taken by length, so the comparison does not depend on a terminator in the
  // record.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guard[0].data), 16), keyword);

  // The library's default keyword is not this camera's.
  WriteIni("");
  ControllerUnderTest other(ini, 0);
  // A wrong keyword still answers 20002, so the status does not tell that the chip stayed closed;
  // only the camera's state does.
  EXPECT_EQ(other.I2CEepromProtection(1), 20002u);
  EXPECT_EQ(sim.eeprom_protected(camera), 1);
}

TEST_F(MicroIdentityUsbTest, EepromGuardOfOtherFamilies) {
  const int camera = sim.add_device(1, kVendor, 0x11, 0x0100);
  ControllerUnderTest micro(ini, 0);
  unsigned char guard[2] = {};
  // On product 0x11 the guard shows in register 0x00 of device 0x2F: 0x00 when opened and 0xFF
  // when protected again.
  EXPECT_EQ(micro.I2CEepromProtection(1), 20002u);
  sim.get_i2c_register(camera, 0, 0x2F, 0x00, guard, 1);
  EXPECT_EQ(guard[0], 0x00);
  EXPECT_EQ(micro.I2CEepromProtection(0), 20002u);
  sim.get_i2c_register(camera, 0, 0x2F, 0x00, guard, 1);
  EXPECT_EQ(guard[0], 0xFF);

  // An Ostrel camera: nothing to do.
  sim.set_identity(camera, kVendor, 8, 0x0100);
  ControllerUnderTest ostrel(ini, 0);
  sim.clear_records();
  EXPECT_EQ(ostrel.I2CEepromProtection(1), 20002u);
  EXPECT_EQ(sim.record_count(), 0u);
}

// ---- Shutter latch ----

TEST_F(MicroIdentityUsbTest, ShutterLatchOnAUSBHeadAndNoInstruction) {
  const int camera = sim.add_device(1, kVendor, 0x0D, 0x0100);
  ControllerUnderTest micro(ini, 0);
  micro.m_falcorGeneration = 1;
  AcqData acq;
  acq.shutter.SetMode(2);
  acq.shutter.SetType(1);
  EXPECT_EQ(micro.SetShutter(acq), 20002u);
  // Starts at a value that is not expected, so the 2 must come from the register.
  unsigned char latch = 0xEE;
  sim.get_i2c_register(camera, 0, kEngine, 0x36, &latch, 1);
  // Mode 2 with type 1 ends as the value 2 in register 0x36 of the engine.
  EXPECT_EQ(latch, 2);
}

}  // namespace
