// Bringing a camera up and shutting it down end to end, through libkelvo.so
// as an application loads it, on the simulated USB camera, and a program that
// exits with its camera up.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "LoadedLibraryFixture.h"

namespace {

constexpr int kFalcorUltra = 17;

class CameraLifecycleTest : public LoadedLibraryTest {
 protected:
  // The slot's state as a call that refuses a slot that is not up sees it:
  // 20013 while it is failed (state 2), 20075 once it is shut down (state
  // 0), its temperature status (20034 to 20037) while it is idle.
  enum TSeen { kUp, kFailed, kDown, kOther };
  TSeen SlotSeen() {
    float sensor = 0, target = 0, ambient = 0, volts = 0;
    const unsigned int code = kelvo.GetTemperatureStatus(&sensor, &target, &ambient, &volts);
    if (code == 20013) return kFailed;
    if (code == 20075) return kDown;
    return code >= 20034 && code <= 20037 ? kUp : kOther;
  }
  // The transfers the camera received (not the bus scan's opening and
  // closing of devices).
  static std::size_t Requests(simcam::TSimulatedUsbCamera& camera) {
    std::size_t n = 0;
    for (const usbsim_record& r : camera.Records())
      if (r.op >= USBSIM_OP_CONTROL && r.op <= USBSIM_OP_INTERRUPT_WRITE) ++n;
    return n;
  }
  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The device bring-up's entry line in the library log (debug records: the
  // detector INI asks for them).
  static constexpr const char* kDeviceBringUp = "InitializeDevice(char";
  static constexpr const char* kDebugLog = "plogSeverity=5\n";
};

TEST_F(CameraLifecycleTest, UsbCameraComesUpClaimedAndGoesDownReleased) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
  ASSERT_TRUE(camera.Ready()) << "the stand-in USB library and the head EEPROM encoder";
  std::string dir = simcam::ConfigFolder("lifecycle_usb", std::string("Operation=4\n") + kDebugLog);
  // Another process that loads the library while this one holds the camera
  // is refused without a request reaching the camera.
  TWaitingChild other([&] {
    TLoadedKelvo library;
    if (!library.Load()) return 2;
    const std::size_t before = Requests(camera);
    const unsigned int answer = library.Initialize(&dir[0]);
    if (Requests(camera) != before) return 3;
    return answer == 20992 ? 0 : 4;
  });
  ASSERT_TRUE(kelvo.Load()) << dlerror();

  ASSERT_EQ(kelvo.Initialize(&dir[0]), 20002u) << Log();
  EXPECT_EQ(SlotSeen(), kUp);
  const std::vector<std::string> lines = TableLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(Self() + ": U: ", 0), 0u) << lines[0];

  // This process owns the camera already: the device is not brought up
  // again (the slot's background threads go on polling it meanwhile).
  const std::size_t before = Count(Log(), kDeviceBringUp);
  EXPECT_EQ(kelvo.Initialize(&dir[0]), 20002u);
  EXPECT_EQ(Count(Log(), kDeviceBringUp), before);
  EXPECT_EQ(before, 1u);
  other.Go();
  EXPECT_EQ(other.Wait(), 0) << "2: not loaded, 3: a request reached the camera, 4: not refused";

  EXPECT_EQ(kelvo.ShutDown(), 20002u);
  EXPECT_EQ(SlotSeen(), kDown);
  EXPECT_TRUE(TableLines().empty());
  EXPECT_EQ(kelvo.ShutDown(), 20075u);
}

}  // namespace

namespace {

// A bring-up that fails: how the camera or its configuration folder is
// spoiled, and the code Initialize answers.
struct TFailedBringUp {
  const char* what;
  int version;
  simcam::THeadEEPROM eeprom;
  simcam::TFirmware firmware;
  // Applied to the plugged camera and the folder before loading the library.
  void (*spoil)(simcam::TSimulatedUsbCamera& camera, const std::string& dir);
  unsigned int code;
};

void PrintTo(const TFailedBringUp& c, std::ostream* out) { *out << c.what; }

void Unspoiled(simcam::TSimulatedUsbCamera&, const std::string&) {}
void FullSpeedPort(simcam::TSimulatedUsbCamera& camera, const std::string&) {
  camera.Sim().set_max_packet_size(camera.Device(), 64);
}
void NoMasterFile(simcam::TSimulatedUsbCamera&, const std::string& dir) { std::remove((dir + "/master.txt").c_str()); }
void NoPatternFile(simcam::TSimulatedUsbCamera&, const std::string& dir) {
  std::remove((dir + "/PAT4_1A.txt").c_str());
}

class FailedBringUpTest : public CameraLifecycleTest, public ::testing::WithParamInterface<TFailedBringUp> {};

// Every failure leaves the camera shut down and unclaimed.
TEST_P(FailedBringUpTest, LeavesTheSlotShutDownAndUnclaimed) {
  const TFailedBringUp& c = GetParam();
  usb.push_back(std::make_unique<simcam::TSimulatedUsbCamera>(kFalcorUltra, c.version, c.eeprom, c.firmware));
  ASSERT_TRUE(usb.back()->Ready());
  std::string dir = simcam::ConfigFolder("lifecycle_fail", "Operation=4\n");
  c.spoil(*usb.back(), dir);
  ASSERT_TRUE(kelvo.Load()) << dlerror();

  EXPECT_EQ(kelvo.Initialize(&dir[0]), c.code);
  EXPECT_EQ(SlotSeen(), kDown);
  EXPECT_TRUE(TableLines().empty());
  EXPECT_EQ(kelvo.ShutDown(), 20075u);
}

using simcam::TFirmware;
using simcam::THeadEEPROM;
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedBringUpTest,
    ::testing::Values(
        TFailedBringUp{"full_speed_port", 42, THeadEEPROM::kPresent, TFirmware::kInMemory, FullSpeedPort, 20089},
        TFailedBringUp{"no_firmware_file", 42, THeadEEPROM::kPresent, TFirmware::kDownloaded, Unspoiled, 20096},
        TFailedBringUp{"no_head_eeprom", 42, THeadEEPROM::kAbsent, TFirmware::kInMemory, Unspoiled, 20990},
        TFailedBringUp{"unknown_structure", 43, THeadEEPROM::kPresent, TFirmware::kInMemory, Unspoiled, 20006},
        TFailedBringUp{"no_master_file", 42, THeadEEPROM::kPresent, TFirmware::kInMemory, NoMasterFile, 20006},
        TFailedBringUp{"no_pattern_file", 42, THeadEEPROM::kPresent, TFirmware::kInMemory, NoPatternFile, 20006}),
    [](const ::testing::TestParamInfo<TFailedBringUp>& info) { return std::string(info.param.what); });

// With the detector INI's debug flag, head data that cannot be used is
// answered without the shut-down: the slot stays failed with its objects
// for inspection, and ShutDown removes them.
TEST_F(CameraLifecycleTest, DebugFlagKeepsAFailedSlotForInspection) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  std::string dir = simcam::ConfigFolder("lifecycle_debug", "Operation=4\nDebug=8\n");
  std::remove((dir + "/master.txt").c_str());
  ASSERT_TRUE(kelvo.Load()) << dlerror();

  EXPECT_EQ(kelvo.Initialize(&dir[0]), 20006u);
  EXPECT_EQ(SlotSeen(), kFailed);
  // The objects a bring-up makes whatever the head data: the capability
  // object among them.
  KelvoCapabilities caps{};
  caps.size = sizeof caps;
  EXPECT_EQ(kelvo.GetCapabilities(&caps), 20002u);
  EXPECT_EQ(kelvo.ShutDown(), 20002u);
  EXPECT_EQ(SlotSeen(), kDown);
  EXPECT_TRUE(TableLines().empty());
}

// Configuration folders that cannot be used: a path the detector INI's
// path cannot hold is refused before anything is made or asked of the
// camera.
TEST_F(CameraLifecycleTest, FolderTooLongForTheDetectorINIIsRefusedBeforeAnything) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
  ASSERT_TRUE(camera.Ready());
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  const std::size_t before = Requests(camera);
  // "detector.ini" joined to it takes 239 characters and more.
  for (std::size_t length : {228u, 240u, 300u}) {
    std::string dir = "/" + std::string(length - 2, 'd') + "/";
    EXPECT_EQ(kelvo.Initialize(&dir[0]), 20066u) << length;
    EXPECT_EQ(SlotSeen(), kDown);
  }
  EXPECT_EQ(Requests(camera), before);
  EXPECT_TRUE(TableLines().empty());
}

}  // namespace

namespace {

class CoolerLifecycleTest : public CameraLifecycleTest {
 protected:
  // A camera whose head has the thermal model, cooler limits -60 to 20.
  simcam::TSimulatedUsbCamera& PlugCooledCamera() {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
    EXPECT_TRUE(camera.Ready());
    EXPECT_TRUE(camera.AttachThermalHead(-60, 20));
    return camera;
  }
  int Running(simcam::TSimulatedUsbCamera& camera) { return camera.Sim().cooler_running(camera.Device()); }
  // The bytes of each I2C write the camera received (register first).
  static std::vector<std::vector<uint8_t>> I2CWrites(simcam::TSimulatedUsbCamera& camera) {
    constexpr int kI2CWriteRequest = 0xB1;
    std::vector<std::vector<uint8_t>> out;
    for (const usbsim_record& r : camera.Records(USBSIM_OP_CONTROL))
      if (r.request == kI2CWriteRequest && (r.request_type & 0x80) == 0)
        out.emplace_back(r.data, r.data + std::min<unsigned>(r.length, USBSIM_RECORD_DATA));
    return out;
  }
};

// The bring-up leaves the cooler as it finds it: a camera found off stays
// off, and one the application left cooling at -20 °C goes on cooling
// towards -20 °C (its head reports the cooler on either way, with a target
// of 0 in its status).
TEST_F(CoolerLifecycleTest, BringUpLeavesTheCoolerAsItFindsIt) {
  for (const bool cooling : {false, true}) {
    SCOPED_TRACE(cooling ? "found cooling at -20" : "found off");
    simcam::TSimulatedUsbCamera& camera = PlugCooledCamera();
    if (cooling) ASSERT_EQ(camera.Sim().start_cooling(camera.Device(), -20.0), 0);
    std::string dir = simcam::ConfigFolder("lifecycle_cooling", std::string("Operation=4\n") + kDebugLog);
    ASSERT_TRUE(kelvo.Load()) << dlerror();

    ASSERT_EQ(kelvo.Initialize(&dir[0]), 20002u);
    EXPECT_EQ(Running(camera), cooling ? 1 : 0);
    double last = 0;
    const int writes = camera.Sim().set_point_writes(camera.Device(), &last);
    if (cooling && writes > 0) EXPECT_NEAR(last, -20.0, 0.5) << "the target the camera was found with";
    if (!cooling) EXPECT_EQ(writes, 0) << Log();
    EXPECT_EQ(kelvo.ShutDown(), 20002u);
    kelvo.Unload();
    usb.clear();
  }
}

// Shutting down switches the cooler off unless the slot keeps cooling.
TEST_F(CoolerLifecycleTest, ShutDownLeavesTheCoolerAsTheCoolerModeSays) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    simcam::TSimulatedUsbCamera& camera = PlugCooledCamera();
    std::string dir = simcam::ConfigFolder("lifecycle_cooler_mode", std::string("Operation=4\n") + kDebugLog);
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    // The lines of this round: a library linked with the program keeps
    // writing the log it began at the start.
    const std::size_t logStart = Log().size();
    ASSERT_EQ(kelvo.Initialize(&dir[0]), 20002u);
    ASSERT_EQ(kelvo.SetTemperature(-30), 20002u);
    ASSERT_EQ(kelvo.CoolerON(), 20002u);
    ASSERT_EQ(Running(camera), 1);
    ASSERT_EQ(kelvo.SetCoolerMode(mode), 20002u);

    const std::size_t writes = I2CWrites(camera).size();
    double last = 0;
    const int setPoints = camera.Sim().set_point_writes(camera.Device(), &last);
    EXPECT_EQ(kelvo.ShutDown(), 20002u);
    // A slot that keeps cooling sends the cooler nothing; otherwise the head's
    // cooler is inhibited (engine register 0xB0, bit 0 clear).
    const std::vector<std::vector<uint8_t>> after = I2CWrites(camera);
    bool inhibited = false;
    for (std::size_t i = writes; i < after.size(); ++i)
      if (after[i].size() >= 2 && after[i][0] == 0xB0 && (after[i][1] & 1) == 0) inhibited = true;
    EXPECT_EQ(inhibited, mode == 0);
    if (mode == 1) {
      EXPECT_EQ(camera.Sim().set_point_writes(camera.Device(), &last), setPoints);
    }
    const std::string log = Log().substr(logStart);
    EXPECT_EQ(Count(log, "Cooler not switched off!"), mode == 1 ? 1u : 0u);
    EXPECT_EQ(Count(log, "Switching off cooler..."), mode == 1 ? 0u : 1u);
    kelvo.Unload();
    usb.clear();
  }
}

}  // namespace

namespace {

std::size_t ThreadCount() {
  std::size_t n = 0;
  for (const std::string& line : {KelvoTest::ReadFile("/proc/self/status")}) {
    const std::size_t at = line.find("Threads:");
    if (at != std::string::npos) n = static_cast<std::size_t>(std::atol(line.c_str() + at + 8));
  }
  return n;
}

// Unloading the library with a camera up that keeps cooling leaves the
// cooler on, closes the device and ends every thread of the slot.
// The unload runs in a process of its own, which ends without its exit
// work: what the library leaves allocated then is the process's.
TEST_F(CoolerLifecycleTest, UnloadWithTheCameraUpKeepsItCoolingAndEndsItsThreads) {
  KELVO_LOADED_ONLY("a library linked with the program is unloaded only as the process ends");
  simcam::TSimulatedUsbCamera& camera = PlugCooledCamera();
  std::string dir = simcam::ConfigFolder("lifecycle_unload", "Operation=4\n");
  TWaitingChild child([&] {
    TLoadedKelvo library;
    if (!library.Load()) return 2;
    const std::size_t loaded = ThreadCount();
    if (library.Initialize(&dir[0]) != 20002 || library.SetTemperature(-30) != 20002 ||
        library.CoolerON() != 20002 || library.SetCoolerMode(1) != 20002)
      return 3;
    // The slot's threads: the USB transport's four and the temperature
    // thread.
    constexpr std::size_t kSlotThreads = 5;
    const std::size_t up = ThreadCount();
    if (up < loaded + kSlotThreads) return 4;
    const std::size_t closes = camera.Records(USBSIM_OP_CLOSE).size();
    library.Unload();
    if (Running(camera) != 1) return 5;
    if (camera.Records(USBSIM_OP_CLOSE).size() <= closes) return 6;
    return ThreadCount() <= up - kSlotThreads ? 0 : 7;
  });
  child.Go();
  EXPECT_EQ(child.Wait(), 0) << "3: not brought up, 5: cooler off, 6: device not closed, 7: threads left";
}

}  // namespace

namespace {

// ShutDown leaves the camera safe and the library holding nothing of it: the
// EM gain register gets its off value, a thread waiting for an image wakes,
// and a background set before is gone once the camera is up again.
TEST_F(CoolerLifecycleTest, ShutDownSwitchesTheGainOffWakesWaitersAndDropsTheBackground) {
  simcam::TSimulatedUsbCamera& camera = PlugCooledCamera();
  std::string dir = simcam::ConfigFolder("lifecycle_safe", "Operation=4\n");
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  ASSERT_EQ(kelvo.Initialize(&dir[0]), 20002u);
  std::vector<kelvo32> image(64, 7);
  const unsigned int neverSet = kelvo.GetBackground(image.data(), 64);
  ASSERT_EQ(kelvo.SetBackground(image.data(), 64), 20002u);
  ASSERT_EQ(kelvo.GetBackground(image.data(), 64), 20002u);
  std::thread waiter([&] { kelvo.WaitForAcquisition(); });
  const std::size_t before = I2CWrites(camera).size();

  EXPECT_EQ(kelvo.ShutDown(), 20002u);
  waiter.join();
  const std::vector<std::vector<uint8_t>> writes = I2CWrites(camera);
  const std::vector<uint8_t> gainOff = {12, 0x20, 0};
  EXPECT_NE(std::find(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end(), gainOff), writes.end())
      << "an engine-FPGA head's EM gain register off";

  ASSERT_EQ(kelvo.Initialize(&dir[0]), 20002u);
  EXPECT_EQ(kelvo.GetBackground(image.data(), 64), neverSet);
}

// ShutDown leaves a camera with analogue outputs at 0: the output scale set
// to its first range, then both outputs written 0 at 16 bits.
TEST_F(CoolerLifecycleTest, ShutDownSetsTheAnalogueOutputsToZero) {
  simcam::TSimulatedUsbCamera& camera = PlugCooledCamera();
  std::string dir = simcam::ConfigFolder("lifecycle_dac", "Operation=4\n");
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  ASSERT_EQ(kelvo.Initialize(&dir[0]), 20002u);
  ASSERT_EQ(kelvo.SetDACOutput(1, 16, 40000), 20002u);
  ASSERT_EQ(kelvo.SetDACOutput(2, 12, 4000), 20002u);
  const std::size_t before = I2CWrites(camera).size();

  EXPECT_EQ(kelvo.ShutDown(), 20002u);
  const std::vector<std::vector<uint8_t>> all = I2CWrites(camera);
  const std::vector<std::vector<uint8_t>> writes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  const auto at = [&](const std::vector<uint8_t>& bytes) { return std::find(writes.begin(), writes.end(), bytes); };
  const std::vector<uint8_t> scale = {0x2A, 0}, first = {0x30, 0, 0}, second = {0x31, 0, 0};
  ASSERT_NE(at(scale), writes.end()) << "the output scale set to its first range";
  ASSERT_NE(at(first), writes.end()) << "output 1 at 0";
  ASSERT_NE(at(second), writes.end()) << "output 2 at 0";
  EXPECT_LT(at(scale), at(first));
  EXPECT_LT(at(first), at(second));
}

// A program that loads the library, brings a slot up with its cooler on and
// exits with the slot up: the library's own unload at exit switches the
// cooler off, closes the device and removes the system table. The program
// runs under a log, table key and semaphore of its own, with no camera of
// this test's plugged in; the time scale in its environment is what its log
// reports first. The unload leaves the slot's objects to the camera's
// shut-down, which the program never makes: their memory is not a leak to
// report. An exit that waits on an object already destroyed never ends: the
// program is killed long after its few seconds. The library is linked twice,
// its load and unload hooks last and first on the link line: what the load
// and the unload do must not depend on that order.
TEST_F(CameraLifecycleTest, ProgramExitsWithASlotUpThroughTheLibrarysHooks) {
  for (const char* library : {KELVO_LIBRARY, HOOKS_FIRST_LIBRARY}) {
    SCOPED_TRACE(library);
    const std::string log = KelvoTest::UniquePath("exit_with_slot.log");
    const std::string key = KelvoTest::UniqueKeyPath("exit_with_slot_key");
    const std::string semaphore = KelvoTest::UniqueName("exit_with_slot_semaphore");
    ASSERT_TRUE(KelvoTest::WriteFile(key, "key"));
    const std::string command = "env -u USBSIM_PLUG_AT_LOAD ASAN_OPTIONS=detect_leaks=0 KELVO_TIME_SCALE=0.01 "
                                "KELVO_LOG_FILE=" + log + " KELVO_SHM_KEY_PATH=" + key +
                                " KELVO_SEMAPHORE_NAME=" + semaphore + " timeout -s KILL 300 " + EXIT_PROGRAM + " " +
                                library + " 2>&1";
    int status = -1;
    const std::string output = KelvoTest::RunCommand(command, &status);
    std::string firstLine;
    std::getline(std::ifstream(log), firstLine);
    const key_t tableKey = ftok(key.c_str(), 0);
    const int segment = tableKey == -1 ? -1 : shmget(tableKey, 0, 0);
    sem_unlink(("/" + semaphore).c_str());
    std::remove(key.c_str());
    std::remove(log.c_str());

    EXPECT_EQ(status, 0) << output;
    int setPoints = -1, afterUnload = -1, closed = -1;
    const std::size_t up = output.find("slot up: set points ");
    ASSERT_NE(up, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + up, "slot up: set points %d", &setPoints), 1) << output;
    const std::size_t unload = output.find("unload: set points ");
    ASSERT_NE(unload, std::string::npos) << "the unload ran before the camera went: " << output;
    ASSERT_EQ(std::sscanf(output.c_str() + unload, "unload: set points %d, device closed %d", &afterUnload, &closed),
              2);
    EXPECT_EQ(afterUnload, setPoints + 1) << "the cooler switched off";
    EXPECT_EQ(closed, 1) << "the device was closed";
    EXPECT_NE(firstLine.find("KELVO_TIME_SCALE"), std::string::npos) << firstLine;
    EXPECT_EQ(segment, -1) << "the unload at exit removed the table";
  }
}

// A key path that does not exist (no library installed where the default
// names one) gives the key ftok then answers, which every such process
// shares: the first brings the camera up, the second finds it held. That
// key is the machine's, so the case runs again in an IPC namespace of its
// own, where it meets no other table.
TEST_F(CameraLifecycleTest, MissingKeyPathGivesOneTableThatTheProcessesShare) {
  KELVO_LOADED_ONLY("a linked library attached its table before the case began");
  if (std::getenv("KELVO_TEST_OWN_IPC_NAMESPACE") == nullptr) {
    int status = -1;
    KelvoTest::RunCommand("unshare --ipc true 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "no IPC namespace of its own can be made here";
    char self[4096] = "";
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    const std::string output = KelvoTest::RunCommand(
        std::string("unshare --ipc env KELVO_TEST_OWN_IPC_NAMESPACE=1 ") + self +
            " --gtest_filter=CameraLifecycleTest.MissingKeyPathGivesOneTableThatTheProcessesShare 2>&1",
        &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  const std::string missing = KelvoTest::UniquePath("no_key_folder") + "/libkelvo.so";
  setenv("KELVO_SHM_KEY_PATH", missing.c_str(), 1);
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready()) << "the stand-in USB library and the head EEPROM encoder";
  std::string dir = simcam::ConfigFolder("missing_key", "Operation=4\n");
  TWaitingChild second([&] {
    TLoadedKelvo library;
    if (!library.Load()) return 2;
    return library.Initialize(&dir[0]) == 20992u ? 0 : 1;
  });
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  EXPECT_EQ(kelvo.Initialize(&dir[0]), 20002u) << Log();
  shmid_ds table{};
  const int segment = shmget(static_cast<key_t>(-1), 0, 0);
  ASSERT_GE(segment, 0) << "the table is the segment of the key -1";
  ASSERT_EQ(shmctl(segment, IPC_STAT, &table), 0);
  EXPECT_EQ(table.shm_segsz, 488u);
  second.Go();
  EXPECT_EQ(second.Wait(), 0) << "1: the second process was not refused the camera";
  EXPECT_EQ(kelvo.ShutDown(), 20002u);
}

// A table that exists under the key but cannot be attached (here a segment
// of another size) is no sign that another process holds the camera: the
// bring-up fails as a request the lower layer could not complete, and the
// log says why.
TEST_F(CameraLifecycleTest, TableThatCannotBeAttachedFailsTheBringUpAndTheLogSaysWhy) {
  KELVO_LOADED_ONLY("a linked library attached its table before the case began");
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready()) << "the stand-in USB library and the head EEPROM encoder";
  std::string dir = simcam::ConfigFolder("unattached_table", "Operation=4\n");
  const key_t key = ftok(keyPath.c_str(), 0);
  ASSERT_NE(key, static_cast<key_t>(-1));
  const int other = shmget(key, 100, IPC_CREAT | IPC_EXCL | 0660);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  EXPECT_EQ(kelvo.Initialize(&dir[0]), 20001u) << Log();
  kelvo.Unload();
  shmctl(other, IPC_RMID, nullptr);
  const std::string log = Log();
  char expected[64];
  std::snprintf(expected, sizeof expected, "key[ 0x%08x ] errno[ %d:", static_cast<unsigned int>(key), EINVAL);
  EXPECT_NE(log.find("System table not attached"), std::string::npos) << log;
  EXPECT_NE(log.find(expected), std::string::npos) << log;
}

}  // namespace
