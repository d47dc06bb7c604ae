// Gating of the USB intensified cameras: the gate-mode register sets of the
// USB gated camera and of the USB ICCD revisions, the gating monitor, the
// coupling with the DDG Lite pulse generator, the combined gain and gate
// mode, the MCP voltage read-back and the warning flags, through the real
// USB transport on the simulated cameras.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AcqData.h"
#include "ControllerUnderTest.h"
#include "EngineRequests.h"
#include "KelvoLog.h"
#include "KelvoTestFiles.h"
#include "UsbTestFixture.h"
#include "kelvostatus.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kGatrixGate = 0x41;
constexpr uint8_t kMonitor = 0x48;

// The controller with its gating state in reach.
class GatingController : public ControllerUnderTest {
 public:
  using ControllerUnderTest::ControllerUnderTest;
  using Micro::m_gaterDevice;
  using Micro::m_usbGateModeCache;
};

class GatingUsbTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    dir = KelvoTest::UniqueDir("gating_usb");
    ini = dir + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
  }
  void TearDown() override {
    micro.reset();
    KelvoLog::Close();
    UsbTest::TearDown();
  }
  // A camera of the product with gating; hardware version text for the
  // USB ICCD's revision letter.
  void Open(unsigned product, const char* hardwareVersion = "A1", bool gating = true) {
    // A controller of an earlier camera goes before the bus is emptied.
    if (micro) {
      micro.reset();
      sim.reset();
    }
    camera = sim.add_device(1, kVendor, product, 0x0100);
    micro = std::make_unique<GatingController>(ini, 0);
    micro->SetHeadTexts("USB ICCD", hardwareVersion);
    micro->SetUSBGatingPresent(gating);
    sim.clear_records();
  }
  // The register writes ({register, value}) the camera received for a device.
  std::vector<Bytes> WritesTo(uint8_t device) {
    std::vector<Bytes> out;
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
      if (r.request == 0xB1 && (r.request_type & 0x80) == 0 && r.index == device)
        out.emplace_back(r.data, r.data + std::min(r.length, USBSIM_RECORD_DATA));
    return out;
  }
  void SetRegister(uint8_t device, uint8_t reg, std::initializer_list<uint8_t> bytes) {
    const Bytes b(bytes);
    sim.set_i2c_register(camera, 0, device, reg, b.data(), static_cast<unsigned>(b.size()));
  }

  std::string dir, ini;
  int camera = 0;
  std::unique_ptr<GatingController> micro;
  AcqData acq;
};

// ---- Gate modes ----

TEST_F(GatingUsbTest, GatedCameraCodesCarryInsertionDelayAndMCPGating) {
  Open(0x0F);
  ASSERT_EQ(micro->SetInsertionDelay(4), 20002u);
  ASSERT_EQ(micro->SetMCPGating(0), 20002u);
  struct Step {
    int mode;
    unsigned int status;
    std::vector<Bytes> writes;
  };
  const Step steps[] = {
      {0, 20002, {{1, 8}, {3, 0}}}, {1, 20002, {{1, 7}, {3, 0}}}, {5, 20002, {{1, 5}, {3, 0}}},
      {5, 20002, {}},               {3, 20002, {{1, 0}, {3, 0}}}, {4, 20002, {{1, 15}, {3, 0}}},
      {9, 20066, {}},               {2, 20002, {{1, 6}, {3, 0}}}, {-1, 20066, {{1, 15}, {3, 0}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("mode " + std::to_string(s.mode));
    sim.clear_records();
    EXPECT_EQ(micro->SetGateMode(s.mode), s.status);
    EXPECT_EQ(WritesTo(kGatrixGate), s.writes);
  }
  // MCP gating is stored as given here and changes the code of the same mode.
  ASSERT_EQ(micro->SetGateMode(5), 20002u);
  ASSERT_EQ(micro->SetMCPGating(4), 20002u);
  sim.clear_records();
  EXPECT_EQ(micro->SetGateMode(5), 20002u);
  EXPECT_EQ(WritesTo(kGatrixGate), (std::vector<Bytes>{{1, 9}, {3, 0}}));
  // The sum wraps within the byte.
  ASSERT_EQ(micro->SetMCPGating(255), 20002u);
  sim.clear_records();
  EXPECT_EQ(micro->SetGateMode(0), 20002u);
  EXPECT_EQ(WritesTo(kGatrixGate), (std::vector<Bytes>{{1, 7}, {3, 0}}));
}

TEST_F(GatingUsbTest, LaterICCDWritesItsOneRegisterOnlyOnChange) {
  Open(0x09, "C1");
  micro->m_gaterDevice = kEngine;
  const uint8_t codes[6] = {8, 9, 6, 4, 3, 2};
  for (int mode = 0; mode <= 5; ++mode) {
    sim.clear_records();
    EXPECT_EQ(micro->SetGateMode(mode), 20002u);
    EXPECT_EQ(WritesTo(kEngine), (std::vector<Bytes>{{0xC7, codes[mode]}})) << mode;
  }
  sim.clear_records();
  EXPECT_EQ(micro->SetGateMode(5), 20002u);
  EXPECT_TRUE(WritesTo(kEngine).empty()) << "a repeat writes nothing";
  EXPECT_EQ(micro->SetGateMode(7), 20066u);
  EXPECT_EQ(WritesTo(kEngine), (std::vector<Bytes>{{0xC7, 3}})) << "CW off for a mode out of range";
}

TEST_F(GatingUsbTest, EarlierICCDWritesItsSixRegistersEveryTime) {
  Open(0x09, "B1");
  ASSERT_EQ(micro->m_gaterDevice, 0x2B);
  ASSERT_EQ(micro->SetMCPGating(1), 20002u);
  ASSERT_EQ(micro->SetInsertionDelay(1), 20002u);
  const std::vector<std::vector<uint8_t>> columns = {{0, 0, 0, 0, 0, 0},   {0, 0, 0, 0, 0xFF, 0},
                                                     {0, 0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 0xFF, 0xFF},
                                                     {0, 0, 0xFF, 0, 0, 0}, {0, 0xFF, 0, 0, 0, 0}};
  auto expect = [&](int column) {
    std::vector<Bytes> writes;
    for (int i = 0; i < 6; ++i) writes.push_back({static_cast<uint8_t>(2 + i), columns[column][i]});
    return writes;
  };
  for (int mode = 0; mode <= 5; ++mode) {
    sim.clear_records();
    EXPECT_EQ(micro->SetGateMode(mode), 20002u);
    EXPECT_EQ(WritesTo(0x2B), expect(mode)) << "insertion delay and MCP gating stay 0; mode " << mode;
  }
  sim.clear_records();
  EXPECT_EQ(micro->SetGateMode(5), 20002u);
  EXPECT_EQ(WritesTo(0x2B), expect(5)) << "no cache: a repeat writes again";
  sim.clear_records();
  EXPECT_EQ(micro->SetGateMode(6), 20066u);
  EXPECT_EQ(WritesTo(0x2B), expect(4));
}

TEST_F(GatingUsbTest, FailedGateModeWriteIsReportedAndRetried) {
  struct Case {
    unsigned product;
    const char* version;
    uint8_t gater, device;
  };
  for (const Case& c : {Case{0x09, "C1", kEngine, kEngine}, Case{0x0F, "A1", 0x2B, kGatrixGate}}) {
    SCOPED_TRACE(c.product);
    Open(c.product, c.version);
    micro->m_gaterDevice = c.gater;
    sim.set_i2c_nak(camera, 0, c.device, 1);
    EXPECT_NE(micro->SetGateMode(5), 20002u);
    EXPECT_EQ(micro->m_usbGateModeCache, 0xFF) << "the cache takes no code the camera refused";
    sim.clear_records();
    EXPECT_EQ(micro->SetGateMode(5), 20002u);
    EXPECT_FALSE(WritesTo(c.device).empty()) << "the same mode is written again";
    sim.clear_records();
    EXPECT_EQ(micro->SetGateMode(5), 20002u);
    EXPECT_TRUE(WritesTo(c.device).empty());
  }
}

TEST_F(GatingUsbTest, CameraWithoutGatingRefusesGateModesAndMonitor) {
  Open(0x09, "C1", false);
  EXPECT_EQ(micro->SetGateMode(5), 20130u);
  int information = 7;
  EXPECT_EQ(micro->USBGatingStatus(&information), 20130u);
  EXPECT_EQ(information, 7);
  EXPECT_TRUE(Records(USBSIM_OP_CONTROL).empty());
}

// ---- Gating monitor ----

TEST_F(GatingUsbTest, MonitorReadingsInsideTheirWindowsSetTheirBits) {
  Open(0x0F);
  struct Case {
    uint8_t a, b, c;
    int bits;
    unsigned int status;
  };
  const Case cases[] = {
      {140, 93, 113, 0x38, 20002}, {160, 113, 93, 0x38, 20002}, {150, 103, 103, 0x38, 20002},
      {161, 93, 113, 0x30, 20131}, {139, 92, 114, 0x00, 20131}, {150, 114, 92, 0x08, 20131},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.c));
    SetRegister(kMonitor, 0x40, {c.a, c.b, c.c});
    int information = 7;
    EXPECT_EQ(micro->USBGatingStatus(&information), c.status);
    EXPECT_EQ(information, 7 | c.bits);
  }
  EXPECT_EQ(micro->USBGatingStatus(nullptr), 20066u);
}

TEST_F(GatingUsbTest, MonitorTakesTheSecondOfTwoReadings) {
  Open(0x0F);
  SetRegister(kMonitor, 0x40, {150, 103, 103});
  const uint8_t stale = 200;
  sim.queue_i2c_readings(camera, 0, kMonitor, 0x40, &stale, 1);
  int information = 0;
  EXPECT_EQ(micro->USBGatingStatus(&information), 20002u);
  EXPECT_EQ(information, 0x38);
  // A monitor that cannot be read gives no reading inside any window.
  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xB0, USBSIM_EIO, -1);
  information = 0;
  EXPECT_EQ(micro->USBGatingStatus(&information), 20131u);
  EXPECT_EQ(information, 0);
  sim.clear_errors();
}

// ---- DDG Lite coupling ----

TEST_F(GatingUsbTest, DDGOnAndChannelAFollowEachOther) {
  Open(0x09, "D1");
  micro->m_gaterDevice = kEngine;
  TGaterSetting& gater = acq.mICCDConfiguration.GetGater();
  TDDGLiteSettings& ddg = acq.mDDGLiteSettings;

  // The gate mode changed to "DDG on": channel A and the global byte on.
  gater.SetMode(TGaterSetting::TGateMode(5));
  EXPECT_EQ(micro->UpdateDDGLiteGateMode(acq, true), 20002u);
  EXPECT_EQ(EngineWrites(Records()), (std::vector<Bytes>{{0xAA, 0x01}, {0xA9, 0x01}}));
  EXPECT_EQ(ddg.GetControlByte(0), 1);
  EXPECT_EQ(ddg.GetGlobalControlByte(), 1);

  // Another mode: channel A off, the other bits and the global byte kept.
  ddg.SetControlByte(0, 0x07);
  gater.SetMode(TGaterSetting::TGateMode(2));
  sim.clear_records();
  EXPECT_EQ(micro->UpdateDDGLiteGateMode(acq, true), 20002u);
  EXPECT_EQ(EngineWrites(Records()), (std::vector<Bytes>{{0xAA, 0x06}}));
  EXPECT_EQ(ddg.GetGlobalControlByte(), 1);

  // Channel A switched on while the mode is not "DDG on": the mode follows,
  // and the global byte's bit is set with the value 1.
  ddg.SetControlByte(0, 0x01);
  ddg.SetGlobalControlByte(0x40);
  gater.SetMode(TGaterSetting::TGateMode(4));
  sim.clear_records();
  EXPECT_EQ(micro->UpdateDDGLiteGateMode(acq, false), 20002u);
  EXPECT_EQ(gater.GetMode(), 5);
  EXPECT_EQ(EngineWrites(Records()), (std::vector<Bytes>{{0xC7, 2}, {0xA9, 0x01}}));
  EXPECT_EQ(ddg.GetGlobalControlByte(), 0x41);

  // Channel A switched off in "DDG on": CW off.
  ddg.SetControlByte(0, 0x00);
  sim.clear_records();
  EXPECT_EQ(micro->UpdateDDGLiteGateMode(acq, false), 20002u);
  EXPECT_EQ(gater.GetMode(), 4);
  EXPECT_EQ(EngineWrites(Records()), (std::vector<Bytes>{{0xC7, 3}}));

  // Without USB gating a control-byte change leaves the gate mode alone.
  micro->SetUSBGatingPresent(false);
  ddg.SetControlByte(0, 0x01);
  sim.clear_records();
  EXPECT_EQ(micro->UpdateDDGLiteGateMode(acq, false), 20002u);
  EXPECT_EQ(gater.GetMode(), 4);
  EXPECT_TRUE(Records(USBSIM_OP_CONTROL).empty());
}

TEST_F(GatingUsbTest, GainAndGateModeTogether) {
  constexpr uint8_t kGainDAC = 0x2B;
  Open(0x09, "C1");
  micro->m_gaterDevice = kEngine;
  EXPECT_EQ(micro->setUSBGatingValues(120, 5), 20002u);
  EXPECT_EQ(WritesTo(kGainDAC), (std::vector<Bytes>{{0, 120}})) << "the gain goes first, to the 8-bit DAC";
  EXPECT_EQ(WritesTo(kEngine), (std::vector<Bytes>{{0xC7, 2}}));
  EXPECT_EQ(micro->setUSBGatingValues(130, 6), 20067u) << "the mode is the second parameter";

  // A gain the camera refuses answers its own code, unchanged, and sets no gate
  // mode: one out of the 8-bit DAC's range, and on a later revision's 12-bit
  // DAC a write the DAC does not acknowledge.
  struct FailedGain {
    const char* revision;
    int gain;
    unsigned int status;
  };
  for (const FailedGain& c : {FailedGain{"C1", 300, STATUS_PARAM1_INVALID},
                              FailedGain{"D1", 140, STATUS_I2C_TRANSFER_FAILED}}) {
    SCOPED_TRACE(c.revision);
    Open(0x09, c.revision);
    micro->m_gaterDevice = kEngine;
    sim.set_i2c_nak(camera, 0, kGainDAC, -1);
    sim.clear_records();
    EXPECT_EQ(micro->setUSBGatingValues(c.gain, 0), c.status);
    EXPECT_TRUE(WritesTo(kEngine).empty()) << "no gate mode after a failed gain";
  }
}

// ---- MCP voltage and warnings ----

TEST_F(GatingUsbTest, MCPVoltageByTheDACWidth) {
  Open(0x09, "C1");
  SetRegister(kMonitor, 0x42, {0xC8});
  uint32_t dac = 0;
  EXPECT_EQ(micro->GetMCPVoltage(&dac), 20002u);
  EXPECT_EQ(dac, 200u);
  EXPECT_EQ(WritesTo(kMonitor), std::vector<Bytes>{{0x42}}) << "the register number, then the byte";

  Open(0x09, "D1");
  SetRegister(0x4D, 0x00, {0x0F, 0xA0});
  EXPECT_EQ(micro->GetMCPVoltage(&dac), 20002u);
  EXPECT_EQ(dac, 4000u) << "most significant byte first, not masked";
  EXPECT_TRUE(WritesTo(0x4D).empty());

  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xB1, USBSIM_EIO, -1);
  dac = 77;
  EXPECT_NE(micro->GetMCPVoltage(&dac), 20002u);
  EXPECT_EQ(dac, 77u);
  sim.clear_errors();
  EXPECT_EQ(micro->GetMCPVoltage(nullptr), 20066u);
}

TEST_F(GatingUsbTest, MCPVoltageTracesItsValueOnlyWhenRead) {
  Open(0x09, "D1");
  const std::string log = dir + "/library.log";
  KelvoLog::Initialise(log, KelvoLog::debug);
  SetRegister(0x4D, 0x00, {0x0F, 0xA0});
  uint32_t dac = 0;
  micro->GetMCPVoltage(&dac);
  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xB1, USBSIM_EIO, 1);
  micro->GetMCPVoltage(&dac);
  KelvoLog::Flush();
  const std::string text = KelvoTest::ReadFile(log);
  size_t at = 0;
  for (const char* line : {"Params: p_dac[0x", "Result: dac[ 4000 ]", "Result: ret[ 20002 ]", "Params: p_dac[0x",
                           "Result: ret[ 20080 ]"}) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << text;
    at = found + 1;
  }
  EXPECT_EQ(text.find("Result: dac[", text.rfind("Params: p_dac[")), std::string::npos)
      << "no value line for a failed read";
}

TEST_F(GatingUsbTest, GatedCameraWarningsComeFromTheTransport) {
  // Before the transport's first status message: a phosphor warning, no
  // cooler or front-end warning.
  Open(0x0F);
  bool phosphor = false, cooler = true, frontEnd = true;
  EXPECT_EQ(micro->GetPhosphorStatus(&phosphor), 20002u);
  EXPECT_EQ(micro->GetTECStatus(&cooler), 20002u);
  EXPECT_EQ(micro->GetFrontEndStatus(&frontEnd), 20002u);
  EXPECT_TRUE(phosphor);
  EXPECT_FALSE(cooler);
  EXPECT_FALSE(frontEnd);
  EXPECT_TRUE(WritesTo(kEngine).empty());

  // Other USB heads read the engine's status flags.
  Open(0x09, "C1");
  SetRegister(kEngine, 0xC8, {0x10});
  EXPECT_EQ(micro->GetPhosphorStatus(&phosphor), 20002u);
  EXPECT_TRUE(phosphor);
  SetRegister(kEngine, 0xC8, {0xEF});
  EXPECT_EQ(micro->GetPhosphorStatus(&phosphor), 20002u);
  EXPECT_FALSE(phosphor);
}

}  // namespace
