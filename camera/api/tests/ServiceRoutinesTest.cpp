// The internal service routines end to end on a slot brought up over the
// simulated USB camera: head EEPROM properties and their refusals, the
// loaders' file names, raw controller access and the firmware routines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EEPROMPropertyRoutines.h"
#include "FirmwareRoutines.h"
#include "InitialisedSlotFixture.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "QuietSlot.h"
#include "RawControllerRoutines.h"

namespace {

// A property the head image knows, and one above every known identifier.
constexpr unsigned long kKnownProperty = 1, kUnknownProperty = 5000;

std::vector<uint32_t> gPauses;
void NotePause(uint32_t ms) { gPauses.push_back(ms); }

class ServiceRoutinesTest : public InitialisedSlotTest {
 protected:
  // The firmware routines take the camera off the bus and back, which the
  // slot's reset check would take for a lost camera and restore on its own;
  // the cases count requests and pauses: the slot's own threads are stopped.
  void UpUsb() {
    camera = &PlugUsb(kFalcorUltra);
    ASSERT_TRUE(camera->Ready());
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
    StopSlotThreads(0);
  }
  simcam::TSimulatedUsbCamera* camera = nullptr;
};

TEST_F(ServiceRoutinesTest, UninitialisedSlotIsRefusedFirst) {
  PCICardNum = 0;
  unsigned int major = 0;
  char text[16];
  EXPECT_EQ(ktsys_EEPRD(kKnownProperty, nullptr), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_EEPVR(nullptr, &major), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_GetDriverVersion(nullptr), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_GetDriverVersion(text), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_EEPUPSlot(3), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_Inport(0, nullptr), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_SetConfigurationValue(1, 2), STATUS_UNSUPPORTED);
  EXPECT_EQ(ktsys_GetConfigurationValue(1, nullptr), STATUS_UNSUPPORTED);
  EXPECT_EQ(ktsys_GATRIXEEPUP(), STATUS_NOT_INITIALISED);
}

TEST_F(ServiceRoutinesTest, PropertiesReadWriteAndRefusals) {
  UpUsb();
  unsigned char value[64] = {};
  EXPECT_EQ(ktsys_EEPRD(kKnownProperty, value), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_EEPRD(kUnknownProperty, value), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_EEPRD(kKnownProperty, nullptr), STATUS_PARAM2_INVALID);

  // A write marks the upload, not the prepared flag.
  gNeedsUpload[0] = 0;
  EXPECT_EQ(ktsys_EEPWR(kKnownProperty, value), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 1);
  gNeedsUpload[0] = 0;
  EXPECT_EQ(ktsys_EEPWR(kUnknownProperty, value), STATUS_PARAM1_INVALID);
  EXPECT_EQ(gNeedsUpload[0], 0);

  unsigned int major = 99, minor = 99;
  EXPECT_EQ(ktsys_EEPVR(nullptr, nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_EEPVR(&major, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ktsys_EEPVR(&major, &minor), STATUS_SUCCESS);

  // Without the head wrapper: the null value still comes first.
  TEEPROMPropertyWrapper* wrapper = gEEPROMWrapper[0];
  gEEPROMWrapper[0] = nullptr;
  EXPECT_EQ(ktsys_EEPRD(kKnownProperty, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ktsys_EEPRD(kKnownProperty, value), STATUS_UNSUPPORTED);
  EXPECT_EQ(ktsys_EEPUP(), STATUS_UNSUPPORTED);
  gEEPROMWrapper[0] = wrapper;

  // The gated family without its wrapper.
  EXPECT_EQ(ktsys_GATRIXEEPRD(1, value), STATUS_UNSUPPORTED);
  EXPECT_EQ(ktsys_GATRIXEEPRD(1, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ktsys_GATRIXEEPUP(), STATUS_UNSUPPORTED);
  EXPECT_EQ(ktsys_GATRIXEEPFL(), STATUS_UNSUPPORTED);
  EXPECT_EQ(ktsys_GATRIXEEPSV("x.ini"), STATUS_UNSUPPORTED);
}

TEST_F(ServiceRoutinesTest, ReReadAndWriteBack) {
  UpUsb();
  EXPECT_EQ(ktsys_EEPUP(), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_EEPUPSlot(0), STATUS_SUCCESS);
  // Writes to the EEPROM are not acknowledged while it is protected with a
  // keyword nobody sends: the store is reported, not taken as done.
  ASSERT_EQ(camera->Sim().set_eeprom_keyword(camera->Device(), "NOT-THE-KEYWORD!"), 0);
  EXPECT_EQ(ktsys_EEPFL(), STATUS_REQUEST_FAILED);
}

TEST_F(ServiceRoutinesTest, LoaderNamesAndSavedCopy) {
  UpUsb();
  const std::string dir = KelvoTest::UniqueDir("service_eeprom");
  const std::string copy = dir + "/head.ini";
  ASSERT_EQ(ktsys_EEPSV(copy.c_str()), STATUS_SUCCESS);
  // A bare name is taken from the root folder, where no such file is.
  EXPECT_EQ(ktsys_EEPLD("kelvo-no-such-head-copy.ini"), STATUS_FILE_LOAD_ERROR);
  EXPECT_EQ(ktsys_EEPLD(std::string(300, 'a').c_str()), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_EEPLD(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_EEPSV("/kelvo-no-such-folder/x.ini"), STATUS_PARAM1_INVALID);
  // configparser reads the copy.
  const std::string reader = dir + "/read.py";
  KelvoTest::WriteFile(reader,
                       "import configparser, sys\n"
                       "c = configparser.ConfigParser(strict=False, interpolation=None)\n"
                       "c.read(sys.argv[1], encoding=\"utf-8-sig\")\n"
                       "print(len(c.sections()) > 0)\n");
  int status = -1;
  const std::string out = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + reader + " " + copy + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("True"), std::string::npos) << out;
}

TEST_F(ServiceRoutinesTest, RawAccessChecks) {
  UpUsb();
  EXPECT_EQ(ktsys_EnableExternalI2CBus(2), STATUS_PARAM1_INVALID);
  unsigned int status = 7;
  ASSERT_EQ(ktsys_EnableExternalI2CBus(0), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_GetExternalI2CBusStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ktsys_EnableExternalI2CBus(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetExternalI2CBusStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(ktsys_EnableExternalI2CBus(1), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_GetExternalI2CBusStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(ktsys_GetExternalI2CBusStatus(nullptr), STATUS_PARAM1_INVALID);

  EXPECT_EQ(ktsys_SetBrevanFilter(2, 2), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ktsys_SetBrevanFilter(2, 1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_SetBrevanAmplifier(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_Inport(0, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ktsys_Inportb(0, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ktsys_NvramRead(0, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ktsys_KELVOVENDORREQUEST(0xB7, 0, 0, 6, 1, nullptr), STATUS_PARAM6_INVALID);
  EXPECT_EQ(ktsys_InternalI2CBurstRead(0x70, 4, nullptr), STATUS_PARAM3_INVALID);

  // The Brevan filter register write reaches the engine FPGA.
  const std::size_t before = I2CWrites(camera->Records()).size();
  EXPECT_EQ(ktsys_SetBrevanFilter(1, 1), STATUS_SUCCESS);
  const std::vector<TI2CWrite> writes = WritesSince(*camera, before);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), (TI2CWrite{0x70, {0x2C, 1}}));

  ASSERT_EQ(ktsys_SetEnableAutoHighCapacityGain(1), STATUS_SUCCESS);
  unsigned int on = 0;
  EXPECT_EQ(ktsys_GetEnableAutoHighCapacityGain(&on), STATUS_SUCCESS);
  EXPECT_EQ(on, 1u);
}

TEST_F(ServiceRoutinesTest, FirmwareLoadWaitsForPipes) {
  UpUsb();
  // A program that loads: the answer tells only whether the pipes came back.
  const std::string program = KelvoTest::UniqueDir("service_pipes") + "/firmware.hex";
  ASSERT_TRUE(KelvoTest::WriteFile(program, ":0100000000FF\n:00000001FF\n"));
  const auto pipePauses = [] {
    std::size_t n = 0;
    for (uint32_t ms : gPauses) n += ms == kFirmwarePipePauseMs ? 1 : 0;
    return n;
  };
  KelvoUtility::SetSleepObserver(&NotePause);
  // The pipes come back at the second open: a pause, then the load stands.
  gPauses.clear();
  ASSERT_EQ(camera->Sim().set_pipes_after_opens(camera->Device(), 1), 0);
  EXPECT_EQ(ktsys_LoadUSBFirmware(program.c_str()), STATUS_SUCCESS);
  EXPECT_LT(pipePauses(), static_cast<std::size_t>(kFirmwarePipeRetries));
  // The pipes never come back: 51 requests, 50 pauses of 50 ms.
  gPauses.clear();
  ASSERT_EQ(camera->Sim().set_pipes_after_opens(camera->Device(), 1000000), 0);
  const unsigned int result = ktsys_LoadUSBFirmware(program.c_str());
  KelvoUtility::SetSleepObserver(nullptr);
  EXPECT_EQ(result, STATUS_FIRMWARE_LOAD_FAILED);
  EXPECT_GE(pipePauses(), static_cast<std::size_t>(kFirmwarePipeRetries));
  EXPECT_NE(gblpCameraCaps[0], nullptr);
  char text[16] = {};
  EXPECT_EQ(ktsys_GetDriverVersion(text), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_GetDriverVersion(nullptr), STATUS_PARAM1_INVALID);
}

}  // namespace
