// Bringing a camera up and shutting it down end to end, through libkelvo.so
// as an application loads it, on the simulated USB camera.
#include <cstring>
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
  static constexpr const char* kDeviceBringUp = "InitializeDevice(char*)@";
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
