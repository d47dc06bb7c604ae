// Camera selection and handles, hardware information, the MCP voltage, the
// software trigger, trigger modes and IRIG data, and the internal query,
// head voltage and diagnosis routines, end to end on slots brought up over
// the simulated cameras.
#include <semaphore.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "CCDVoltageAdjust.h"
#include "CameraCapabilities.h"
#include "ConfigDirectory.h"
#include "DiagnosticRoutines.h"
#include "HeadVoltageRoutines.h"
#include "InternalQueries.h"
#include "KelvoDebugOutput.h"
#include "KelvoTestFiles.h"
#include "LibraryNamesFixture.h"
#include "Micro.h"
#include "SystemRoutines.h"
#include "TemperatureQueries.h"

namespace {

constexpr int kUsbIccd = 9;
constexpr int kUsbGated = 15;
constexpr int kIRIGCamera = 22;
constexpr unsigned kGatingMonitor = 0x48;
constexpr unsigned kEngine = 0x70;

using SystemCallsTest = LibraryNamesTest;


TEST_F(SystemCallsTest, HandlesAreMadeOncePerIndexAndSelectTheirCamera) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(InitialiseLibrary(), 0u);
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
  EXPECT_EQ(PCICardNum, 1);
  EXPECT_EQ(SetCurrentCamera(200), STATUS_SUCCESS);
  EXPECT_EQ(PCICardNum, 0);
  EXPECT_EQ(SetCurrentCamera(999), STATUS_PARAM1_INVALID);
  EXPECT_EQ(PCICardNum, 0) << "an unknown handle leaves the current camera";
  EXPECT_FALSE(b_owningSemaphore);

  // Slots 2 to 7 hold no handle: 0 selects the first of them, which is not
  // initialised, and it reads 0 as its handle.
  EXPECT_EQ(SetCurrentCamera(0), STATUS_SUCCESS);
  EXPECT_EQ(PCICardNum, 2);
  ASSERT_EQ(GetCurrentCamera(&current), STATUS_SUCCESS);
  EXPECT_EQ(current, 0);
  int id = 5;
  EXPECT_EQ(GetID(0, &id), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetCurrentCamera(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(SystemCallsTest, CameraPluggedInLaterHasAnIndexOnlyOnceCounted) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(InitialiseLibrary(), 0u);
  kelvo32 handle = 0;
  EXPECT_EQ(GetCameraHandle(1, &handle), STATUS_PARAM1_INVALID) << "index equal to the count";
  EXPECT_EQ(GetCameraHandle(-1, &handle), STATUS_PARAM1_INVALID);
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  EXPECT_EQ(GetCameraHandle(1, &handle), STATUS_PARAM1_INVALID) << "not counted yet";
  kelvo32 total = 0;
  ASSERT_EQ(GetAvailableCameras(&total), STATUS_SUCCESS);
  EXPECT_EQ(total, 2);
  EXPECT_EQ(GetCameraHandle(1, &handle), STATUS_SUCCESS);
  EXPECT_EQ(handle, 101);
  EXPECT_EQ(GetAvailableCameras(nullptr), STATUS_PARAM1_INVALID);
  int present = 0;
  EXPECT_EQ(USBCameraPresent(&present), STATUS_SUCCESS);
  EXPECT_EQ(present, 1);
}

TEST_F(SystemCallsTest, SelectionGoesOnAfterTheSemaphoreTimedOutAndDoesNotPostIt) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(InitialiseLibrary(), 0u);
  kelvo32 handle = 0;
  ASSERT_EQ(GetCameraHandle(0, &handle), STATUS_SUCCESS);
  // Another holder keeps the semaphore for the whole call.
  sem_t* semaphore = sem_open(("/" + semaphoreName).c_str(), 0);
  ASSERT_NE(semaphore, SEM_FAILED);
  ASSERT_EQ(sem_trywait(semaphore), 0);
  PCICardNum = 3;
  EXPECT_EQ(SetCurrentCamera(handle), STATUS_SUCCESS) << "after the scaled time-out";
  EXPECT_EQ(PCICardNum, 0);
  EXPECT_FALSE(b_owningSemaphore);
  EXPECT_NE(sem_trywait(semaphore), 0) << "the count is as before";
  sem_post(semaphore);
  sem_close(semaphore);
}

TEST_F(SystemCallsTest, SingleDeviceCallsOfOlderCallers) {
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
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  int id = 7;
  EXPECT_EQ(GetID(0, &id), STATUS_SUCCESS);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(GetID(0, nullptr), STATUS_PARAM2_INVALID) << "the pointer before the device";
  EXPECT_EQ(GetID(1, &id), STATUS_PARAM1_INVALID);
}


TEST_F(SystemCallsTest, CameraInformationByLinkAndGatingMonitor) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kUsbGated);
  ASSERT_TRUE(camera.Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  // The camera moves to a full-speed port; the library reads the link
  // afresh once it has counted the cameras again.
  kelvo32 total = 0;
  ASSERT_EQ(camera.Sim().set_max_packet_size(camera.Device(), 64), 0);
  ASSERT_EQ(GetAvailableCameras(&total), STATUS_SUCCESS);
  kelvo32 word = -1;
  EXPECT_EQ(GetCameraInformation(0, &word), STATUS_USB_ERROR);
  EXPECT_EQ(word, 3);
  EXPECT_EQ(GetUSBCameraOperationInfo(), STATUS_USB_ERROR);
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

TEST_F(SystemCallsTest, UsbCameraWithoutGatingOnAHighSpeedLink) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
  ASSERT_TRUE(camera.Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  ASSERT_EQ(camera.Sim().set_max_packet_size(camera.Device(), 512), 0);
  kelvo32 word = -1;
  EXPECT_EQ(GetCameraInformation(0, &word), STATUS_SUCCESS);
  EXPECT_EQ(word, 7);
  EXPECT_EQ(GetUSBCameraOperationInfo(), STATUS_SUCCESS);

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

TEST_F(SystemCallsTest, PciCardLocationDmaInterruptAndModel) {
  pcisim::SimCard& card = PlugClassicPciCard();
  (void)card;
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  kelvo32 word = -1;
  EXPECT_EQ(GetCameraInformation(0, &word), STATUS_SUCCESS);
  EXPECT_EQ(word, 0);
  unsigned short details[4] = {};
  EXPECT_EQ(GetUSBDeviceDetails(&details[0], &details[1], &details[2], &details[3]), STATUS_UNSUPPORTED);
  char model[13];
  EXPECT_EQ(GetControllerCardModel(model), STATUS_SUCCESS);
  EXPECT_STREQ(model, "CC-010");
  kelvou32 a = 0, b = 0;
  EXPECT_EQ(GetPhysicalDMAAddress(&a, &b), STATUS_SUCCESS);
  EXPECT_EQ(GetPhysicalDMAAddress(&a, nullptr), STATUS_PARAM2_INVALID);
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(GetVirtualDMAAddress(&first, &second), STATUS_SUCCESS);
  int irq = -1;
  EXPECT_EQ(GetIRQ(&irq), STATUS_SUCCESS);
  EXPECT_EQ(GetIRQ(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetUSBCameraOperationInfo(), STATUS_DEVICE_NOT_OPEN);
}

TEST_F(SystemCallsTest, UninitialisedSlotRefusals) {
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
  EXPECT_EQ(SetCoolerMode(1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SaveEEPROMToFile(const_cast<char*>("x.ini")), STATUS_NOT_INITIALISED);
}

TEST_F(SystemCallsTest, CoolerModeAndVirtualChipAreRecorded) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  for (int mode : {1, 0}) {
    EXPECT_EQ(SetCoolerMode(mode), STATUS_SUCCESS);
    EXPECT_EQ(SlotController(0)->GetCoolerMode(), mode);
  }
  EXPECT_EQ(SetCoolerMode(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetCoolerMode(-1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SlotController(0)->GetCoolerMode(), 0);
  EXPECT_EQ(SetVirtualChip(12345), STATUS_SUCCESS);
  EXPECT_EQ(Acquisition[0]->VirtualChip, 12345);
  int shutter = -1;
  Acquisition[0]->mInternalShutter = 1;
  EXPECT_EQ(IsInternalMechanicalShutter(&shutter), STATUS_SUCCESS);
  EXPECT_EQ(shutter, 1);
}

TEST_F(SystemCallsTest, SavedHeadEEPROMIsReadBackByAnIniReader) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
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
  const AcqData& acq = *Acquisition[0];
  EXPECT_EQ(out, std::string(acq.szHead) + "|" + std::to_string(acq.no_horizontal_pixels) + "," +
                     std::to_string(acq.no_vertical_pixels) + "\n");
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

TEST_F(SystemCallsTest, MCPVoltageOfEachCameraThroughItsOwnDivider) {
  simcam::TSimulatedUsbCamera& gated = PlugUsb(kUsbGated);
  simcam::TSimulatedUsbCamera& iccd = PlugUsb(kUsbIccd);
  ASSERT_TRUE(gated.Ready() && iccd.Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  ASSERT_EQ(BringUp(1), STATUS_SUCCESS);
  SlotController(1)->SetHeadTexts("", "D1");  // a later revision: the 12-bit converter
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
    PCICardNum = c.slot;
    SetTwelveBitReading(*c.camera, c.raw);
    int volts = 0;
    EXPECT_EQ(GetMCPVoltage(&volts), STATUS_SUCCESS);
    EXPECT_EQ(volts, c.volts);
  }
  EXPECT_EQ(GetMCPVoltage(nullptr), STATUS_PARAM1_INVALID);
  int volts = 0;
  EXPECT_EQ(MCPDACToVoltage(5, nullptr), STATUS_PARAM2_INVALID);

  // The later revision reads temperature and MCP value in one request; the
  // gated camera has no such request.
  const uint8_t combined[3] = {100, 0x0F, 0xFF};
  ASSERT_EQ(iccd.Sim().set_vendor_answer(iccd.Device(), 0xBD, combined, 3), 0);
  PCICardNum = 1;
  float degrees = 0;
  EXPECT_EQ(ITTCombinedRead1(&degrees, &volts), STATUS_SUCCESS);
  EXPECT_EQ(volts, 1967);
  EXPECT_FLOAT_EQ(degrees, SlotController(1)->TempDACToDegrees(100));
  PCICardNum = 0;
  EXPECT_EQ(ITTCombinedRead1(&degrees, &volts), STATUS_UNSUPPORTED);
  EXPECT_FLOAT_EQ(degrees, -999.0f);
  EXPECT_EQ(volts, -1);
  EXPECT_EQ(ITTCombinedRead1(nullptr, &volts), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ITTCombinedRead1(&degrees, nullptr), STATUS_PARAM2_INVALID);
  gated.Sim().inject_error(gated.Device(), USBSIM_OP_CONTROL, 0xB1, USBSIM_EIO, -1);
  PCICardNum = 0;
  EXPECT_NE(GetMCPVoltage(&volts), STATUS_SUCCESS);
  EXPECT_EQ(volts, -1) << "a failed read leaves no reading";
  gated.Sim().clear_errors();
}

TEST_F(SystemCallsTest, EightBitMCPConverterUsesTheHeadCalibration) {
  simcam::TSimulatedUsbCamera& iccd = PlugUsb(kUsbIccd);
  ASSERT_TRUE(iccd.Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  SlotController(0)->SetHeadTexts("", "C1");
  ASSERT_EQ(SlotController(0)->GetMCPVoltageDACSize(), 8);
  AcqData& acq = *Acquisition[0];
  acq.mMinMCPDAC = 10, acq.mMaxMCPDAC = 12, acq.mMinMCPPot = 500;
  const uint8_t raw = 20;
  ASSERT_EQ(iccd.Sim().set_i2c_register(iccd.Device(), 0, kGatingMonitor, 0x42, &raw, 1), 0);
  int volts = 0;
  EXPECT_EQ(GetMCPVoltage(&volts), STATUS_SUCCESS);
  EXPECT_EQ(volts, 520) << "slope 2, base 480";
  EXPECT_EQ(MCPDACToVoltage(0xFFFFFFFFu, &volts), STATUS_SUCCESS);
  EXPECT_EQ(volts, INT32_MAX) << "beyond an int the volts saturate";
  acq.mMaxMCPDAC = 10;
  volts = 0;
  EXPECT_EQ(GetMCPVoltage(&volts), STATUS_GENERAL_ERROR) << "no slope";
  EXPECT_EQ(volts, -1);
}

TEST_F(SystemCallsTest, MCPVoltageOfACameraWithoutAnIntensifier) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  int volts = 0;
  EXPECT_EQ(GetMCPVoltage(&volts), STATUS_NOT_INITIALISED);
  EXPECT_EQ(volts, -1);
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  volts = 0;
  EXPECT_EQ(GetMCPVoltage(&volts), STATUS_UNSUPPORTED);
  EXPECT_EQ(volts, -1);
  EXPECT_EQ(GetMCPVoltage(nullptr), STATUS_UNSUPPORTED) << "the camera type before the pointer";
}


TEST_F(SystemCallsTest, SoftwareTriggerOnlyWhenTheCameraIsArmed) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
  ASSERT_TRUE(camera.Ready());
  EXPECT_EQ(SendSoftwareTrigger(), STATUS_NOT_INITIALISED);
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  EXPECT_EQ(SendSoftwareTrigger(), STATUS_UNAVAILABLE) << "no hardware continuous mode";
  AcqData& acq = *Acquisition[0];
  acq.SetHardwareContinuousMode(1);
  EXPECT_EQ(SendSoftwareTrigger(), STATUS_INVALID_MODE) << "single scan";
  acq.mode = 5, acq.trigger_source = 10, acq.readout_mode = 4;
  EXPECT_EQ(SendSoftwareTrigger(), STATUS_IDLE) << "before the start";
  mMicroStatus[0] = kSlotAcquiring;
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
    const std::vector<TI2CWrite> writes = WritesSince(camera, before);
    EXPECT_EQ(static_cast<std::size_t>(std::count(writes.begin(), writes.end(), trigger)), c.triggers);
    EXPECT_EQ(writes.size(), c.triggers) << "nothing else is written";
  }
  mMicroStatus[0] = kSlotIdle;
}

TEST_F(SystemCallsTest, TriggerModesByCameraAndSettings) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  EXPECT_EQ(IsTriggerModeAvailable(0), STATUS_NOT_INITIALISED);
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  ASSERT_FALSE(gblpCameraCaps[0]->IsExternalExposureTriggerAvailable()) << "a head without the exposure trigger";
  ASSERT_FALSE(gblpCameraCaps[0]->IsExternalChargeShiftingTriggerAvailable());
  AcqData& acq = *Acquisition[0];
  struct Case {
    int mode;
    uint8_t acquisitionMode, readMode;
    unsigned int status;
  } const cases[] = {
      {0, 1, 4, STATUS_SUCCESS},       {1, 1, 4, STATUS_SUCCESS},       {2, 1, 4, STATUS_INVALID_MODE},
      {3, 1, 4, STATUS_INVALID_MODE},  {4, 1, 4, STATUS_INVALID_MODE},  {5, 1, 4, STATUS_INVALID_MODE},
      {6, 1, 4, STATUS_INVALID_MODE},  {6, 5, 4, STATUS_SUCCESS},       {7, 1, 4, STATUS_INVALID_MODE},
      {7, 1, 0, STATUS_INVALID_MODE},  {11, 1, 4, STATUS_INVALID_MODE},      {8, 1, 4, STATUS_INVALID_MODE},
      {10, 1, 4, STATUS_INVALID_MODE}, {13, 1, 4, STATUS_INVALID_MODE}, {-1, 1, 4, STATUS_INVALID_MODE},
      {9, 1, 0, STATUS_INVALID_MODE},  {12, 1, 4, STATUS_INVALID_MODE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.acquisitionMode) + " " + std::to_string(c.readMode));
    acq.mode = c.acquisitionMode;
    acq.readout_mode = c.readMode;
    EXPECT_EQ(IsTriggerModeAvailable(c.mode), c.status);
  }
}

TEST_F(SystemCallsTest, IRIGModulationAndRecords) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kIRIGCamera);
  ASSERT_TRUE(camera.Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  ASSERT_TRUE(gblpCameraCaps[0]->FeaturesIRIGSupport());
  EXPECT_EQ(SetIRIGModulation(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetIRIGModulation(-1), STATUS_PARAM1_INVALID);
  camera.Sim().clear_records();
  EXPECT_EQ(SetIRIGModulation(1), STATUS_SUCCESS);
  std::vector<usbsim_record> sent;
  for (const usbsim_record& r : camera.Records(USBSIM_OP_CONTROL))
    if (r.request == 0xD2) sent.push_back(r);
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

TEST_F(SystemCallsTest, IRIGCallsOfACameraWithoutIRIG) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  unsigned char record[16];
  EXPECT_EQ(GetIRIGData(record, 0), STATUS_NOT_INITIALISED);
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  EXPECT_EQ(SetIRIGModulation(2), STATUS_UNSUPPORTED) << "the camera before the value";
  EXPECT_EQ(SetIRIGModulation(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetIRIGData(record, 0), STATUS_UNSUPPORTED);
}


TEST_F(SystemCallsTest, LogSeverityDecidesWhetherTheFrameLinesAreWritten) {
  ASSERT_EQ(InitialiseLibrary(), 0u);
  const KelvoLog::Severity before = KelvoLog::GetMaxSeverity();
  for (int refused : {7, -1}) {
    EXPECT_EQ(ktsys_SetLogSeverity(refused), STATUS_PARAM1_INVALID) << refused;
    EXPECT_EQ(KelvoLog::GetMaxSeverity(), before);
  }
  int devices = 0;
  auto lines = [&] {
    const std::string log = KelvoTest::ReadFile(logPath);
    std::size_t n = 0;
    for (std::size_t at = log.find("Params: numDevs["); at != std::string::npos; at = log.find("Params: numDevs[", at + 1))
      ++n;
    return n;
  };
  ASSERT_EQ(ktsys_SetLogSeverity(5), STATUS_SUCCESS);
  GetNumberDevices(&devices);
  KelvoLog::Flush();
  EXPECT_EQ(lines(), 1u);
  EXPECT_NE(KelvoTest::ReadFile(logPath).find("Result: ui ret[ 20002 ]  numDevs[ 1 ]"), std::string::npos);
  ASSERT_EQ(ktsys_SetLogSeverity(0), STATUS_SUCCESS);
  GetNumberDevices(&devices);
  KelvoLog::Flush();
  EXPECT_EQ(lines(), 1u) << "the log is off";
}

TEST_F(SystemCallsTest, ProductQueriesAndFeatureStubs) {
  bool answer = true;
  EXPECT_EQ(ktsys_Is16BitCDS(&answer), STATUS_NOT_INITIALISED);
  EXPECT_FALSE(answer);
  unsigned short version = 77;
  EXPECT_EQ(ktsys_GetTemperatureCircuitMaxSupportedVersion(&version), STATUS_NOT_INITIALISED);
  EXPECT_EQ(version, 77) << "nothing written";
  struct Case {
    int product;
    bool sixteenBitCDS, timing, clockConfiguration;
  } const cases[] = {{kFalcorUltra, true, true, false}, {kIRIGCamera, true, false, true}, {kUsbGated, false, false, false}};
  int slot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    ASSERT_TRUE(PlugUsb(c.product).Ready());
    ASSERT_EQ(BringUp(slot), STATUS_SUCCESS);
    bool cds = false, timing = false, clock = false, fx3 = false;
    EXPECT_EQ(ktsys_Is16BitCDS(&cds), STATUS_SUCCESS);
    EXPECT_EQ(ktsys_IsTimingSupported(&timing), STATUS_SUCCESS);
    EXPECT_EQ(ktsys_IsClockConfigurationSupported(&clock), STATUS_SUCCESS);
    EXPECT_EQ(ktsys_IsUSBanFX3Device(&fx3), STATUS_SUCCESS);
    EXPECT_EQ(cds, c.sixteenBitCDS);
    EXPECT_EQ(timing, c.timing);
    EXPECT_EQ(clock, c.clockConfiguration);
    EXPECT_EQ(fx3, SlotController(slot)->IsUSBanFX3Device());
    ++slot;
  }
  Acquisition[PCICardNum]->mTemperatureCircuitMaxVersion = 3;
  EXPECT_EQ(ktsys_GetTemperatureCircuitMaxSupportedVersion(&version), STATUS_SUCCESS);
  EXPECT_EQ(version, 3);
  EXPECT_EQ(ktsys_Is16BitCDS(nullptr), STATUS_PARAM1_INVALID);

  bool flag = false;
  int enumerated = 0;
  double real = 0;
  long long integer = 0;
  const unsigned int stubs[] = {
      ktsys_GetBool("x", &flag),          ktsys_GetEnumerated("x", &enumerated), ktsys_GetFloat("x", &real),
      ktsys_GetInt("x", &integer),        ktsys_BooleanFeatureEnable("x", 1),    ktsys_SetEnumerated("x", 1),
      ktsys_SetFloat("x", 1.0),           ktsys_SetInt("x", 1),                  ktsys_GetBool(nullptr, nullptr),
  };
  for (unsigned int stub : stubs) EXPECT_EQ(stub, STATUS_UNSUPPORTED);
}


TEST_F(SystemCallsTest, TemperatureToleranceFollowsTheDetectorIniAtEachCall) {
  float tolerance = 0;
  int vacuum = 0;
  EXPECT_EQ(ktsys_GetTemperatureTolerance(&tolerance), STATUS_NOT_INITIALISED);
  EXPECT_FLOAT_EQ(tolerance, 2.5f);
  EXPECT_EQ(ktsys_IsVacuumCooling(&vacuum), STATUS_NOT_INITIALISED);
  EXPECT_EQ(vacuum, 1);
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  const struct {
    const char* system;
    float tolerance;
  } cases[] = {{"Debug=16\n", 0.0001f}, {"Debug=17\n", 0.0001f}, {"Debug=1\n", 2.5f}, {"", 2.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    ASSERT_TRUE(KelvoTest::WriteFile(DetectorINI, std::string("[System]\nOperation=4\n") + c.system));
    EXPECT_EQ(ktsys_GetTemperatureTolerance(&tolerance), STATUS_SUCCESS);
    EXPECT_FLOAT_EQ(tolerance, c.tolerance);
  }
  EXPECT_EQ(ktsys_IsVacuumCooling(&vacuum), STATUS_SUCCESS);
  EXPECT_EQ(vacuum, 1);
  EXPECT_EQ(ktsys_GetTemperatureTolerance(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(SystemCallsTest, HeadRoutinesRefusals) {
  int number = 9, flag = 9;
  EXPECT_EQ(ktsys_GetNumberVerniers('a', 42, &number, &flag), STATUS_NOT_INITIALISED);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(ktsys_OutAuxPort(1, 1), STATUS_NOT_INITIALISED);
  unsigned int size = 5;
  unsigned long long address = 5;
  EXPECT_EQ(ktsys_GetRawMetaDataInfo(&size, &address, 0), STATUS_NOT_INITIALISED);
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0, "Operation=4\nDebug=1\n"), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_GetTotalNumberVerniers(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 63);
  EXPECT_EQ(ktsys_GetTotalNumberVerniers(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetNumberVerniers('a', 42, nullptr, &flag), STATUS_PARAM3_INVALID);
  EXPECT_EQ(ktsys_GetNumberVerniers('a', 42, &number, nullptr), STATUS_PARAM4_INVALID);
  EXPECT_EQ(ktsys_OutAuxPort(1, 1), STATUS_SUCCESS);
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(ktsys_OutAuxPort(1, 1), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;

  // The vertical clock switch, with the detector INI's debug value read
  // afresh.
  EXPECT_EQ(ktsys_DisableI2CWritingToVertClockVoltAmp(1), STATUS_SUCCESS);
  EXPECT_TRUE(Acquisition[0]->mbNoVertClockVoltI2C);
  EXPECT_EQ(ktsys_DisableI2CWritingToVertClockVoltAmp(1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_DisableI2CWritingToVertClockVoltAmp(0), STATUS_SUCCESS);
  ASSERT_TRUE(KelvoTest::WriteFile(DetectorINI, "[System]\nOperation=4\nDebug=0\n"));
  EXPECT_EQ(ktsys_DisableI2CWritingToVertClockVoltAmp(1), STATUS_GENERAL_ERROR);
  EXPECT_FALSE(Acquisition[0]->mbNoVertClockVoltI2C);
}

TEST_F(SystemCallsTest, ClockVoltagesOfTheHeadAdjuster) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  AcqData& acq = *Acquisition[0];
  TCCDVoltageAdjust* own = nullptr;
  unsigned char value = 0;
  if (acq.mCCDVoltageAdjust == nullptr) {
    EXPECT_EQ(ktsys_GetVoltage(0, &value), STATUS_UNAVAILABLE);
    EXPECT_EQ(ktsys_SetVoltage(0, 1), STATUS_UNAVAILABLE);
    own = acq.mCCDVoltageAdjust = TCCDVoltageAdjust::CreateCCDVoltageInstance(kFalcorUltra);
  }
  ASSERT_NE(acq.mCCDVoltageAdjust, nullptr);
  EXPECT_EQ(ktsys_SetVoltage(1, 0x1A5), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_GetVoltage(1, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 0xA5) << "narrowed to a byte";
  EXPECT_EQ(ktsys_SetVoltageAdjustStatus(0x101), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_GetVoltageAdjustStatus(&value), STATUS_SUCCESS);
  EXPECT_EQ(value, 1);
  char key[32];
  EXPECT_EQ(ktsys_GetVoltageEEPROMString(0, key, sizeof key), STATUS_SUCCESS);
  EXPECT_GT(std::strlen(key), 0u);
  EXPECT_EQ(ktsys_GetStatusVoltageEEPROMString(key, sizeof key), STATUS_SUCCESS);
  EXPECT_GT(std::strlen(key), 0u);
  EXPECT_EQ(ktsys_GetVoltage(0, nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetVoltageEEPROMString(0, nullptr, 4), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetVoltageAdjustStatus(nullptr), STATUS_PARAM1_INVALID);
  if (own != nullptr) {
    delete own;
    acq.mCCDVoltageAdjust = nullptr;
  }
}

TEST_F(SystemCallsTest, PciCardHasNoPerFrameMetadata) {
  PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  unsigned int size = 5;
  unsigned long long address = 5;
  EXPECT_EQ(ktsys_GetRawMetaDataInfo(&size, &address, 0), STATUS_UNAVAILABLE);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(address, 5u);
}


TEST_F(SystemCallsTest, DebugOutputRoutinesAreUnavailableAndSwitchEveryLevelOn) {
  bool enabled = false;
  int location = 0;
  const std::vector<std::function<unsigned int()>> routines = {
      [] { return ktsys_FunctionTimeDebugOutputTable(nullptr); },
      [] { return ktsys_FunctionTimeDebugClearList(); },
      [] { return ktsys_StartFunctionTimeDebugging(); },
      [] { return ktsys_StopFunctionTimeDebugging(); },
      [] { return ktsys_SetDebugFunctionLevelEnabled(1, false); },
      [] { return ktsys_SetDebugLevelEnabled(1, false); },
      [&] { return ktsys_GetDebugFunctionLevelEnabled(1, &enabled); },
      [&] { return ktsys_GetDebugLevelEnabled(1, &enabled); },
      [] { return ktsys_SetDebugOutputLocation(2); },
      [&] { return ktsys_GetDebugOutputLocation(&location); },
      [] { return ktsys_SetDebugOutputCallback(nullptr, nullptr); },
  };
  for (std::size_t i = 0; i < routines.size(); ++i) EXPECT_EQ(routines[i](), STATUS_UNAVAILABLE) << i;
  EXPECT_FALSE(enabled);
  EXPECT_EQ(location, 0);
  for (int level = 0; level < kDebugFunctionLevelCount; ++level) {
    bool on = false;
    TKelvoDebugOutput::GetFunctionLevelEnabled(level, on);
    EXPECT_TRUE(on) << level;
  }
  for (int level = 0; level < kDebugLevelCount; ++level) {
    bool on = false;
    TKelvoDebugOutput::GetDebugLevelEnabled(level, on);
    EXPECT_TRUE(on) << level;
  }
}

TEST_F(SystemCallsTest, SystemTableDumpAndResetAcrossProcesses) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(InitialiseLibrary(), 0u);
  ASSERT_EQ(AddSystemToSharedMemory('U', 0), 0);
  // Another process registers a card and ends without unloading.
  ASSERT_EQ(InChild([] { return AddSystemToSharedMemory('P', 1) == 0 ? 0 : 1; }), 0);
  const std::string text = TableText();
  std::ostringstream dump;
  EXPECT_EQ(ktsys_DumpSharedMemory(dump), STATUS_SUCCESS);
  EXPECT_EQ(dump.str(), "Devices = [ 2\nData = [ \"" + text + "\" ]\n");
  EXPECT_NE(text.find(std::to_string(getpid()) + ": U: "), std::string::npos);
  EXPECT_NE(text.find(": P: 0\r\n"), std::string::npos) << "the other process's card";
  // The segment as the system lists it.
  int status = -1;
  const std::string segments = KelvoTest::RunCommand("ipcs -m", &status);
  EXPECT_NE(segments.find(" 488 "), std::string::npos) << segments;

  EXPECT_EQ(ktsys_ResetSharedMemory(), STATUS_SUCCESS);
  EXPECT_FALSE(b_owningSemaphore);
  std::ostringstream empty;
  ktsys_DumpSharedMemory(empty);
  EXPECT_EQ(empty.str(), "Devices = [ 0\nData = [ \"\" ]\n");

  // A segment whose text another writer left without its terminator is read
  // no further than its 480 bytes.
  std::memset(static_cast<char*>(sharedMemory->GetAddress()) + 8, 'x', 480);
  std::ostringstream unterminated;
  ktsys_DumpSharedMemory(unterminated);
  const std::string data = unterminated.str();
  const std::string head = "Devices = [ 0\nData = [ \"";
  ASSERT_EQ(data.compare(0, head.size(), head), 0);
  EXPECT_EQ(data.find_first_not_of('x', head.size()), data.size() - 4) << "text, then the closing quote";
  EXPECT_LE(data.size() - 4 - head.size(), 480u);
  ktsys_ResetSharedMemory();
}

TEST_F(SystemCallsTest, InitialisedMeansNeitherUninitialisedNorFailed) {
  const struct {
    int state;
    int initialised;
  } cases[] = {{kSlotNotInitialised, 0}, {kSlotIdle, 1}, {kSlotInitialisingOrFailed, 0}, {kSlotAcquiring, 1}};
  PCICardNum = 4;
  for (const auto& c : cases) {
    mMicroStatus[4] = c.state;
    int initialised = -1;
    EXPECT_EQ(ktsys_IsInitialised(&initialised), STATUS_SUCCESS);
    EXPECT_EQ(initialised, c.initialised) << c.state;
  }
  mMicroStatus[4] = kSlotNotInitialised;
  PCICardNum = 0;
  EXPECT_EQ(ktsys_IsInitialised(nullptr), STATUS_PARAM1_INVALID);
}

}  // namespace
