// A fatal signal in a process that has a camera up, through libkelvo.so as
// an application loads it: the library's handler has the camera shut down
// and the library finalised before the signal ends the process, so another
// process brings the camera up at once; also when the signal stops the
// thread that waits for the images of a running series.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "LoadedAcquisitionFixture.h"
#include "LoadedLibraryFixture.h"

namespace {

constexpr int kFalcorUltra = 17;

using FatalSignalCameraTest = LoadedLibraryTest;

// Whether the process's thread tid sleeps (state S in its stat record).
bool Sleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string record;
  std::getline(stat, record);
  const std::size_t end = record.rfind(')');
  return end != std::string::npos && end + 2 < record.size() && record[end + 2] == 'S';
}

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

// The thread the signal stops waits for the images of a running series:
// the shut-down the handler runs must not wait for that wait to end.
TEST_F(FatalSignalCameraTest, SignalDuringAWaitForImagesShutsTheCameraDownPromptly) {
  KELVO_LOADED_ONLY("the process that takes the signal loads the library after the fork");
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
  ASSERT_TRUE(camera.Ready()) << "the stand-in USB library and the head EEPROM encoder";
  std::string dir = simcam::ConfigFolder("signal_wait_usb", "Operation=4\nplogSeverity=5\n");
  const std::string errors = KelvoTest::UniquePath("signal_wait_stderr");
  for (int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(number);
    TWaitingChild holder([&] {
      signal(number, SIG_DFL);
      const int error = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (error < 0 || dup2(error, STDERR_FILENO) < 0) return 2;
      TLoadedKelvo library;
      TAcquisitionCalls call;
      if (!library.Load() || !call.Resolve(library.handle)) return 2;
      if (library.Initialize(&dir[0]) != 20002u) return 3;
      if (call.SetReadMode(4) != 20002u || call.SetImage(1, 1, 1, 16, 1, 4) != 20002u ||
          call.SetAcquisitionMode(3) != 20002u || call.SetExposureTime(0.01f) != 20002u ||
          call.SetNumberKinetics(5) != 20002u || call.StartAcquisition() != 20002u)
        return 5;
      // The camera sends nothing: the wait lasts until the signal. The
      // signal goes to this thread once it has slept in the wait a while.
      const pid_t waiter = getpid();
      const pthread_t self = pthread_self();
      std::atomic<bool> waiting{false};
      std::thread signaller([&] {
        while (!waiting.load()) poll(nullptr, 0, 1);
        for (int asleep = 0; asleep < 20; poll(nullptr, 0, 1)) asleep = Sleeps(waiter) ? asleep + 1 : 0;
        pthread_kill(self, number);
      });
      waiting = true;
      library.WaitForAcquisition();
      signaller.join();
      for (int round = 0; round < 1000; ++round) poll(nullptr, 0, 10);
      return 4;
    });
    std::ofstream(logPath, std::ios::trunc);
    holder.Go();
    EXPECT_EQ(holder.Wait(), 128 + number) << "2: not loaded, 3: not brought up, 4: not ended, 5: no series";
    const std::string log = Log();
    EXPECT_EQ(KelvoTest::ReadFile(errors).find("did not end within"), std::string::npos) << KelvoTest::ReadFile(errors);
    EXPECT_NE(log.find("Fatal signal " + std::to_string(number)), std::string::npos) << log;
    EXPECT_NE(log.find("Switching off cooler"), std::string::npos) << "the shut-down ran to the cooler";
    EXPECT_NE(log.find("Destroying micro"), std::string::npos) << "the shut-down went on to the device";
    EXPECT_TRUE(TableLines().empty()) << "the camera is no longer claimed";
    sem_t* semaphore = sem_open(("/" + semaphoreName).c_str(), 0);
    ASSERT_NE(semaphore, SEM_FAILED);
    int value = -1;
    sem_getvalue(semaphore, &value);
    sem_close(semaphore);
    EXPECT_EQ(value, 1) << "the semaphore is free";
  }
  std::remove(errors.c_str());

  ASSERT_TRUE(kelvo.Load()) << dlerror();
  EXPECT_EQ(kelvo.Initialize(&dir[0]), 20002u) << Log();
  EXPECT_EQ(kelvo.ShutDown(), 20002u);
}

// SIGKILL cannot be caught: the killed holder's line stays in the table,
// but holds nothing once its process is gone. A living holder still keeps
// the camera.
TEST_F(FatalSignalCameraTest, CameraOfAKilledHolderIsBroughtUpAndItsLineDropped) {
  KELVO_LOADED_ONLY("the process that is killed loads the library after the fork");
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
  ASSERT_TRUE(camera.Ready()) << "the stand-in USB library and the head EEPROM encoder";
  std::string dir = simcam::ConfigFolder("killed_holder_usb", "Operation=4\n");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  TWaitingChild holder([&] {
    close(ready[0]);
    TLoadedKelvo library;
    if (!library.Load() || library.Initialize(&dir[0]) != 20002u) return 3;
    const char up = 1;
    if (write(ready[1], &up, 1) != 1) return 2;
    for (;;) pause();
  });
  close(ready[1]);
  holder.Go();
  char up = 0;
  ASSERT_EQ(read(ready[0], &up, 1), 1) << "the holder brought the camera up";
  close(ready[0]);
  ASSERT_EQ(TableLines().size(), 1u);

  // Held by a living process: refused.
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  EXPECT_EQ(kelvo.Initialize(&dir[0]), 20992u) << Log();
  kelvo.Unload();

  ASSERT_EQ(holder.Kill(), 128 + SIGKILL);
  ASSERT_EQ(TableLines().size(), 1u) << "a killed process removes nothing";
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  EXPECT_EQ(kelvo.Initialize(&dir[0]), 20002u) << Log();
  const std::vector<std::string> lines = TableLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, lines[0].find(':')), Self()) << lines[0];
  EXPECT_EQ(kelvo.ShutDown(), 20002u);
}

}  // namespace
