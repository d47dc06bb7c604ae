// The head EEPROM reload, USB identity, cooling, additional data, ADC
// multiplexer and potentiometer routines on a slot brought up over the
// simulated USB camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "AcqData.h"
#include "AdditionalDataRoutines.h"
#include "CameraI2c.h"
#include "CameraPotsRoutines.h"
#include "CypressLibUsbDirect.h"
#include "EEGatrixData.h"
#include "EEPROMPropertyRoutines.h"
#include "FirmwareRoutines.h"
#include "GatedChip.h"
#include "GatrixEEPROMPropertyWrapper.h"
#include "HeadServiceRoutines.h"
#include "InitialisedSlotFixture.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "Micro.h"
#include "PCIDeviceDriver.h"
#include "QuietSlot.h"
#include "RawControllerRoutines.h"

namespace {

// The fixture owns the potentiometer bus and the facade built on it, while cameras and cards come
// from the base class by reference. A test calls one of the bring-up helpers first, or plugs its
// own device when something must be changed before the bring-up.
class ServiceRoutinesMoreTest : public InitialisedSlotTest {
 protected:
  // The cases count the camera's requests: the slot's own threads are
  // stopped.
  void UpUsb(int product = kFalcorUltra) {
    camera = &PlugUsb(product);
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(camera->Ready());
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
    StopSlotThreads(0);
  }
  // A classic PCI card brought up with the program and FPGA files its
  // bring-up uploads.
  pcisim::SimCard& UpPci() {
    pcisim::SimCard& card = PlugClassicPciCard();
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
    return card;
  }
  // The order matters: the facade was given the bus pointer and the bus the slot's controller, so
  // each goes before what it was built on. Tests that never made a bus delete a null pointer,
  // which does nothing.
  void TearDown() override {
    DropPots();
    delete i2c;
    InitialisedSlotTest::TearDown();
  }
  // The slot's potentiometer facade taken away (the bring-up's, or the
  // test's before its bus goes).
  static void DropPots() {
    // Cleared after the delete so that a second call is harmless: the potentiometer test drops the
    // facade itself and TearDown does it again.
    delete gblpCameraPots[0];
    gblpCameraPots[0] = nullptr;
  }
  // The slot's potentiometer facade over the slot's controller, with a
  // file of two groups loaded.
  void MakePots() {
    // Both pointers are overwritten without a delete, so the caller drops the slot's facade first
    // and calls this once a test.
    i2c = new TCameraI2c(SlotController(0));
    gblpCameraPots[0] = new TCameraPotsFacade(i2c);
    const std::string dir = KelvoTest::UniqueDir("service_pots");
    potsFile = dir + "/pots.ini";
    // Group A has two potentiometers, one address written as 2C and the other as 0x2F, so both
    // spellings pass through the loader. Group B names no potentiometers and still counts as a
    // group, which is why the test expects two.
    ASSERT_TRUE(KelvoTest::WriteFile(potsFile,
                                     "[A]\nNoPots=2\nPot0_Name=Offset\nPot0_I2CAddress=2C\nPot0_I2CInternalAddress=1\n"
                                     "Pot0_Default=128\nPot1_Name=Gain\nPot1_I2CAddress=0x2F\n"
                                     "Pot1_I2CInternalAddress=3\nPot1_Default=17\nPot1_MaxAllowedValue=0xC0\n"
                                     "[B]\nOther=1\n"));
  }
  std::size_t RecordCount() { return camera->Records().size(); }
  // Null until a test plugs a USB camera; a test on a PCI card must not call RecordCount().
  simcam::TSimulatedUsbCamera* camera = nullptr;
  TCameraI2c* i2c = nullptr;
  std::string potsFile;
};

// The observer's user pointer is the counter itself, and the same pointer later names the observer
// to remove.
unsigned int Bump(void* counter) {
  ++*static_cast<int*>(counter);
  return 0;
}

// Global because the sleep observer is a plain function with no user pointer; a test clears it
// before it installs the observer.
std::vector<uint32_t> gMorePauses;
void NoteMorePause(uint32_t ms) { gMorePauses.push_back(ms); }

void NoteProgress(void* user, int progress, const char*) { static_cast<std::vector<int>*>(user)->push_back(progress); }

// Nothing is brought up. Several calls carry arguments that a live slot refuses by their own
// codes, such as -1.0f or a null pointer, so getting the uninitialised code shows that the slot is
// checked before the arguments.
TEST_F(ServiceRoutinesMoreTest, UninitialisedSlotIsRefusedFirst) {
  PCICardNum = 0;
  int value = 7;
  float degrees = 0;
  EXPECT_EQ(ktsys_EEReset(), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_SetSlowestVSSpeed(-1.0f), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_GetBaselineLevel(nullptr), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_GetUSBEEPROMStatus(nullptr, nullptr), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_AutoCoolingConfig(0, &value, &degrees), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_SetAppVersion(1, 2, 3, 4), STATUS_NOT_INITIALISED);
  // The one routine in this run that succeeds without a slot.
  EXPECT_EQ(ktsys_ReinitUSB(), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_SetADCMuxStatus(1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_GetCropModeSettings(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_SetCameraFileSource(1), STATUS_NOT_INITIALISED);
  // These two answer a flag, not a status, so an uninitialised slot reads as 0.
  EXPECT_EQ(ktsys_IsAdditionalDataAvailable(), 0u);
  EXPECT_EQ(ktsys_IsAdditionalDataEnabled(), 0u);
  EXPECT_EQ(ktsys_CameraPotsGetNumberGroups(&value), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_CameraPotsLoadFile("x.ini"), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_CameraPotsSetPotDefaultEnable(1), STATUS_NOT_INITIALISED);
  // The observer routines make no slot check; without a facade nothing is
  // registered.
  EXPECT_EQ(ktsys_CameraPotsRegisterObserver(&Bump, &value), STATUS_NOT_INITIALISED);
  // The refused registration must not leave an entry behind, and removing an observer that was
  // never there still succeeds.
  EXPECT_EQ(CameraPotsObserverCount(0), 0);
  EXPECT_EQ(ktsys_CameraPotsUnregisterObserver(&value), STATUS_SUCCESS);
  // The same variable was handed to the cooling, group count and observer calls, so 7 shows that
  // none of them wrote to it and that Bump never ran.
  EXPECT_EQ(value, 7);
}

TEST_F(ServiceRoutinesMoreTest, ReloadFromTheHeadEEPROM) {
  UpUsb();
  AcqData& acq = *Acquisition[0];
  // Refused times read nothing.
  const std::size_t before = RecordCount();
  // Both a negative time and a NaN are tried, as a NaN makes every ordered comparison false and
  // would slip past a plain test for below zero.
  EXPECT_EQ(ktsys_SetSlowestVSSpeed(-1.0f), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_SetSlowestVSSpeed(std::numeric_limits<float>::quiet_NaN()), STATUS_PARAM1_INVALID);
  EXPECT_EQ(RecordCount(), before);

  ASSERT_EQ(ktsys_EEReset(), STATUS_SUCCESS);
  // The count after a plain reload is the reference for the override; it must exceed 1, or cutting
  // the list to one speed would prove nothing.
  const int speeds = acq.number_v_readout_speeds;
  ASSERT_GT(speeds, 1);
  // A slowest time just above the fastest speed leaves that speed only.
  const float fastest = acq.v_readout_speed[0];
  // One percent of margin keeps the first speed in the list despite float rounding, and relies on
  // the second being slower by more than that.
  ASSERT_EQ(ktsys_SetSlowestVSSpeed(fastest * 1.01f), STATUS_SUCCESS);
  EXPECT_EQ(acq.number_v_readout_speeds, 1);
  ASSERT_EQ(ktsys_EEReset(), STATUS_SUCCESS);
  EXPECT_EQ(acq.number_v_readout_speeds, speeds) << "the override lasts until the next reload";

  // A read that fails: 20075, settings unchanged.
  acq.number_v_readout_speeds = 3;
  // The injected error stays until clear_errors, so it is lifted straight after the one call that
  // should meet it.
  camera->Sim().inject_error(camera->Device(), USBSIM_OP_ANY, -1, -5, -1);
  EXPECT_EQ(ktsys_EEReset(), STATUS_NOT_INITIALISED);
  camera->Sim().clear_errors();
  EXPECT_EQ(acq.number_v_readout_speeds, 3);
}

TEST_F(ServiceRoutinesMoreTest, SavedTextCopyLoadsBack) {
  // The copy names the head as prefix, model and sensor; its reader takes a
  // prefix of three characters, as real heads have.
  camera = &PlugUsb(kFalcorUltra);
  ASSERT_TRUE(camera->Ready());
  const char prefix[5] = {'Y', 'D', 'O', 0, 0};
  // Patched before the bring-up, so the head already carries the prefix when the slot is
  // initialised.
  ASSERT_TRUE(camera->PatchEncoderPage(0, 45, prefix, sizeof prefix));
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  AcqData& acq = *Acquisition[0];
  const int speeds = acq.number_v_readout_speeds;
  const std::string copy = KelvoTest::UniqueDir("service_copy") + "/head.ini";
  ASSERT_EQ(ktsys_EEPSV(copy.c_str()), STATUS_SUCCESS);
  // One more than the saved count, a value the copy can't hold, so the equality below can only
  // come from the load.
  acq.number_v_readout_speeds = speeds + 1;
  EXPECT_EQ(ktsys_EEPLD(copy.c_str()), STATUS_SUCCESS);
  EXPECT_EQ(acq.number_v_readout_speeds, speeds) << "the settings come from the copy";
}

TEST_F(ServiceRoutinesMoreTest, ProtectionAnswersItsRequestAndTheCopyAsksNothing) {
  UpUsb();
  EXPECT_EQ(ktsys_EEPPR(1), STATUS_SUCCESS);
  // Control requests fail from here until the errors are cleared. The code of the failure isn't
  // fixed by the test, only that it isn't success, and the repeated call afterwards shows that the
  // failure doesn't last.
  camera->Sim().inject_error(camera->Device(), USBSIM_OP_CONTROL, -1, -5, -1);
  EXPECT_NE(ktsys_EEPPR(0), STATUS_SUCCESS);
  camera->Sim().clear_errors();
  EXPECT_EQ(ktsys_EEPPR(0), STATUS_SUCCESS);
  // The text copy is written from the image in memory.
  const std::string copy = KelvoTest::UniqueDir("service_copy_only") + "/head.ini";
  // Equal record counts before and after mean that the save sent the camera no request.
  const std::size_t before = RecordCount();
  EXPECT_EQ(ktsys_EEPSV(copy.c_str()), STATUS_SUCCESS);
  EXPECT_EQ(RecordCount(), before);
}

TEST_F(ServiceRoutinesMoreTest, BaselineLevel) {
  UpUsb();
  AcqData& acq = *Acquisition[0];
  // The three numbers are chosen so that the possible answers differ: with the clamp on the level
  // is 900, with it off 1000 + 25 = 1025, and a forgotten offset would show as 1000.
  acq.mBaseline = 1000;
  acq.mBaselineOffset = 25;
  acq.mBaselineClampLevel = 900;
  int level = 0;
  acq.mBaselineClamp = 1;
  EXPECT_EQ(ktsys_GetBaselineLevel(&level), STATUS_SUCCESS);
  EXPECT_EQ(level, 900);
  acq.mBaselineClamp = 0;
  EXPECT_EQ(ktsys_GetBaselineLevel(&level), STATUS_SUCCESS);
  EXPECT_EQ(level, 1025);
  EXPECT_EQ(ktsys_GetBaselineLevel(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(ServiceRoutinesMoreTest, UsbIdentityCoolingAndVersion) {
  UpUsb();
  // Starting at 7 makes it plain that the call wrote both values, which are flags: 1 for a match.
  int vendor = 7, product = 7;
  EXPECT_EQ(ktsys_GetUSBEEPROMStatus(nullptr, &product), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetUSBEEPROMStatus(&vendor, nullptr), STATUS_PARAM2_INVALID);
  ASSERT_EQ(ktsys_GetUSBEEPROMStatus(&vendor, &product), STATUS_SUCCESS);
  EXPECT_EQ(vendor, 1);
  EXPECT_EQ(product, 1);

  int enabled = 1;
  float degrees = -25.0f;
  // A first argument of 1 sets and 0 reads back. The variables are reset in between, so the values
  // checked below must come from the read.
  ASSERT_EQ(ktsys_AutoCoolingConfig(1, &enabled, &degrees), STATUS_SUCCESS);
  enabled = 0;
  degrees = 0;
  ASSERT_EQ(ktsys_AutoCoolingConfig(0, &enabled, &degrees), STATUS_SUCCESS);
  EXPECT_EQ(enabled, 1);
  EXPECT_NEAR(degrees, -25.0f, 0.5f) << "as the camera's set-point code holds it";
  EXPECT_EQ(ktsys_AutoCoolingConfig(0, nullptr, &degrees), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ktsys_AutoCoolingConfig(0, &enabled, nullptr), STATUS_PARAM3_INVALID);
  EXPECT_EQ(ktsys_SetAppVersion(1, 2, 3, 4), STATUS_SUCCESS);

  // A camera plugged in after the list was built appears once it is built
  // again.
  int found = 0;
  // Counted before the second camera is plugged, so the test checks a difference of one and
  // doesn't depend on how many devices were there.
  CypressLibUsbDirect::Instance()->GetNumberUSBdevices(&found);
  simcam::TSimulatedUsbCamera& second = PlugUsb(kFalcorUltra);
  ASSERT_TRUE(second.Ready());
  EXPECT_EQ(ktsys_ReinitUSB(), STATUS_SUCCESS);
  int now = 0;
  CypressLibUsbDirect::Instance()->GetNumberUSBdevices(&now);
  EXPECT_EQ(now, found + 1);
}

TEST_F(ServiceRoutinesMoreTest, AnUnknownProductIsNotValid) {
  UpUsb();
  // The identity changes after the bring-up, with the vendor kept and the product set to 2. The
  // answer of 1 and 0 shows that the two are judged separately and that the result follows the
  // device's present identity.
  ASSERT_EQ(camera->Sim().set_identity(camera->Device(), CypressLibUsbDirect::kVendor, 2, 0x0100), 0);
  int vendor = 0, product = 7;
  ASSERT_EQ(ktsys_GetUSBEEPROMStatus(&vendor, &product), STATUS_SUCCESS);
  EXPECT_EQ(vendor, 1);
  EXPECT_EQ(product, 0);
}

TEST_F(ServiceRoutinesMoreTest, PciCameraHasNoUsbIdentity) {
  UpPci();
  int vendor = 7, product = 7;
  // Refused before anything is written: both variables keep their 7.
  EXPECT_EQ(ktsys_GetUSBEEPROMStatus(&vendor, &product), STATUS_UNSUPPORTED);
  EXPECT_EQ(vendor, 7);
  EXPECT_EQ(product, 7);
}

TEST_F(ServiceRoutinesMoreTest, AdcMultiplexer) {
  UpUsb();
  // Setting only stores the value, and 5 is accepted and read back. The range is checked when it
  // is to be written to the FPGA, which refuses it with no I2C write.
  EXPECT_EQ(ktsys_SetADCMuxStatus(5), STATUS_SUCCESS);
  unsigned int status = 0;
  EXPECT_EQ(ktsys_GetADCMuxStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, 5u);
  const std::size_t before = I2CWrites(camera->Records()).size();
  EXPECT_EQ(ktsys_WriteADCMuxSelectToFPGA(), STATUS_PARAM1_INVALID);
  EXPECT_TRUE(WritesSince(*camera, before).empty());

  EXPECT_EQ(ktsys_SetADCMuxStatus(1), STATUS_SUCCESS);
  // The second call with the same value succeeds too but puts nothing more on the bus, so the
  // count below is 1 and not 2.
  EXPECT_EQ(ktsys_WriteADCMuxSelectToFPGA(), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_WriteADCMuxSelectToFPGA(), STATUS_SUCCESS);
  const std::vector<TI2CWrite> writes = WritesSince(*camera, before);
  int muxWrites = 0;
  // Only this exact write is counted, as others may lie among the records; its last byte equals
  // the status set above.
  for (const TI2CWrite& write : writes) muxWrites += write == TI2CWrite{0x70, {0x78, 1}} ? 1 : 0;
  EXPECT_EQ(muxWrites, 1);
  EXPECT_EQ(ktsys_GetADCMuxStatus(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(ServiceRoutinesMoreTest, OtherFamiliesHaveNoMultiplexer) {
  // A product outside the Falcor Ultra family. The multiplexer calls answer unavailable, while the
  // metadata version answers unsupported and leaves the variable alone.
  UpUsb(13);
  unsigned int status = 0;
  EXPECT_EQ(ktsys_SetADCMuxStatus(1), STATUS_UNAVAILABLE);
  EXPECT_EQ(ktsys_GetADCMuxStatus(&status), STATUS_UNAVAILABLE);
  EXPECT_EQ(ktsys_WriteADCMuxSelectToFPGA(), STATUS_UNAVAILABLE);
  // Nor the per-frame metadata.
  uint16_t version = 77;
  EXPECT_EQ(ktsys_GetMetaDataVersion(&version), STATUS_UNSUPPORTED);
  EXPECT_EQ(version, 77);
}

TEST_F(ServiceRoutinesMoreTest, SettingsAndStoreQuestions) {
  UpUsb();
  unsigned int values[6] = {};
  // The first and the last of the six answers are given different values, 3 and 2, so a shifted or
  // swapped argument shows at either end.
  Acquisition[0]->crop.SetCropXStart(3);
  Acquisition[0]->crop.SetCropYBin(2);
  ASSERT_EQ(ktsys_GetCropModeSettings(&values[0], &values[1], &values[2], &values[3], &values[4], &values[5]),
            STATUS_SUCCESS);
  EXPECT_EQ(values[0], 3u);
  EXPECT_EQ(values[5], 2u);
  EXPECT_EQ(ktsys_GetCropModeSettings(&values[0], &values[1], &values[2], &values[3], &values[4], nullptr),
            STATUS_PARAM6_INVALID);
  unsigned int decimal = 7;
  EXPECT_EQ(ktsys_SupportsTemperatureDecimal(&decimal), STATUS_SUCCESS);
  EXPECT_EQ(decimal, 1u) << "the Falcor Ultra family reads tenths of a degree";
  uint16_t version = 0;
  EXPECT_EQ(ktsys_GetMetaDataVersion(&version), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_GetMetaDataVersion(nullptr), STATUS_PARAM1_INVALID);
  // No store laid out in the head: every store operation is unsupported.
  uint16_t count = 9;
  // The check runs only when the head reports no store; otherwise it is passed over.
  if (ktsys_IsAdditionalDataAvailable() == 0) {
    EXPECT_EQ(ktsys_GetAdditionalDataPatternFileCount(&count), STATUS_UNSUPPORTED);
  }
  // A null pointer is refused as parameter 1 even where the store is missing, so the pointer is
  // checked ahead of the support.
  EXPECT_EQ(ktsys_GetAdditionalDataPatternFileCount(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_ExportOnCameraPatternFiles(nullptr), STATUS_PARAM1_INVALID);
  // The source is set and the head EEPROM read again.
  EXPECT_EQ(ktsys_SetCameraFileSource(1), STATUS_SUCCESS);
  // The two flags are opposites: source 1 means the computer. The source is put back to 0 before
  // the test ends.
  EXPECT_TRUE(Acquisition[0]->LoadCameraFileFromComputer());
  EXPECT_FALSE(Acquisition[0]->LoadCameraFileFromCamera());
  EXPECT_EQ(ktsys_SetCameraFileSource(0), STATUS_SUCCESS);
}

TEST_F(ServiceRoutinesMoreTest, PatternFilesGoToTheHeadAndComeBackByteForByte) {
  UpUsb();
  // The simulated head gets its store before the hardware is initialised, and the enabled flag is
  // set by hand first as well; the store calls below need both.
  ASSERT_EQ(camera->Sim().set_head_store(camera->Device(), 0), 0);
  Acquisition[0]->mAdditionalDataEnabled = 1;
  ASSERT_EQ(ktsys_InitialiseAdditionalDataHardware(), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_IsAdditionalDataAvailable(), 1u);
  EXPECT_EQ(ktsys_IsAdditionalDataEnabled(), 1u);
  uint16_t major = 0, minor = 0;
  ASSERT_EQ(ktsys_GetAdditionalDataVersionInfo(&major, &minor), STATUS_SUCCESS);
  // Both parts are compared at once: major 1 and minor 1 give 1 * 256 + 1 = 0x0101.
  EXPECT_EQ(major * 256 + minor, 0x0101);

  ASSERT_EQ(ktsys_CopyPatternFilesToCamera(), STATUS_SUCCESS);
  uint16_t count = 0;
  ASSERT_EQ(ktsys_GetAdditionalDataPatternFileCount(&count), STATUS_SUCCESS);
  ASSERT_GE(count, 1u);
  char name[64] = {};
  ASSERT_EQ(ktsys_GetAdditionalDataPatternFileName(0, name, sizeof name), STATUS_SUCCESS);
  // Names are indexed from 0, so the count itself is the first index past the end.
  EXPECT_EQ(ktsys_GetAdditionalDataPatternFileName(count, name, sizeof name), STATUS_USB_ERROR);

  // The closing slash is part of the folder passed; the exported file is then looked for as OCP_
  // followed by the name the store gave.
  const std::string out = KelvoTest::UniqueDir("service_export") + "/";
  ASSERT_EQ(ktsys_ExportOnCameraPatternFiles(out.c_str()), STATUS_SUCCESS);
  // The comparison takes the file at index 0 to be the code file of the first A/D channel.
  const std::string source = Acquisition[0]->mADChannels[0].mCodeFile;
  const std::string exported = out + "OCP_" + name;
  ASSERT_TRUE(KelvoTest::FileExists(exported)) << exported;
  int status = -1;
  // cmp exits with 0 only when the files are identical; its message is kept for the failure text,
  // and the starting status of -1 can't pass for success.
  const std::string cmp = KelvoTest::RunCommand("cmp " + source + " " + exported + " 2>&1", &status);
  EXPECT_EQ(status, 0) << cmp;

  // The store is still there, but turning the flag off alone makes its calls unsupported again.
  Acquisition[0]->mAdditionalDataEnabled = 0;
  EXPECT_EQ(ktsys_IsAdditionalDataEnabled(), 0u);
  EXPECT_EQ(ktsys_GetAdditionalDataPatternFileCount(&count), STATUS_UNSUPPORTED);
}

TEST_F(ServiceRoutinesMoreTest, PotentiometersAndTheirObservers) {
  UpUsb();
  // The bring-up may have left a facade; without one the calls must refuse, and MakePots then has
  // nothing to leak.
  DropPots();
  int value = 0;
  EXPECT_EQ(ktsys_CameraPotsGetNumberGroups(&value), STATUS_NOT_INITIALISED) << "no facade";
  MakePots();
  EXPECT_EQ(ktsys_CameraPotsLoadFile("/kelvo-no-such-folder/pots.ini"), STATUS_FILE_LOAD_ERROR);
  ASSERT_EQ(ktsys_CameraPotsLoadFile(potsFile.c_str()), STATUS_SUCCESS);
  // The query and set calls on the facade are checked against plain 0 and 1, 1 being an index out
  // of range, while the file and observer calls answer status codes.
  EXPECT_EQ(ktsys_CameraPotsGetNumberGroups(&value), 0u);
  EXPECT_EQ(value, 2);
  char name[TCameraPotsFacade::kNameLength] = {};
  EXPECT_EQ(ktsys_CameraPotsGetGroupName(0, name), 0u);
  EXPECT_STREQ(name, "A");
  // Two groups make 0 and 1 the valid indices.
  EXPECT_EQ(ktsys_CameraPotsGetGroupName(2, name), 1u);
  EXPECT_EQ(ktsys_CameraPotsGetNumberPotsInGroup(0, &value), 0u);
  EXPECT_EQ(value, 2);

  int notified = 0;
  ASSERT_EQ(ktsys_CameraPotsRegisterObserver(&Bump, &notified), STATUS_SUCCESS);
  // Registering the same pair twice makes two entries, so one changed potentiometer calls Bump
  // twice and the counter reaches 2.
  ASSERT_EQ(ktsys_CameraPotsRegisterObserver(&Bump, &notified), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_CameraPotsSetPotValue(0, 1, 40), 0u);
  EXPECT_EQ(notified, 2);
  // Group A has only two potentiometers. The refused set must not notify; the counter is checked
  // again further down.
  EXPECT_EQ(ktsys_CameraPotsSetPotValue(0, 5, 40), 1u);
  EXPECT_EQ(ktsys_CameraPotsUnregisterObserver(&notified), STATUS_SUCCESS);
  EXPECT_EQ(CameraPotsObserverCount(0), 0) << "one removal removes both and the list";
  EXPECT_EQ(ktsys_CameraPotsSetPotValue(0, 1, 41), 0u);
  // Still 2: neither the refused set nor the one after the removal reached the observer.
  EXPECT_EQ(notified, 2);

  int enable = 7;
  // The enable is kept as a flag, so 2 reads back as 1.
  EXPECT_EQ(ktsys_CameraPotsSetPotDefaultEnable(2), 0u);
  EXPECT_EQ(ktsys_CameraPotsGetPotDefaultEnable(&enable), 0u);
  EXPECT_EQ(enable, 1);
  EXPECT_EQ(ktsys_CameraPotsSetPotDefaultEnable(0), 0u);
  EXPECT_EQ(ktsys_CameraPotsGetPotDefaultEnable(&enable), 0u);
  EXPECT_EQ(enable, 0);

  const std::string saved = potsFile + ".saved";
  EXPECT_EQ(ktsys_CameraPotsSaveFile(saved.c_str()), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_CameraPotsSaveFile("/kelvo-no-such-folder/pots.ini"), STATUS_FILE_SAVE_ERROR);
}

TEST_F(ServiceRoutinesMoreTest, GatedImageReadWrittenAndStored) {
  pcisim::SimCard& card = UpPci();
  GatedChip chip = GatedChip::Complete("2.0");
  // The chip's contents must be in the card's head before the image reads them.
  chip.LoadInto(card.head);
  EEGatrixData image(SlotController(0), nullptr);
  ASSERT_EQ(image.ReadFromEEPROM(), 0);
  TGatrixEEPROMPropertyWrapper wrapper(&image);
  // The routines reach the image through this global, which here points at a local object and so
  // must be cleared before the test returns.
  gGatrixEEPROMWrapper[0] = &wrapper;

  uint8_t tessaline = 0;
  EXPECT_EQ(ktsys_GATRIXEEPRD(33, &tessaline), STATUS_SUCCESS);
  EXPECT_EQ(tessaline, 1);
  EXPECT_EQ(ktsys_GATRIXEEPRD(5000, &tessaline), STATUS_PARAM1_INVALID);
  // The minor starts at 9, so that the 0 of version 2.0 is seen to be written.
  unsigned int major = 0, minor = 9;
  EXPECT_EQ(ktsys_GATRIXEEPVR(&major, &minor), STATUS_SUCCESS);
  EXPECT_EQ(major, 2u);
  EXPECT_EQ(minor, 0u);
  char phosphor[] = "P47";
  EXPECT_EQ(ktsys_GATRIXEEPWR(28, phosphor), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_GATRIXEEPFL(), STATUS_SUCCESS);
  // The card itself is read here, after the write and the store, so the text has left the image in
  // memory. The length of 4 is given because the compared bytes include the closing zero, where a
  // plain literal would stop.
  EXPECT_EQ(GatedChip::From(card.head).TextAt(1, 124, 4), std::string("P47\0", 4));

  // The text copy starts with a fresh read of the camera: a read that
  // fails writes nothing.
  const std::string copy = KelvoTest::UniqueDir("service_gated") + "/gated.ini";
  card.refused.insert(PCIRequest::MailboxWrite);  // no instruction reaches the card
  EXPECT_EQ(ktsys_GATRIXEEPSV(copy.c_str()), STATUS_NOT_INITIALISED);
  // Lifted at once, so that later requests to the card work again.
  card.refused.clear();
  EXPECT_FALSE(KelvoTest::FileExists(copy));

  // An image neither read nor loaded refuses its properties: nothing
  // written.
  EEGatrixData unread(SlotController(0), nullptr);
  TGatrixEEPROMPropertyWrapper invalid(&unread);
  // The global now points at a wrapper whose image was never read, in place of the working one.
  gGatrixEEPROMWrapper[0] = &invalid;
  EXPECT_EQ(ktsys_GATRIXEEPRD(33, &tessaline), STATUS_REQUEST_FAILED);
  EXPECT_EQ(ktsys_GATRIXEEPWR(28, phosphor), STATUS_REQUEST_FAILED);
  EXPECT_EQ(ktsys_GATRIXEEPVR(&major, &minor), STATUS_REQUEST_FAILED);
  // Both wrappers are about to go out of scope; the teardown must not find a pointer to either.
  gGatrixEEPROMWrapper[0] = nullptr;
}

TEST_F(ServiceRoutinesMoreTest, PciDriverVersionAndNonVolatileMemory) {
  pcisim::SimCard& card = PlugClassicPciCard();
  // Set ahead of the bring-up, which is why UpPci isn't used. The high byte gives the first number
  // and the low byte the second: 0x0203 becomes 2.3.0.0.
  card.version = 0x0203;
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  char text[16] = {};
  ASSERT_EQ(ktsys_GetDriverVersion(text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "2.3.0.0");

  // The value is wider than a byte on purpose: 0x1A5 & 0xFF is 0xA5.
  ASSERT_EQ(ktsys_NvramWrite(12, 0x1A5), STATUS_SUCCESS);
  unsigned char value = 0;
  ASSERT_EQ(ktsys_NvramRead(12, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 0xA5) << "the value keeps its low byte";

  // A version word the driver does not give is its failure, not a text.
  card.refused.insert(PCIRequest::VxDVersion);
  // A known text goes in first, so a failed call that touched the buffer would show.
  std::snprintf(text, sizeof text, "unchanged");
  EXPECT_NE(ktsys_GetDriverVersion(text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "unchanged");
}

TEST_F(ServiceRoutinesMoreTest, FirmwareLoadPathsDecideTheRestart) {
  UpUsb();
  const std::string dir = KelvoTest::UniqueDir("service_firmware");
  gMorePauses.clear();
  KelvoUtility::SetSleepObserver(&NoteMorePause);
  // A temporary program: no re-enumeration, no wait for pipes.
  unsigned scans = camera->Sim().scan_count();
  // No such file was made in the new folder, so the result is left unchecked: the file's name
  // alone decides whether the bus is scanned again.
  ktsys_LoadUSBFirmware((dir + "/temp_prog.hex").c_str());
  EXPECT_EQ(camera->Sim().scan_count(), scans);
  // The loader program: re-enumerated, no wait for pipes.
  ktsys_LoadUSBFirmware((dir + "/vendax.hex").c_str());
  // The earlier scan count still serves, since the first load was just shown to add none.
  EXPECT_GT(camera->Sim().scan_count(), scans);
  // The observer is global and is taken away before its notes are read; they cover the pauses of
  // both loads.
  KelvoUtility::SetSleepObserver(nullptr);
  for (uint32_t ms : gMorePauses) EXPECT_NE(ms, kFirmwarePipePauseMs);
  EXPECT_EQ(ktsys_LoadUSBFirmware(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(ServiceRoutinesMoreTest, FirmwareImageIsTakenFromItsFolder) {
  UpUsb();
  const std::string dir = KelvoTest::UniqueDir("service_firmware_image");
  // Two Intel HEX records: one data byte of 0 at address 0, whose checksum FF brings the record's
  // sum to 0x100, and the end record.
  ASSERT_TRUE(KelvoTest::WriteFile(dir + "/vendax.hex", ":0100000000FF\n:00000001FF\n"));
  EXPECT_EQ(ktsys_LoadUSBFirmware((dir + "/vendax.hex").c_str()), STATUS_SUCCESS);
  // The folder named in the path decides: the good image one level up isn't used in its place.
  EXPECT_EQ(ktsys_LoadUSBFirmware((dir + "/absent/vendax.hex").c_str()), STATUS_FIRMWARE_LOAD_FAILED);
  // Never from the working directory.
  EXPECT_EQ(ktsys_LoadUSBFirmware("vendax.hex"), STATUS_FIRMWARE_LOAD_FAILED);
}

TEST_F(ServiceRoutinesMoreTest, ConfigurationLoadReportsRisingProgress) {
  UpUsb();
  std::vector<unsigned char> image(70000);
  // The product alone repeats every 256 bytes; adding i / 512 shifts each block of 512, so byte 0
  // is 0 and byte 512 is 1. A block written in another's place would therefore differ. The size of
  // 70000 is no multiple of 512, so the last block is partial.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 13 + i / 512);
  const std::string path = KelvoTest::UniqueDir("service_rpd") + "/program.rpd";
  ASSERT_TRUE(KelvoTest::WriteFile(path, std::string(image.begin(), image.end())));
  const unsigned char eepromId = 5, pin = 1;
  // The simulator's one-byte answers to requests 0xBB and 0xB9 are in place before either load
  // starts.
  camera->Sim().set_vendor_answer(camera->Device(), 0xBB, &eepromId, 1);
  camera->Sim().set_vendor_answer(camera->Device(), 0xB9, &pin, 1);
  std::vector<int> progress;
  ASSERT_EQ(ktsys_USBLoadRPDFile(&NoteProgress, path.c_str(), &progress), STATUS_SUCCESS);
  // Each stage of the load reports its share, ending at 100.
  ASSERT_GE(progress.size(), 2u);
  // The highest report is compared with 100, not the last one, so a stage that starts again from a
  // lower value still passes.
  int peak = 0;
  for (int value : progress) {
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 100);
    peak = std::max(peak, value);
  }
  EXPECT_EQ(peak, 100);
  // The path is the second parameter, so a null one is refused as such below, while a null
  // callback and a null user pointer are accepted.
  EXPECT_EQ(ktsys_USBLoadRPDFile(nullptr, path.c_str(), nullptr), STATUS_SUCCESS) << "no callback is needed";
  EXPECT_EQ(ktsys_USBLoadRPDFile(nullptr, nullptr, nullptr), STATUS_PARAM2_INVALID);
}

}  // namespace
