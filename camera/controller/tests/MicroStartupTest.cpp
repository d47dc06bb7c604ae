// The controller's start-up steps and custom shutter modes over a simulated
// USB camera whose head EEPROM holds the values under test; the custom shutter modes ask the exported
// start-up time, which the slot's timing program answers from master files
// with and without the start-up key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "AcqData.h"
#include "AcqTimings.h"
#include "CameraHooks.h"
#include "ControllerUnderTest.h"
#include "CameraSlots.h"
#include "EEFalcorData.h"
#include "EngineRequests.h"
#include "FakeCameraFiles.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "MasterFileParser.h"
#include "PatternGenerator.h"
#include "PatternGeneratorProbe.h"
#include "SensorCompensation.h"
#include "SimulatedI2CWrites.h"
#include "SlotState.h"
#include "UsbTestFixture.h"
#include "kelvo.h"

namespace {

constexpr int kClock = 0x23, kAtoD = 0x87;
// The head EEPROM of the simulated camera: the image starts at byte 8 of
// the chip; page 0 is 256 bytes, the later pages 255 below structure 15.
constexpr uint8_t kEepromDevice = 0x51;
constexpr unsigned kImageStart = 8, kPage1 = kImageStart + 256;

// Each pause with the shutter latch as it stood when the pause began.
struct Pause {
  uint32_t ms;
  unsigned char latch;
  bool operator==(const Pause& o) const { return ms == o.ms && latch == o.latch; }
};
std::vector<Pause> gPauses;
UsbCamSimApi* gSim = nullptr;
int gCamera = 0;
void NotePause(uint32_t ms) {
  unsigned char latch = 0;
  if (gSim != nullptr) gSim->get_i2c_register(gCamera, 0, kEngine, 0x36, &latch, 1);
  gPauses.push_back({ms, latch});
}

class MicroStartupTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    ini = KelvoTest::UniqueDir("micro_startup") + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
    camera = sim.add_device(1, kVendor, 0x0D, 0x0100);
    gSim = &sim;
    gCamera = camera;
    gPauses.clear();
    PCICardNum = 0;
    Acquisition[0] = &acq;
    KelvoUtility::SetSleepObserver(NotePause);
  }
  void TearDown() override {
    KelvoUtility::SetSleepObserver(nullptr);
    Acquisition[0] = nullptr;
    gSim = nullptr;
    UsbTest::TearDown();
  }
  // The structure version, sensor size and serial number a head records.
  void PutHead(unsigned char version, int width, int height, int serial) {
    sim.set_eeprom(camera, kEepromDevice, kImageStart + EEFalcorData::EPROMVER, &version, 1);
    char text[9] = {};
    std::snprintf(text, sizeof text, "%d", serial);
    sim.set_eeprom(camera, kEepromDevice, kImageStart + EEOffset::SERIALNO, reinterpret_cast<unsigned char*>(text),
                   sizeof text);
    const unsigned pageStart = version > 14 ? kPage1 : kPage1 - 1;
    for (int i = 0; i < 2; ++i) {
      const uint32_t value = static_cast<uint32_t>(i == 0 ? width : height);
      const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
      sim.set_eeprom(camera, kEepromDevice, pageStart + EEOffset::IMAGEAREA + 4 * i, bytes, 4);
    }
  }
  // The engine register writes ({register, value}) the camera received, of the
  // registers asked for.
  std::vector<std::pair<int, int>> EngineWrites(std::initializer_list<int> registers) {
    std::vector<std::pair<int, int>> out;
    for (const TI2CWrite& w : I2CWrites(Records()))
      if (w.device == kEngine && w.bytes.size() >= 2 &&
          std::find(registers.begin(), registers.end(), w.bytes[0]) != registers.end())
        out.emplace_back(w.bytes[0], w.bytes[1]);
    return out;
  }
  unsigned char Latch() {
    unsigned char value = 0;
    sim.get_i2c_register(camera, 0, kEngine, 0x36, &value, 1);
    return value;
  }

  int camera = 0;
  AcqData acq;
  std::string ini;
};

TEST_F(MicroStartupTest, InitializeDeviceTakesTheSensorSizeFromAHeadThatRecordsIt) {
  struct Case {
    int generation;
    unsigned char structureVersion;
    int width, height;
  };
  const Case cases[] = {{1, 3, 1024, 256}, {1, 0, 512, 512}, {0, 3, 512, 512}};
  bool uploaded = false;
  for (const Case& c : cases) {
    ControllerUnderTest micro(ini, 0);
    micro.m_falcorGeneration = c.generation;
    acq.no_horizontal_pixels = acq.no_vertical_pixels = 512;
    PutHead(c.structureVersion, 1024, 256, 0);
    sim.clear_records();
    EXPECT_EQ(micro.InitializeDevice(), 20002u);
    // A pattern upload stops the engine's clock first.
    uploaded = uploaded || !EngineWrites({kClock}).empty();
    EXPECT_EQ(acq.no_horizontal_pixels, c.width) << c.generation << " " << int(c.structureVersion);
    EXPECT_EQ(acq.no_vertical_pixels, c.height) << c.generation << " " << int(c.structureVersion);
  }
  EXPECT_FALSE(uploaded) << "no sensor compensation store on this head";
}

TEST_F(MicroStartupTest, InitializeDeviceSwitchesSensorCompensationOnAndReportsAMissingBuffer) {
  ControllerUnderTest micro(ini, 0);
  TSensorCompensation compensation(micro.GetI2CInterface(), Micro::kSensorCompensationAddress);
  micro.mp_sensorCompensation = &compensation;
  sim.clear_records();
  EXPECT_EQ(micro.InitializeDevice(), 20002u);
  // The store's coefficients are asked for, then both halves switched on.
  bool storeRead = false;
  for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
    storeRead = storeRead || (r.index == Micro::kSensorCompensationAddress && (r.request_type & 0x80) != 0);
  EXPECT_TRUE(storeRead);
  for (unsigned reg : {0xECu, 0xEDu}) {
    unsigned char enable = 0;
    sim.get_i2c_register(camera, 0, kEngine, reg, &enable, 1);
    EXPECT_EQ(enable, 0xFF) << std::hex << reg;
  }
  micro.mp_sensorCompensation = nullptr;

  // A ring the transport cannot allocate in 32 bits, and sizes that make no
  // buffer at all.
  for (const auto& size : {std::pair<int, int>{40000, 40000}, {0, 512}, {512, -1}}) {
    acq.no_horizontal_pixels = size.first;
    acq.no_vertical_pixels = size.second;
    EXPECT_EQ(micro.InitializeDevice(), 20990u) << size.first << "x" << size.second;
  }
  Acquisition[0] = nullptr;
  EXPECT_EQ(micro.InitializeDevice(), 20990u);
}

TEST_F(MicroStartupTest, ConnectedSerialNumberIsKeptForTheSlot) {
  struct Case {
    int product;
    int serial;
    int kept;
  };
  const Case cases[] = {{13, 4321, 4321}, {13, 0, 0}, {2, 4321, 0}};
  for (const Case& c : cases) {
    // The controller reads the product id from the camera when it opens it.
    sim.set_identity(camera, kVendor, static_cast<unsigned>(c.product), 0x0100);
    ControllerUnderTest micro(ini, 0);
    PutHead(3, 512, 512, c.serial);
    acq.mConnectedSerialNumbers[0] = acq.mConnectedSerialNumbers[1] = acq.mConnectedSerialNumbers[2] = 7;
    EXPECT_EQ(micro.getActualConnectedUSB(acq), 1);
    EXPECT_EQ(acq.mConnectedSerialNumbers[0], c.kept) << c.product << " " << c.serial;
    EXPECT_EQ(acq.mConnectedSerialNumbers[1], 0);
    EXPECT_EQ(acq.mConnectedSerialNumbers[2], 0);
  }
}

// The head EEPROM image's code sits above the controller, which reads it
// through the camera hooks. A program that links the controller without
// installing them gets start-up steps that leave the settings as they were
// rather than ones that call an empty entry.
TEST_F(MicroStartupTest, WithoutTheCameraHooksTheStartUpReadsNoHeadEEPROM) {
  const CameraHooks installed = gCameraHooks;
  gCameraHooks = CameraHooks{};
  PutHead(3, 1024, 256, 4321);
  {
    ControllerUnderTest micro(ini, 0);
    micro.m_falcorGeneration = 1;
    acq.no_horizontal_pixels = acq.no_vertical_pixels = 512;
    EXPECT_EQ(micro.InitializeDevice(), 20002u);
    EXPECT_EQ(acq.no_horizontal_pixels, 512);
    EXPECT_EQ(acq.no_vertical_pixels, 512);
  }
  {
    ControllerUnderTest micro(ini, 0);
    acq.mConnectedSerialNumbers[0] = 7;
    EXPECT_EQ(micro.getActualConnectedUSB(acq), 1);
    EXPECT_EQ(acq.mConnectedSerialNumbers[0], 0);
  }
  gCameraHooks = installed;
}

TEST_F(MicroStartupTest, AtoDRecalibrationOfFennickHeads) {
  ControllerUnderTest pellan(ini, 0);
  pellan.m_falcorGeneration = 1;
  sim.clear_records();
  EXPECT_EQ(pellan.RecalibrateAtoD(acq), 1);
  EXPECT_TRUE(EngineWrites({kClock}).empty()) << "no pattern upload";
  EXPECT_EQ(sim.i2c_write_count(camera, 0, kEngine), 0);

  // A Fennick camera (product 1). Each pattern upload runs between a stop and
  // a start of the engine's clock: one while the A/D converter calibrates,
  // one after it runs again.
  sim.set_identity(camera, kVendor, 1, 0x0100);
  ControllerUnderTest micro(ini, 0);
  micro.m_falcorGeneration = 1;
  patternGenerator[0].ClearPattern();
  gPauses.clear();
  sim.clear_records();
  const int before = sim.i2c_write_count(camera, 0, kEngine);
  EXPECT_EQ(micro.RecalibrateAtoD(acq), 1);
  EXPECT_EQ(EngineWrites({kClock, kAtoD}),
            (std::vector<std::pair<int, int>>{{kClock, 0}, {kClock, 1}, {kAtoD, 0xC9}, {kAtoD, 0xD9}, {kClock, 0},
                                              {kClock, 1}}));
  EXPECT_FALSE(acq.mbRecalibratingAtoD);
  EXPECT_EQ(sim.i2c_write_count(camera, 0, kEngine) - before, 6);
  unsigned char value = 0;
  sim.get_i2c_register(camera, 0, kEngine, kAtoD, &value, 1);
  EXPECT_EQ(value, 0xD9);
  // The A/D converter's settling pause, between the engine's restarts after
  // each upload.
  ASSERT_EQ(gPauses.size(), 3u);
  EXPECT_EQ(gPauses[1].ms, 20u);
  EXPECT_EQ(gPauses[0].ms + gPauses[2].ms, 2u);
}

// A timing program whose start-up, asked of loop block 4 as a whole, is
// 80000 one-tick (25 ns) patterns: 2 ms.
const char kStartUpSection[] = "STARTUP";
fakefiles::MasterFile StartUpMaster(bool startUpKey) {
  fakefiles::MasterFile file;
  file.startUpTime = startUpKey;
  return file;
}
std::string StartUpMasterText(bool startUpKey) {
  return fakefiles::MasterText(StartUpMaster(startUpKey)) +
         "<STARTUP> start-up>\n"
         "<LB1>\n<SU1>\nHS 80000 00000000 100000 0 0\n<\\SU1>\n<\\LB1>\n"
         "<LB2>\n<SU2>\nSU1 1 00000000 100000 0 0\n<\\SU2>\n<\\LB2>\n"
         "<LB3>\n<SU3>\nSU2 1 00000000 100000 0 0\n<\\SU3>\n<\\LB3>\n"
         "<LB4>\n<SU4>\nSU3 1 00000000 100000 0 0\n<\\SU4>\n<\\LB4>\n"
         "<\\STARTUP>\n";
}

// Slot 0 holds the controller under test, idle and prepared, with the
// start-up program of the master file (with or without the key) loaded.
class StartUpSlot {
 public:
  StartUpSlot(Micro& micro, AcqData& acq, bool startUpKey) {
    fakefiles::Clear();
    const char* master = startUpKey ? "startup_key.txt" : "no_startup_key.txt";
    fakefiles::WriteFile(master, StartUpMasterText(startUpKey));
    fakefiles::WriteFile("startup.pat", "<HS>\n00010000\n<\\HS>\n");
    TMasterFileParser parser(master, "", nullptr, true);
    bool supported = false;
    parser.GetStartUpTimeFunctionSupported(&supported);
    acq.mbStartUpTimeSupported = supported;
    acq.bFalcor = true;
    TPatternGenerator& generator = patternGenerator[0];
    generator.ClearPattern();
    generator.SetCurrentSystem(0);
    char dir[] = "", patterns[] = "startup.pat";
    std::string name = master;
    generator.ReadTriggers(dir, &name[0]);
    generator.ReadPattern(0, dir, patterns);
    PatternGeneratorProbe probe{generator};
    probe.UseSection(kStartUpSection);
    microProcessor[0] = &micro;
    mMicroStatus[0] = kSlotIdle;
    gNeedsUpload[0] = 0;
    micro.SetAcquisitionPrepared(true);
  }
  ~StartUpSlot() {
    microProcessor[0] = nullptr;
    mMicroStatus[0].ResetForTest();
    patternGenerator[0].ClearPattern();
  }
  StartUpSlot(const StartUpSlot&) = delete;
  StartUpSlot& operator=(const StartUpSlot&) = delete;
};

struct CustomCase {
  int product;
  int mode, type, readMode;
  bool open;
  bool startUpKnown;
  unsigned char latch;
  uint32_t waitMs;
};

TEST_F(MicroStartupTest, CustomShutterWritesItsByteAndWaitsForTheShutter) {
  // Opening time 10 ms, closing 6 ms, start-up 2 ms, read-out gap 3 ms.
  const CustomCase cases[] = {
      {13, 5, 1, 4, true, true, 2, 8},    {13, 5, 1, 4, false, true, 1, 3},  {13, 5, 0, 4, true, true, 1, 8},
      {13, 5, 0, 4, false, true, 2, 3},   {13, 5, 1, 4, true, false, 2, 10}, {17, 5, 1, 4, true, true, 2, 6},
      {13, 5, 1, 0, true, true, 2, 6},    {13, 5, 1, 0, false, true, 1, 6},  {13, 4, 0, 4, true, true, 4, 8},
      {13, 4, 1, 4, true, true, 0, 8},    {13, 4, 0, 4, false, true, 2, 3},  {13, 4, 1, 4, false, true, 1, 3},
      {13, 4, 1, 0, true, true, 2, 6},
  };
  AcqTimes times;
  times[AcqTimes::Exposure] = 0.001f;
  times[AcqTimes::DelayCycle] = 0.004f;
  for (const CustomCase& c : cases) {
    sim.set_identity(camera, kVendor, static_cast<unsigned>(c.product), 0x0100);
    ControllerUnderTest micro(ini, 0);
    micro.mp_acqTimes.reset(new AcqTimes(times));
    acq.shutter.SetMode(static_cast<char>(c.mode));
    acq.shutter.SetType(static_cast<char>(c.type));
    acq.shutter.SetOpeningTime(0.010f);
    acq.shutter.SetClosingTime(0.006f);
    acq.readout_mode = static_cast<uint8_t>(c.readMode);
    acq.mbExternalShutterControl = false;
    micro.SetShutter(acq);
    StartUpSlot slot(micro, acq, c.startUpKnown);
    float startUp = 0.0f;
    ASSERT_EQ(GetStartUpTime(&startUp), c.startUpKnown ? 20002u : 20992u);
    if (c.startUpKnown) ASSERT_NEAR(startUp, 0.002f, 1e-6f);
    const unsigned char before = 0x77;
    sim.set_i2c_register(camera, 0, kEngine, 0x36, &before, 1);
    gPauses.clear();
    EXPECT_EQ(micro.SetCustomModeShutterImpl(c.open), 20002u);
    const std::string what = "product " + std::to_string(c.product) + " mode " + std::to_string(c.mode) + " type " +
                             std::to_string(c.type) + " read " + std::to_string(c.readMode) +
                             (c.open ? " opening" : " closing");
    EXPECT_EQ(Latch(), c.latch) << what;
    // Opening writes, then waits; closing waits, then writes.
    const std::vector<Pause> expected = {{c.waitMs, c.open ? c.latch : before}};
    EXPECT_EQ(gPauses, expected) << what << ": waited " << (gPauses.empty() ? 0 : gPauses[0].ms);
  }
}

TEST_F(MicroStartupTest, CustomShutterLeavesOtherModesAloneAndDrivesTheExternalShutter) {
  ControllerUnderTest micro(ini, 0);  // a Pellan camera (product 13)
  acq.readout_mode = 4;
  acq.shutter.SetMode(0);
  acq.shutter.SetType(1);
  acq.shutter.SetOpeningTime(0.010f);
  micro.SetShutter(acq);
  const unsigned char before = 0x77;
  sim.set_i2c_register(camera, 0, kEngine, 0x36, &before, 1);
  gPauses.clear();
  EXPECT_EQ(micro.SetCustomModeShutterImpl(true), 20002u);
  EXPECT_EQ(Latch(), before);
  EXPECT_TRUE(gPauses.empty());

  // Internal shutter open (mode 1, type 0), external shutter in custom mode
  // 5 with type 1: opening sets bit 7 and the external code 2 in bits 4-6.
  acq.shutter.SetMode(1);
  acq.shutter.SetType(0);
  acq.mbExternalShutterControl = true;
  acq.shutter.SetExternalMode(5);
  acq.shutter.SetExternalType(1);
  micro.SetShutter(acq);
  EXPECT_EQ(micro.SetCustomModeShutterImpl(true), 20002u);
  EXPECT_EQ(Latch(), 0x80 | 0x20 | 0x01);
  EXPECT_EQ(micro.SetCustomModeShutterImpl(false), 20002u);
  EXPECT_EQ(Latch(), 0x80 | 0x10 | 0x01);
}

}  // namespace
