// The system calls' own routines, which the library does not export (the
// USB presence and operation checks, the MCP converters' reading, the
// product and head queries, the log severity, the debug output and the
// system table's dump and reset), on slots brought up over the simulated
// cameras.
#include <climits>
#include <functional>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "CCDVoltageAdjust.h"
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

// These product numbers choose which simulated camera PlugUsb attaches. The product table further
// down uses them again as its case keys.
constexpr int kUsbIccd = 9;
constexpr int kUsbGated = 15;
constexpr int kIRIGCamera = 22;

using SystemCallsTest = LibraryNamesTest;


// The library is initialised here but no slot is brought up, so the count has to come from finding
// the camera and not from an opened slot.
TEST_F(SystemCallsTest, UsbCameraPresenceIsTheCountOfUsbCameras) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(InitialiseLibrary(), 0u);
  int present = 0;
  EXPECT_EQ(USBCameraPresent(&present), STATUS_SUCCESS);
  EXPECT_EQ(present, 1);
}


// The operation check is the library's own: it refuses a USB camera on a
// full-speed link and a slot without a USB camera.
TEST_F(SystemCallsTest, UsbOperationNeedsAHighSpeedLink) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kUsbGated);
  ASSERT_TRUE(camera.Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  kelvo32 total = 0;
  // On USB, 64 bytes is the largest bulk packet at full speed and 512 is the bulk packet size at
  // high speed, so this one number makes the same camera look slow or fast. GetAvailableCameras
  // runs after each change and before the check, so that the check is judged on a fresh look at
  // the bus.
  ASSERT_EQ(camera.Sim().set_max_packet_size(camera.Device(), 64), 0);
  ASSERT_EQ(GetAvailableCameras(&total), STATUS_SUCCESS);
  EXPECT_EQ(GetUSBCameraOperationInfo(), STATUS_USB_ERROR);
  ASSERT_EQ(camera.Sim().set_max_packet_size(camera.Device(), 512), 0);
  ASSERT_EQ(GetAvailableCameras(&total), STATUS_SUCCESS);
  EXPECT_EQ(GetUSBCameraOperationInfo(), STATUS_SUCCESS);
}

TEST_F(SystemCallsTest, PciCardHasNoUsbOperation) {
  PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  // A card without USB gets a status of its own, distinct from the STATUS_USB_ERROR of a USB
  // camera on a slow link, so a caller can tell the two refusals apart.
  EXPECT_EQ(GetUSBCameraOperationInfo(), STATUS_DEVICE_NOT_OPEN);
}


// The conversion and the combined read are the library's own routines.
TEST_F(SystemCallsTest, CombinedReadOfTheLaterIntensifiedBoard) {
  // The order of plugging fixes the slots: the gated camera becomes slot 0 and the other one slot
  // 1. The PCICardNum switches below rely on this.
  simcam::TSimulatedUsbCamera& gated = PlugUsb(kUsbGated);
  simcam::TSimulatedUsbCamera& iccd = PlugUsb(kUsbIccd);
  ASSERT_TRUE(gated.Ready() && iccd.Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  ASSERT_EQ(BringUp(1), STATUS_SUCCESS);
  SlotController(1)->SetHeadTexts("", "D1");  // a later revision: the 12-bit converter
  int volts = 0;
  EXPECT_EQ(MCPDACToVoltage(5, nullptr), STATUS_PARAM2_INVALID);

  // The later revision reads temperature and MCP value in one request; the
  // gated camera has no such request.
  const uint8_t combined[3] = {100, 0x0F, 0xFF};
  // The first byte is the temperature code, 100, which the test converts itself for comparison.
  // The other two, taken high byte first, make 0x0FFF = 4095, the top of a 12-bit range, and come
  // back as 1967 volts.
  ASSERT_EQ(iccd.Sim().set_vendor_answer(iccd.Device(), 0xBD, combined, 3), 0);
  // ITTCombinedRead1 takes no slot argument and works on the slot that PCICardNum names, so the
  // global has to be set before the call.
  PCICardNum = 1;
  float degrees = 0;
  EXPECT_EQ(ITTCombinedRead1(&degrees, &volts), STATUS_SUCCESS);
  EXPECT_EQ(volts, 1967);
  EXPECT_FLOAT_EQ(degrees, SlotController(1)->TempDACToDegrees(100));
  PCICardNum = 0;
  // An unsupported read still writes both outputs: -999 degrees and -1 volts replace the good
  // values left by the read before, so a stale result cannot pass for a new one.
  EXPECT_EQ(ITTCombinedRead1(&degrees, &volts), STATUS_UNSUPPORTED);
  EXPECT_FLOAT_EQ(degrees, -999.0f);
  EXPECT_EQ(volts, -1);
  // Slot 0 is still current and would answer STATUS_UNSUPPORTED. Getting the parameter errors
  // instead shows that null outputs are refused before the camera's abilities are looked at.
  EXPECT_EQ(ITTCombinedRead1(nullptr, &volts), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ITTCombinedRead1(&degrees, nullptr), STATUS_PARAM2_INVALID);
}
TEST_F(SystemCallsTest, EightBitMCPConversionSaturatesBeyondAnInt) {
  ASSERT_TRUE(PlugUsb(kUsbIccd).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  SlotController(0)->SetHeadTexts("", "C1");
  // The rest of the test means something only on the 8-bit path, which head revision "C1" selects
  // here as "D1" selects the 12-bit one above. The size is therefore asserted first.
  ASSERT_EQ(SlotController(0)->GetMCPVoltageDACSize(), 8);
  AcqData& acq = *Acquisition[0];
  // The calibrated span is 10 to 12, but the input of 4294967295 is not clamped to it. The line is
  // extended past the span until the volts exceed 2147483647, where they must stop rather than
  // wrap to a negative number.
  acq.mMinMCPDAC = 10, acq.mMaxMCPDAC = 12, acq.mMinMCPPot = 500;
  int volts = 0;
  EXPECT_EQ(MCPDACToVoltage(0xFFFFFFFFu, &volts), STATUS_SUCCESS);
  EXPECT_EQ(volts, INT32_MAX) << "beyond an int the volts saturate";
}


TEST_F(SystemCallsTest, LogSeverityDecidesWhetherTheFrameLinesAreWritten) {
  ASSERT_EQ(InitialiseLibrary(), 0u);
  const KelvoLog::Severity before = KelvoLog::GetMaxSeverity();
  // One value above the accepted range and one below it. A refusal must also leave the current
  // severity as it was, hence the comparison with the value saved before.
  for (int refused : {7, -1}) {
    EXPECT_EQ(ktsys_SetLogSeverity(refused), STATUS_PARAM1_INVALID) << refused;
    EXPECT_EQ(KelvoLog::GetMaxSeverity(), before);
  }
  int devices = 0;
  // Counts the parameter lines of GetNumberDevices in the log file as it stands on disk, so
  // KelvoLog::Flush has to come first. Searching on from at + 1 moves past the match just counted,
  // and the total covers the whole file, not just the lines since the last call.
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
  // The USB details' result line names the fourth value for what it is, the
  // device's USB release (bcdUSB).
  unsigned short details[4] = {};
  GetUSBDeviceDetails(&details[0], &details[1], &details[2], &details[3]);
  KelvoLog::Flush();
  EXPECT_NE(KelvoTest::ReadFile(logPath).find("  Firmware[ 0 ]  USBRelease[ 0 ]\n"), std::string::npos);
  // Severity 0 silences the log. The file keeps its earlier line, so an unchanged count of 1, not
  // 0, shows that the second GetNumberDevices wrote nothing.
  ASSERT_EQ(ktsys_SetLogSeverity(0), STATUS_SUCCESS);
  GetNumberDevices(&devices);
  KelvoLog::Flush();
  EXPECT_EQ(lines(), 1u) << "the log is off";
}

TEST_F(SystemCallsTest, ProductQueriesAndFeatureStubs) {
  bool answer = true;
  // The two queries treat their output differently on an uninitialised slot: this one sets the
  // answer to false, while the version query below leaves the caller's 77 in place.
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
    // The queries below take no slot, so the expected answers depend on BringUp leaving the slot
    // it has just opened as the current one.
    ASSERT_EQ(BringUp(slot), STATUS_SUCCESS);
    bool cds = false, timing = false, clock = false, fx3 = false;
    EXPECT_EQ(ktsys_Is16BitCDS(&cds), STATUS_SUCCESS);
    EXPECT_EQ(ktsys_IsTimingSupported(&timing), STATUS_SUCCESS);
    EXPECT_EQ(ktsys_IsClockConfigurationSupported(&clock), STATUS_SUCCESS);
    EXPECT_EQ(ktsys_IsUSBanFX3Device(&fx3), STATUS_SUCCESS);
    EXPECT_EQ(cds, c.sixteenBitCDS);
    EXPECT_EQ(timing, c.timing);
    EXPECT_EQ(clock, c.clockConfiguration);
    // The expected value is the slot controller's own answer rather than a table column, so this
    // checks that the call passes that answer on.
    EXPECT_EQ(fx3, SlotController(slot)->IsUSBanFX3Device());
    ++slot;
  }
  // The version is planted in the current slot's record, which after the loop is that of the last
  // camera brought up. The query must return this stored number.
  Acquisition[PCICardNum]->mTemperatureCircuitMaxVersion = 3;
  EXPECT_EQ(ktsys_GetTemperatureCircuitMaxSupportedVersion(&version), STATUS_SUCCESS);
  EXPECT_EQ(version, 3);
  EXPECT_EQ(ktsys_Is16BitCDS(nullptr), STATUS_PARAM1_INVALID);

  bool flag = false;
  int enumerated = 0;
  double real = 0;
  long long integer = 0;
  // The calls run as the array is built. The last one passes null for both the name and the output
  // and still gets STATUS_UNSUPPORTED, so no parameter check comes before that answer.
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
  // Both outputs are filled with defaults, 2.5 degrees and 1, even though the slot is refused.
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
    // The INI is rewritten after the slot came up, so a value remembered from BringUp would fail
    // the later cases. Bit 16 of Debug decides: 16 and 17 (16 + 1) give 0.0001, while 1 or no
    // entry gives 2.5.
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
  // The 9s turn to 0 although the call is refused: this routine clears its outputs before it
  // reports the uninitialised slot.
  EXPECT_EQ(ktsys_GetNumberVerniers('a', 42, &number, &flag), STATUS_NOT_INITIALISED);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(ktsys_OutAuxPort(1, 1), STATUS_NOT_INITIALISED);
  unsigned int size = 5;
  unsigned long long address = 5;
  EXPECT_EQ(ktsys_GetRawMetaDataInfo(&size, &address, 0), STATUS_NOT_INITIALISED);
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  // Debug=1 is needed for the vertical clock switch at the end of the test, which is refused once
  // the INI says Debug=0.
  ASSERT_EQ(BringUp(0, "Operation=4\nDebug=1\n"), STATUS_SUCCESS);
  EXPECT_EQ(ktsys_GetTotalNumberVerniers(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 63);
  EXPECT_EQ(ktsys_GetTotalNumberVerniers(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetNumberVerniers('a', 42, nullptr, &flag), STATUS_PARAM3_INVALID);
  EXPECT_EQ(ktsys_GetNumberVerniers('a', 42, &number, nullptr), STATUS_PARAM4_INVALID);
  EXPECT_EQ(ktsys_OutAuxPort(1, 1), STATUS_SUCCESS);
  // The status is forced by hand to imitate a failed slot without breaking the camera, and is put
  // back to idle because the calls after it expect a working slot.
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(ktsys_OutAuxPort(1, 1), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;

  // The vertical clock switch, with the detector INI's debug value read
  // afresh.
  EXPECT_EQ(ktsys_DisableI2CWritingToVertClockVoltAmp(1), STATUS_SUCCESS);
  EXPECT_TRUE(Acquisition[0]->mbNoVertClockVoltI2C);
  // Asking to disable the writes when they are already disabled is refused as a bad parameter. The
  // 0 on the next line switches them on again, so the last attempt starts from a cleared flag and
  // must leave it cleared.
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
  // Stays null unless the test has to create the adjuster itself, and so records who must delete
  // it at the end.
  TCCDVoltageAdjust* own = nullptr;
  unsigned char value = 0;
  if (acq.mCCDVoltageAdjust == nullptr) {
    EXPECT_EQ(ktsys_GetVoltage(0, &value), STATUS_UNAVAILABLE);
    EXPECT_EQ(ktsys_SetVoltage(0, 1), STATUS_UNAVAILABLE);
    own = acq.mCCDVoltageAdjust = TCCDVoltageAdjust::CreateCCDVoltageInstance(kFalcorUltra);
  }
  ASSERT_NE(acq.mCCDVoltageAdjust, nullptr);
  // The setter takes a wider number than it keeps: 0x1A5 loses its 0x100 and reads back as 0xA5.
  // The status below behaves alike, with 0x101 becoming 1.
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
  // A null output is reported as STATUS_PARAM1_INVALID here and in the string query below,
  // although in both it is the second argument.
  EXPECT_EQ(ktsys_GetVoltage(0, nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetVoltageEEPROMString(0, nullptr, 4), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetVoltageAdjustStatus(nullptr), STATUS_PARAM1_INVALID);
  // An adjuster made by the test is deleted here and the slot's pointer cleared, so that nothing
  // later follows or frees a dangling pointer. One that the slot already had is left to the slot.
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
  // The 5s survive: unlike the vernier query, this refusal does not touch the outputs.
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(address, 5u);
}


TEST_F(SystemCallsTest, DebugOutputRoutinesAreUnavailableAndSwitchEveryLevelOn) {
  bool enabled = false;
  int location = 0;
  // Wrapping the calls lets one loop run them in order and name a failing one by its index. The
  // captured variables show afterwards that the getters delivered no value.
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
  // The levels are read from TKelvoDebugOutput directly, as the library's getters answer
  // STATUS_UNAVAILABLE. Level 1 was asked to go off above, yet it must read on like the rest.
  // Starting from false makes an unwritten output fail.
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
  // 488 is the segment's size: 8 bytes ahead of the text plus the text's 480. The spaces around it
  // keep the search from matching part of a longer number.
  EXPECT_NE(segments.find(" 488 "), std::string::npos) << segments;

  // The reset empties the whole table, including the entry of the other process, and must not
  // leave this process holding the semaphore.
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
  // The dump ends in four characters: quote, space, bracket and newline. The first character after
  // the opening that is not an x must therefore sit at size - 4; anything earlier would be stray
  // bytes read into the text.
  EXPECT_EQ(data.find_first_not_of('x', head.size()), data.size() - 4) << "text, then the closing quote";
  EXPECT_LE(data.size() - 4 - head.size(), 480u);
  // A System V segment can outlive the process, so the filled text is cleared rather than left for
  // whoever attaches next.
  ktsys_ResetSharedMemory();
}

TEST_F(SystemCallsTest, InitialisedMeansNeitherUninitialisedNorFailed) {
  const struct {
    int state;
    int initialised;
  } cases[] = {{kSlotNotInitialised, 0}, {kSlotIdle, 1}, {kSlotInitialisingOrFailed, 0}, {kSlotAcquiring, 1}};
  // No camera is brought up in slot 4: the state word alone decides the answer. The call itself
  // succeeds in all four states, including the uninitialised one, and the -1 shows that the output
  // was really written.
  PCICardNum = 4;
  for (const auto& c : cases) {
    mMicroStatus[4] = c.state;
    int initialised = -1;
    EXPECT_EQ(ktsys_IsInitialised(&initialised), STATUS_SUCCESS);
    EXPECT_EQ(initialised, c.initialised) << c.state;
  }
  // Both globals are put back so that later tests do not find slot 4 current or marked as
  // acquiring.
  mMicroStatus[4] = kSlotNotInitialised;
  PCICardNum = 0;
  EXPECT_EQ(ktsys_IsInitialised(nullptr), STATUS_PARAM1_INVALID);
}

}  // namespace
