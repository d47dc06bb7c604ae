// Camera selection and handles, hardware information, the cooler mode, the
// saved head EEPROM, the MCP voltage, the software trigger, trigger modes and
// the IRIG calls end to end through libkelvo.so on simulated USB cameras
// brought up with Initialize. What a call changed is read back through the
// exported calls, the library's semaphore as another holder of it sees it,
// the log of the shut-down, and the simulated camera's port, I2C registers
// and records; the heads' EEPROM images and master files give the cameras
// the states the cases need.
#include <semaphore.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LoadedLibraryFixture.h"
#include "SimulatedI2CWrites.h"
#include "kelvostatus.h"

namespace {

constexpr int kUsbIccd = 9, kUsbGated = 15, kFalcorUltra = 17, kIRIGCamera = 22;
// The head EEPROM layout that keeps the head board's revision text, where
// the text lies, and where the intensified camera's own page lies in its
// EEPROM with the MCP calibration on it.
constexpr int kLayoutWithHeadBoardText = 23, kHeadBoardOffset = 92;
constexpr std::size_t kIccdPage = 7 * 256;
constexpr std::size_t kMinMCPDACOffset = 77, kMaxMCPDACOffset = 78, kMinMCPVoltsOffset = 79;
constexpr unsigned kGatingMonitor = 0x48, kEngine = 0x70;
constexpr int kIRIGModulationRequest = 0xD2;
constexpr kelvou32 kExternalExposureTrigger = 0x20, kExternalChargeShiftingTrigger = 0x80;
constexpr kelvou32 kIRIGFeature = 0x80000000u;

#define SYSTEM_CALLS(X)                                                                                           \
  X(GetCameraHandle) X(SetCurrentCamera) X(GetCurrentCamera) X(GetID) X(GetAvailableCameras) X(IdKelvoDll)        \
  X(GetNumberDevices) X(SelectDevice) X(GetKTCoreHandle) X(GetCameraInformation) X(GetSlotBusDeviceFunction)     \
  X(GetUSBDeviceDetails) X(GetControllerCardModel) X(GetVirtualDMAAddress) X(IsInternalMechanicalShutter)        \
  X(SaveEEPROMToFile) X(GetHeadModel) X(GetDetector) X(GetMCPVoltage) X(IsTriggerModeAvailable)                  \
  X(SetAcquisitionMode) X(SetReadMode) X(SetIRIGModulation) X(GetIRIGData) X(SetMetaData) X(SendSoftwareTrigger)    \
  X(SetTriggerMode) X(StartAcquisition) X(AbortAcquisition)

class SystemCallsEndToEndTest : public LoadedLibraryTest {
 protected:
  void TearDown() override {
    // Every camera brought up is shut down, not only the current one.
    if (kelvo.handle != nullptr)
      for (kelvo32 handle : handles)
        if (SetCurrentCamera(handle) == STATUS_SUCCESS) kelvo.ShutDown();
    LoadedLibraryTest::TearDown();
    std::error_code error;
    if (!config.empty()) std::filesystem::remove_all(config, error);
  }

  void Load() {
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    ASSERT_EQ(KELVO_MISSING_CALLS(SYSTEM_CALLS, kelvo.handle), "");
  }
  // The camera counted index-th brought up with Initialize; it becomes the
  // current camera.
  void Up(int index = 0, const std::string& system = "Operation=4\n") {
    kelvo32 handle = 0;
    ASSERT_EQ(GetCameraHandle(index, &handle), STATUS_SUCCESS);
    ASSERT_EQ(SetCurrentCamera(handle), STATUS_SUCCESS);
    if (config.empty()) config = simcam::ConfigFolder("system_calls", system);
    ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
    handles.push_back(handle);
  }
  void LoadAndUp() {
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_NO_FATAL_FAILURE(Up());
  }
  simcam::TSimulatedUsbCamera& Plug(int product) {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(product);
    EXPECT_TRUE(camera.Ready()) << "the stand-in USB library and the head EEPROM encoder";
    return camera;
  }
  // The intensified camera whose head board carries the revision text given
  // ("D1": a later board with the 12-bit converter, "C1": an earlier one).
  simcam::TSimulatedUsbCamera& PlugIntensified(const char* board) {
    usb.push_back(std::make_unique<simcam::TSimulatedUsbCamera>(kUsbIccd, kLayoutWithHeadBoardText));
    simcam::TSimulatedUsbCamera& camera = *usb.back();
    EXPECT_TRUE(camera.Ready()) << "the stand-in USB library and the head EEPROM encoder";
    char text[5] = {};
    std::snprintf(text, sizeof text, "%s", board);
    EXPECT_TRUE(camera.PatchEncoderPage(0, kHeadBoardOffset, text, sizeof text));
    return camera;
  }
  // The MCP converter's calibration on the intensified camera's page.
  static bool Calibrate(simcam::TSimulatedUsbCamera& camera, uint8_t minDac, uint8_t maxDac, int32_t minVolts) {
    std::vector<uint8_t>& pages = camera.Pages();
    if (pages.size() < kIccdPage + 256) return false;
    pages[kIccdPage + kMinMCPDACOffset] = minDac;
    pages[kIccdPage + kMaxMCPDACOffset] = maxDac;
    std::memcpy(&pages[kIccdPage + kMinMCPVoltsOffset], &minVolts, sizeof minVolts);
    return camera.StorePages();
  }
  // The library's semaphore as another process holding it sees it.
  sem_t* Semaphore() { return sem_open(("/" + semaphoreName).c_str(), 0); }
  int SemaphoreValue() {
    sem_t* semaphore = Semaphore();
    if (semaphore == SEM_FAILED) return -1;
    int value = -1;
    sem_getvalue(semaphore, &value);
    sem_close(semaphore);
    return value;
  }
  kelvo32 Current() {
    kelvo32 current = -1;
    EXPECT_EQ(GetCurrentCamera(&current), STATUS_SUCCESS);
    return current;
  }
  KelvoCapabilities Capabilities() {
    KelvoCapabilities caps{};
    caps.size = sizeof caps;
    EXPECT_EQ(kelvo.GetCapabilities(&caps), STATUS_SUCCESS);
    return caps;
  }

  std::string config;
  std::vector<kelvo32> handles;
  SYSTEM_CALLS(KELVO_CALL_MEMBER)
};

TEST_F(SystemCallsEndToEndTest, HandlesAreMadeOncePerIndexAndSelectTheirCamera) {
  Plug(kFalcorUltra);
  Plug(kFalcorUltra);
  ASSERT_NO_FATAL_FAILURE(Load());
  kelvo32 handle = 0;
  ASSERT_EQ(GetCameraHandle(1, &handle), STATUS_SUCCESS);
  EXPECT_EQ(handle, 101);
  ASSERT_EQ(GetCameraHandle(0, &handle), STATUS_SUCCESS);
  EXPECT_EQ(handle, 200);
  ASSERT_EQ(GetCameraHandle(0, &handle), STATUS_SUCCESS);
  EXPECT_EQ(handle, 200) << "one handle per index";
  EXPECT_EQ(GetCameraHandle(0, nullptr), STATUS_PARAM2_INVALID);

  EXPECT_EQ(SetCurrentCamera(101), STATUS_SUCCESS);
  kelvo32 current = 0;
  ASSERT_EQ(GetCurrentCamera(&current), STATUS_SUCCESS);
  EXPECT_EQ(current, 101);
  EXPECT_EQ(SetCurrentCamera(200), STATUS_SUCCESS);
  EXPECT_EQ(Current(), 200);
  EXPECT_EQ(SetCurrentCamera(999), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Current(), 200) << "an unknown handle leaves the current camera";
  EXPECT_EQ(SemaphoreValue(), 1) << "the selection gave the semaphore back";

  // Slots 2 to 7 hold no handle: 0 selects the first of them, which is not
  // initialised, and it reads 0 as its handle.
  EXPECT_EQ(SetCurrentCamera(0), STATUS_SUCCESS);
  ASSERT_EQ(GetCurrentCamera(&current), STATUS_SUCCESS);
  EXPECT_EQ(current, 0);
  int id = 5;
  EXPECT_EQ(GetID(0, &id), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetCurrentCamera(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(SystemCallsEndToEndTest, CameraPluggedInLaterHasAnIndexOnlyOnceCounted) {
  // A linked library counted every camera the program's cases plug before
  // main; only a library loaded in the case counts this one alone.
  KELVO_LOADED_ONLY("the count at load holds one camera only when the library loads in the case");
  Plug(kFalcorUltra);
  ASSERT_NO_FATAL_FAILURE(Load());
  kelvo32 handle = 0;
  EXPECT_EQ(GetCameraHandle(1, &handle), STATUS_PARAM1_INVALID) << "index equal to the count";
  EXPECT_EQ(GetCameraHandle(-1, &handle), STATUS_PARAM1_INVALID);
  Plug(kFalcorUltra);
  EXPECT_EQ(GetCameraHandle(1, &handle), STATUS_PARAM1_INVALID) << "not counted yet";
  kelvo32 total = 0;
  ASSERT_EQ(GetAvailableCameras(&total), STATUS_SUCCESS);
  EXPECT_EQ(total, 2);
  EXPECT_EQ(GetCameraHandle(1, &handle), STATUS_SUCCESS);
  EXPECT_EQ(handle, 101);
  EXPECT_EQ(GetAvailableCameras(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(SystemCallsEndToEndTest, SelectionGoesOnAfterTheSemaphoreTimedOutAndDoesNotPostIt) {
  Plug(kFalcorUltra);
  ASSERT_NO_FATAL_FAILURE(Load());
  kelvo32 handle = 0;
  ASSERT_EQ(GetCameraHandle(0, &handle), STATUS_SUCCESS);
  ASSERT_EQ(SetCurrentCamera(0), STATUS_SUCCESS) << "a slot without a handle is current";
  ASSERT_EQ(Current(), 0);
  // Another holder keeps the semaphore for the whole call.
  sem_t* semaphore = Semaphore();
  ASSERT_NE(semaphore, SEM_FAILED);
  ASSERT_EQ(sem_trywait(semaphore), 0);
  EXPECT_EQ(SetCurrentCamera(handle), STATUS_SUCCESS) << "after the scaled time-out";
  EXPECT_EQ(Current(), handle);
  // A library that took the other holder's semaphore for its own would post
  // it at its next release: the shut-down of this camera, which is not up,
  // times out on the semaphore too and then releases what it owns.
  EXPECT_EQ(kelvo.ShutDown(), STATUS_NOT_INITIALISED);
  EXPECT_NE(sem_trywait(semaphore), 0) << "the count is as before";
  sem_post(semaphore);
  sem_close(semaphore);
}

TEST_F(SystemCallsEndToEndTest, SingleDeviceCallsOfOlderCallers) {
  Plug(kFalcorUltra);
  ASSERT_NO_FATAL_FAILURE(Load());
  EXPECT_EQ(IdKelvoDll(), 1);
  int devices = 0;
  EXPECT_EQ(GetNumberDevices(&devices), STATUS_SUCCESS);
  EXPECT_EQ(devices, 1);
  EXPECT_EQ(GetNumberDevices(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SelectDevice(0), STATUS_SUCCESS);
  EXPECT_EQ(SelectDevice(1), STATUS_PARAM1_INVALID);
  int handle = 0;
  EXPECT_EQ(GetKTCoreHandle(&handle), STATUS_SUCCESS);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(GetKTCoreHandle(nullptr), STATUS_PARAM1_INVALID);
  ASSERT_NO_FATAL_FAILURE(Up());
  int id = 7;
  EXPECT_EQ(GetID(0, &id), STATUS_SUCCESS);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(GetID(0, nullptr), STATUS_PARAM2_INVALID) << "the pointer before the device";
  EXPECT_EQ(GetID(1, &id), STATUS_PARAM1_INVALID);
}

TEST_F(SystemCallsEndToEndTest, CameraInformationByLinkAndGatingMonitor) {
  simcam::TSimulatedUsbCamera& camera = Plug(kUsbGated);
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  // The camera moves to a full-speed port; the library reads the link
  // afresh once it has counted the cameras again.
  kelvo32 total = 0;
  ASSERT_EQ(camera.Sim().set_max_packet_size(camera.Device(), 64), 0);
  ASSERT_EQ(GetAvailableCameras(&total), STATUS_SUCCESS);
  kelvo32 word = -1;
  EXPECT_EQ(GetCameraInformation(0, &word), STATUS_USB_ERROR);
  EXPECT_EQ(word, 3);
  ASSERT_EQ(camera.Sim().set_max_packet_size(camera.Device(), 512), 0);
  ASSERT_EQ(GetAvailableCameras(&total), STATUS_SUCCESS);

  struct Case {
    std::vector<uint8_t> readings;
    kelvo32 word;
    unsigned int status;
  } const cases[] = {
      {{150, 103, 103}, 7 | 0x38, STATUS_SUCCESS},
      {{161, 103, 103}, 7 | 0x30, STATUS_GATING_STATUS_ERROR},
      {{150, 92, 103}, 7 | 0x28, STATUS_GATING_STATUS_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(camera.Sim().set_i2c_register(camera.Device(), 0, kGatingMonitor, 0x40, c.readings.data(), 3), 0);
    word = -1;
    EXPECT_EQ(GetCameraInformation(0, &word), c.status);
    EXPECT_EQ(word, c.word);
  }
  EXPECT_EQ(GetCameraInformation(0, nullptr), STATUS_PARAM2_INVALID);
}

TEST_F(SystemCallsEndToEndTest, UsbCameraWithoutGatingOnAHighSpeedLink) {
  simcam::TSimulatedUsbCamera& camera = Plug(kFalcorUltra);
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  ASSERT_EQ(camera.Sim().set_max_packet_size(camera.Device(), 512), 0);
  kelvo32 word = -1;
  EXPECT_EQ(GetCameraInformation(0, &word), STATUS_SUCCESS);
  EXPECT_EQ(word, 7);

  kelvou32 where[4] = {1, 2, 3, 4};
  EXPECT_EQ(GetSlotBusDeviceFunction(&where[0], &where[1], &where[2], &where[3]), STATUS_SUCCESS);
  for (kelvou32 value : where) EXPECT_EQ(value, 0xFFFFu);
  EXPECT_EQ(GetSlotBusDeviceFunction(&where[0], &where[1], &where[2], nullptr), STATUS_PARAM4_INVALID);
  unsigned short details[4] = {};
  ASSERT_EQ(GetUSBDeviceDetails(&details[0], &details[1], &details[2], &details[3]), STATUS_SUCCESS);
  EXPECT_EQ(details[1], camera.Sim().get_product(camera.Device()));
  EXPECT_EQ(GetUSBDeviceDetails(&details[0], nullptr, &details[2], &details[3]), STATUS_PARAM2_INVALID);
  char model[13];
  EXPECT_EQ(GetControllerCardModel(model), STATUS_SUCCESS);
  EXPECT_STREQ(model, "USB");
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(GetVirtualDMAAddress(&first, &second), STATUS_DEVICE_REQUEST_FAILED);
}

TEST_F(SystemCallsEndToEndTest, UninitialisedSlotRefusals) {
  ASSERT_NO_FATAL_FAILURE(Load());
  char model[13];
  std::memset(model, 'x', sizeof model);
  EXPECT_EQ(GetControllerCardModel(model), STATUS_NOT_INITIALISED);
  EXPECT_STREQ(model, "None Present");
  EXPECT_EQ(GetControllerCardModel(nullptr), STATUS_PARAM1_INVALID);
  int shutter = 5;
  EXPECT_EQ(IsInternalMechanicalShutter(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(IsInternalMechanicalShutter(&shutter), STATUS_NOT_INITIALISED);
  EXPECT_EQ(shutter, 0);
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(GetVirtualDMAAddress(nullptr, &second), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetVirtualDMAAddress(&first, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(GetVirtualDMAAddress(&first, &second), STATUS_NOT_INITIALISED);
  kelvo32 word = 0;
  EXPECT_EQ(GetCameraInformation(0, &word), STATUS_NOT_INITIALISED);
  EXPECT_EQ(kelvo.SetCoolerMode(1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SaveEEPROMToFile(const_cast<char*>("x.ini")), STATUS_NOT_INITIALISED);
}

// The cooler mode decides at shut-down whether the cooler is left on; a
// refused mode leaves the one set before.
TEST_F(SystemCallsEndToEndTest, CoolerModeIsKeptUntilTheShutDown) {
  Plug(kFalcorUltra);
  ASSERT_NO_FATAL_FAILURE(Load());
  for (int kept : {1, 0}) {
    SCOPED_TRACE(kept);
    const std::size_t logStart = Log().size();
    ASSERT_NO_FATAL_FAILURE(Up(0, "Operation=4\nplogSeverity=5\n"));
    for (int mode : {1 - kept, kept}) EXPECT_EQ(kelvo.SetCoolerMode(mode), STATUS_SUCCESS);
    EXPECT_EQ(kelvo.SetCoolerMode(2), STATUS_PARAM1_INVALID);
    EXPECT_EQ(kelvo.SetCoolerMode(-1), STATUS_PARAM1_INVALID);
    ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
    const std::string log = Log().substr(logStart);
    EXPECT_EQ(log.find("Cooler not switched off!") != std::string::npos, kept == 1) << log;
    EXPECT_EQ(log.find("Switching off cooler...") != std::string::npos, kept == 0) << log;
  }
}

// A head whose EEPROM says it has a shutter of its own.
TEST_F(SystemCallsEndToEndTest, InternalShutterComesFromTheHeadEEPROM) {
  constexpr int kShutterOffset = 98;
  const uint8_t internalShutter = 1;
  ASSERT_TRUE(Plug(kFalcorUltra).PatchEncoderPage(0, kShutterOffset, &internalShutter, 1));
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  int shutter = -1;
  EXPECT_EQ(IsInternalMechanicalShutter(&shutter), STATUS_SUCCESS);
  EXPECT_EQ(shutter, 1);
}

TEST_F(SystemCallsEndToEndTest, SavedHeadEEPROMIsReadBackByAnIniReader) {
  Plug(kFalcorUltra);
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  const std::string path = KelvoTest::UniquePath("head.ini");
  ASSERT_EQ(SaveEEPROMToFile(const_cast<char*>(path.c_str())), STATUS_SUCCESS);
  int status = -1;
  // The copy starts with a byte-order mark; the head's section carries its
  // sensor format.
  const std::string script = "import configparser,sys\n"
                             "c=configparser.ConfigParser(strict=False,interpolation=None)\n"
                             "c.read(sys.argv[1],encoding='utf-8-sig')\n"
                             "head=c['System']['Head']\n"
                             "print(head+'|'+c[head]['Format'])\n";
  const std::string scriptPath = KelvoTest::UniquePath("read_head.py");
  ASSERT_TRUE(KelvoTest::WriteFile(scriptPath, script));
  const std::string out = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + scriptPath + " " + path, &status);
  EXPECT_EQ(status, 0) << out;
  char head[64] = {};
  int x = 0, y = 0;
  ASSERT_EQ(kelvo.GetHeadModel(head), STATUS_SUCCESS);
  ASSERT_EQ(GetDetector(&x, &y), STATUS_SUCCESS);
  EXPECT_EQ(out, std::string(head) + "|" + std::to_string(x) + "," + std::to_string(y) + "\n");
  EXPECT_EQ(SaveEEPROMToFile(const_cast<char*>("")), STATUS_PARAM1_INVALID) << "the read passes, the write fails";
  EXPECT_EQ(SaveEEPROMToFile(nullptr), STATUS_PARAM1_INVALID);
  std::remove(path.c_str());
  std::remove(scriptPath.c_str());
}

// The 12-bit converter's reading, most significant byte first.
void SetTwelveBitReading(simcam::TSimulatedUsbCamera& camera, unsigned raw) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(raw >> 8), static_cast<uint8_t>(raw & 0xFF)};
  ASSERT_EQ(camera.Sim().set_i2c_register(camera.Device(), 0, 0x4D, 0x00, bytes, 2), 0);
}

TEST_F(SystemCallsEndToEndTest, MCPVoltageOfEachCameraThroughItsOwnDivider) {
  simcam::TSimulatedUsbCamera& gated = Plug(kUsbGated);
  simcam::TSimulatedUsbCamera& iccd = PlugIntensified("D1");
  ASSERT_NO_FATAL_FAILURE(Load());
  ASSERT_NO_FATAL_FAILURE(Up(0));
  ASSERT_NO_FATAL_FAILURE(Up(1));
  struct Case {
    int slot;
    simcam::TSimulatedUsbCamera* camera;
    unsigned raw;
    int volts;
  } const cases[] = {
      {0, &gated, 4095, 1297}, {0, &gated, 2048, 648}, {0, &gated, 0, 0},
      {1, &iccd, 4095, 1967},  {1, &iccd, 2048, 984},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.slot) + " " + std::to_string(c.raw));
    ASSERT_EQ(SetCurrentCamera(handles[c.slot]), STATUS_SUCCESS);
    SetTwelveBitReading(*c.camera, c.raw);
    int volts = 0;
    EXPECT_EQ(GetMCPVoltage(&volts), STATUS_SUCCESS);
    EXPECT_EQ(volts, c.volts);
  }
  EXPECT_EQ(GetMCPVoltage(nullptr), STATUS_PARAM1_INVALID);
  int volts = 0;
  gated.Sim().inject_error(gated.Device(), USBSIM_OP_CONTROL, 0xB1, USBSIM_EIO, -1);
  ASSERT_EQ(SetCurrentCamera(handles[0]), STATUS_SUCCESS);
  EXPECT_NE(GetMCPVoltage(&volts), STATUS_SUCCESS);
  EXPECT_EQ(volts, -1) << "a failed read leaves no reading";
  gated.Sim().clear_errors();
}

// The earlier board's 8-bit converter turns its reading into volts through
// the calibration on the head's EEPROM; a calibration without a span has no
// slope.
TEST_F(SystemCallsEndToEndTest, EightBitMCPConverterUsesTheHeadCalibration) {
  simcam::TSimulatedUsbCamera& iccd = PlugIntensified("C1");
  ASSERT_TRUE(Calibrate(iccd, 10, 12, 500));
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  const uint8_t raw = 20;
  ASSERT_EQ(iccd.Sim().set_i2c_register(iccd.Device(), 0, kGatingMonitor, 0x42, &raw, 1), 0);
  int volts = 0;
  EXPECT_EQ(GetMCPVoltage(&volts), STATUS_SUCCESS);
  EXPECT_EQ(volts, 520) << "slope 2, base 480";
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  ASSERT_TRUE(Calibrate(iccd, 10, 10, 500));
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_EQ(iccd.Sim().set_i2c_register(iccd.Device(), 0, kGatingMonitor, 0x42, &raw, 1), 0);
  volts = 0;
  EXPECT_EQ(GetMCPVoltage(&volts), STATUS_GENERAL_ERROR) << "no slope";
  EXPECT_EQ(volts, -1);
}

TEST_F(SystemCallsEndToEndTest, MCPVoltageOfACameraWithoutAnIntensifier) {
  Plug(kFalcorUltra);
  ASSERT_NO_FATAL_FAILURE(Load());
  int volts = 0;
  EXPECT_EQ(GetMCPVoltage(&volts), STATUS_NOT_INITIALISED);
  EXPECT_EQ(volts, -1);
  ASSERT_NO_FATAL_FAILURE(Up());
  volts = 0;
  EXPECT_EQ(GetMCPVoltage(&volts), STATUS_UNSUPPORTED);
  EXPECT_EQ(volts, -1);
  EXPECT_EQ(GetMCPVoltage(nullptr), STATUS_UNSUPPORTED) << "the camera type before the pointer";
}

// The camera takes software triggers once its master file holds the
// soft-trigger section and its engine passes the register test; a trigger is sent only in a continuous
// acquisition with software triggers that has started, and only when the
// engine says it is ready for one.
TEST_F(SystemCallsEndToEndTest, SoftwareTriggerOnlyWhenTheCameraIsArmed) {
  simcam::TSimulatedUsbCamera& camera = Plug(kFalcorUltra);
  ASSERT_NO_FATAL_FAILURE(Load());
  EXPECT_EQ(SendSoftwareTrigger(), STATUS_NOT_INITIALISED);
  ASSERT_NO_FATAL_FAILURE(Up());
  EXPECT_EQ(SendSoftwareTrigger(), STATUS_UNAVAILABLE) << "no hardware continuous mode";
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  std::string master = "FileVersion = 3\nStructureVersion = 2\nVersion = 5\nCCD = TEST\n";
  for (const char* section : {"SINSIN", "SEHSRN"})
    master += std::string("<") + section + "> program>\n<LB1>\n<A>\nP1 1 00000000 0 0 0\n<\\A>\n<\\LB1>\n<\\" +
              section + ">\n";
  ASSERT_TRUE(KelvoTest::WriteFile(config + "/master.txt", master));
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_EQ(SetAcquisitionMode(1), STATUS_SUCCESS);
  EXPECT_EQ(SendSoftwareTrigger(), STATUS_INVALID_MODE) << "single scan";
  ASSERT_EQ(SetAcquisitionMode(5), STATUS_SUCCESS);
  ASSERT_EQ(SetTriggerMode(10), STATUS_SUCCESS) << Log();
  ASSERT_EQ(SetReadMode(4), STATUS_SUCCESS);
  EXPECT_EQ(SendSoftwareTrigger(), STATUS_IDLE) << "before the start";
  ASSERT_EQ(StartAcquisition(), STATUS_SUCCESS) << Log();
  const TI2CWrite trigger{kEngine, {0x7F, 1}};
  struct Case {
    uint8_t flags;
    unsigned int status;
    std::size_t triggers;
  } const cases[] = {{0x06, STATUS_SUCCESS, 1}, {0x02, STATUS_CAMERA_NOT_RESPONDING, 0},
                     {0x04, STATUS_CAMERA_NOT_RESPONDING, 0}, {0x00, STATUS_CAMERA_NOT_RESPONDING, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    ASSERT_EQ(camera.Sim().set_i2c_register(camera.Device(), 0, kEngine, 0xC8, &c.flags, 1), 0);
    const std::size_t before = I2CWrites(camera.Records()).size();
    EXPECT_EQ(SendSoftwareTrigger(), c.status);
    const std::vector<TI2CWrite> all = I2CWrites(camera.Records());
    const std::vector<TI2CWrite> writes(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())),
                                        all.end());
    EXPECT_EQ(static_cast<std::size_t>(std::count(writes.begin(), writes.end(), trigger)), c.triggers);
    EXPECT_EQ(writes.size(), c.triggers) << "nothing else is written";
  }
  EXPECT_EQ(AbortAcquisition(), STATUS_SUCCESS);
}

TEST_F(SystemCallsEndToEndTest, TriggerModesByCameraAndSettings) {
  Plug(kFalcorUltra);
  ASSERT_NO_FATAL_FAILURE(Load());
  EXPECT_EQ(IsTriggerModeAvailable(0), STATUS_NOT_INITIALISED);
  ASSERT_NO_FATAL_FAILURE(Up());
  const KelvoCapabilities caps = Capabilities();
  ASSERT_EQ(caps.triggerModes & kExternalExposureTrigger, 0u) << "a head without the exposure trigger";
  ASSERT_EQ(caps.triggerModes & kExternalChargeShiftingTrigger, 0u);
  struct Case {
    int mode;
    int acquisitionMode, readMode;
    unsigned int status;
  } const cases[] = {
      {0, 1, 4, STATUS_SUCCESS},       {1, 1, 4, STATUS_SUCCESS},       {2, 1, 4, STATUS_INVALID_MODE},
      {3, 1, 4, STATUS_INVALID_MODE},  {4, 1, 4, STATUS_INVALID_MODE},  {5, 1, 4, STATUS_INVALID_MODE},
      {6, 1, 4, STATUS_INVALID_MODE},  {6, 5, 4, STATUS_SUCCESS},       {7, 1, 4, STATUS_INVALID_MODE},
      {7, 1, 0, STATUS_INVALID_MODE},  {11, 1, 4, STATUS_INVALID_MODE}, {8, 1, 4, STATUS_INVALID_MODE},
      {10, 1, 4, STATUS_INVALID_MODE}, {13, 1, 4, STATUS_INVALID_MODE}, {-1, 1, 4, STATUS_INVALID_MODE},
      {9, 1, 0, STATUS_INVALID_MODE},  {12, 1, 4, STATUS_INVALID_MODE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.acquisitionMode) + " " + std::to_string(c.readMode));
    ASSERT_EQ(SetAcquisitionMode(c.acquisitionMode), STATUS_SUCCESS);
    ASSERT_EQ(SetReadMode(c.readMode), STATUS_SUCCESS);
    EXPECT_EQ(IsTriggerModeAvailable(c.mode), c.status);
  }
}

TEST_F(SystemCallsEndToEndTest, IRIGModulationAndRecords) {
  simcam::TSimulatedUsbCamera& camera = Plug(kIRIGCamera);
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  ASSERT_NE(Capabilities().features & kIRIGFeature, 0u);
  EXPECT_EQ(SetIRIGModulation(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetIRIGModulation(-1), STATUS_PARAM1_INVALID);
  camera.Sim().clear_records();
  EXPECT_EQ(SetIRIGModulation(1), STATUS_SUCCESS);
  std::vector<usbsim_record> sent;
  for (const usbsim_record& r : camera.Records(USBSIM_OP_CONTROL))
    if (r.request == kIRIGModulationRequest) sent.push_back(r);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].request_type & 0x80, 0) << "host to device";
  EXPECT_EQ(sent[0].length, 1);
  EXPECT_EQ(sent[0].data[0], 1);

  // The bring-up switches per-frame metadata on; with it off no frame has
  // a record, with it on and no acquisition the frame is out of range.
  // Either way the caller gets a record of zeros.
  const struct {
    int metadata;
    unsigned int status;
  } cases[] = {{0, STATUS_UNAVAILABLE}, {1, STATUS_METADATA_ERROR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metadata);
    ASSERT_EQ(SetMetaData(c.metadata), STATUS_SUCCESS);
    unsigned char record[17];
    std::memset(record, 0xAA, sizeof record);
    EXPECT_EQ(GetIRIGData(record, 1000000), c.status);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(record[i], 0) << i;
    EXPECT_EQ(record[16], 0xAA) << "16 bytes";
  }
  EXPECT_EQ(GetIRIGData(nullptr, 0), STATUS_PARAM1_INVALID);
}

TEST_F(SystemCallsEndToEndTest, IRIGCallsOfACameraWithoutIRIG) {
  Plug(kFalcorUltra);
  ASSERT_NO_FATAL_FAILURE(Load());
  unsigned char record[16];
  EXPECT_EQ(GetIRIGData(record, 0), STATUS_NOT_INITIALISED);
  ASSERT_NO_FATAL_FAILURE(Up());
  EXPECT_EQ(SetIRIGModulation(2), STATUS_UNSUPPORTED) << "the camera before the value";
  EXPECT_EQ(SetIRIGModulation(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetIRIGData(record, 0), STATUS_UNSUPPORTED);
}

}  // namespace
