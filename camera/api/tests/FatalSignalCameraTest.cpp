// A fatal signal in a process that has a camera up, through libkelvo.so as
// an application loads it: the library's handler has the camera shut down
// and the library finalised before the signal ends the process, so another
// process brings the camera up at once.
#include <poll.h>
#include <signal.h>

#include <string>
#include <vector>

#include "LoadedLibraryFixture.h"

namespace {

constexpr int kFalcorUltra = 17;

using FatalSignalCameraTest = LoadedLibraryTest;

TEST_F(FatalSignalCameraTest, SignalShutsTheCameraDownAndAnotherProcessTakesIt) {
  KELVO_LOADED_ONLY("the process that takes the signal loads the library after the fork");
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
  ASSERT_TRUE(camera.Ready()) << "the stand-in USB library and the head EEPROM encoder";
  std::string dir = simcam::ConfigFolder("signal_usb", "Operation=4\nplogSeverity=5\n");
  for (int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    TWaitingChild holder([&] {
      // A runner may start tests with SIGINT ignored; the library takes only
      // signals left at their defaults.
      signal(number, SIG_DFL);
      TLoadedKelvo library;
      if (!library.Load()) return 2;
      if (library.Initialize(&dir[0]) != 20002u) return 3;
      raise(number);
      // A sanitizer may hand the signal over at the next blocking call only.
      for (int round = 0; round < 1000; ++round) poll(nullptr, 0, 10);
      return 4;
    });
    holder.Go();
    EXPECT_EQ(holder.Wait(), 128 + number) << "2: not loaded, 3: not brought up, 4: not ended by the signal";
    const std::string log = Log();
    EXPECT_NE(log.find("Fatal signal " + std::to_string(number)), std::string::npos) << log;
    EXPECT_NE(log.find("ShutDown()"), std::string::npos) << "the camera's shut-down ran";
    EXPECT_TRUE(TableLines().empty()) << "the camera is no longer claimed";
  }

  // The semaphore and the camera are free: this process brings it up.
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  EXPECT_EQ(kelvo.Initialize(&dir[0]), 20002u) << Log();
  EXPECT_EQ(TableLines().size(), 1u);
  EXPECT_EQ(kelvo.ShutDown(), 20002u);
}

}  // namespace
