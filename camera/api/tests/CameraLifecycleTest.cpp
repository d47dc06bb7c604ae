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

  EXPECT_EQ(kelvo.ShutDown(), 20002u);
  EXPECT_EQ(SlotSeen(), kDown);
  EXPECT_TRUE(TableLines().empty());
  EXPECT_EQ(kelvo.ShutDown(), 20075u);
}

}  // namespace
