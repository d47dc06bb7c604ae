// The library's load and unload through its own routines, which libkelvo.so
// does not export: the log, the semaphore and the system table under names
// of the test's own, a second process attaching to the table, unloading with
// slots up and the handle counter. A program that exits with a slot up is
// run from CameraLifecycleTest.cpp.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "KelvoClock.h"
#include "LibraryNamesFixture.h"

namespace {

// The segment of a key path as another process finds it; -1 when there is
// none.
int SegmentOf(const std::string& keyPath) {
  const key_t key = ftok(keyPath.c_str(), 0);
  return key == -1 ? -1 : shmget(key, 0, 0);
}

class LibraryLifetimeTest : public LibraryNamesTest {
 protected:
  // The library loaded and a Falcor Ultra head up in slot 0 with its
  // temperature thread and its cooler on; system is the detector INI's
  // [System] section.
  simcam::TSimulatedUsbCamera& CoolingSlot(const std::string& system) {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
    EXPECT_TRUE(camera.Ready());
    GiveThermalHead(camera, -80, 20);
    EXPECT_EQ(InitialiseLibrary(), 0u);
    EXPECT_EQ(BringUp(0, system), STATUS_SUCCESS);
    EXPECT_EQ(SetTemperature(-20), STATUS_SUCCESS);
    EXPECT_EQ(CoolerON(), STATUS_SUCCESS);
    EXPECT_NE(gblTempThreads[0], nullptr);
    return camera;
  }
};

TEST_F(LibraryLifetimeTest, LoadMakesTheLogTheSemaphoreAndTheTable) {
  // A link planted at the log's name goes; the file it points to stays.
  const std::string target = KelvoTest::UniquePath("planted_target");
  ASSERT_TRUE(KelvoTest::WriteFile(target, "keep"));
  ASSERT_EQ(symlink(target.c_str(), logPath.c_str()), 0);

  ASSERT_EQ(InitialiseLibrary(), 0u);
  struct stat info {};
  ASSERT_EQ(lstat(logPath.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode)) << "the log is a file of its own";
  EXPECT_EQ(KelvoTest::ReadFile(target), "keep");
  std::remove(target.c_str());

  sem_t* semaphore = sem_open(("/" + semaphoreName).c_str(), 0);
  EXPECT_NE(semaphore, SEM_FAILED) << "the semaphore exists";
  if (semaphore != SEM_FAILED) sem_close(semaphore);

  const int segment = SegmentOf(keyPath);
  ASSERT_GE(segment, 0);
  shmid_ds status{};
  ASSERT_EQ(shmctl(segment, IPC_STAT, &status), 0);
  EXPECT_EQ(status.shm_segsz, 488u);
  EXPECT_EQ(TableCount(), 0u);

  EXPECT_EQ(FinaliseLibrary(), 0u);
  EXPECT_EQ(SegmentOf(keyPath), -1) << "the last process to unload removes the table";
  EXPECT_EQ(FinaliseLibrary(), 0u) << "a second unload finds nothing to do";
}

TEST_F(LibraryLifetimeTest, SecondProcessAttachesWithoutClearingAndRemovesOnlyItsLines) {
  ASSERT_EQ(InitialiseLibrary(), 0u);
  ASSERT_EQ(AddSystemToSharedMemory('P', 3), 0);
  const std::string parentLine = std::to_string(getpid()) + ": P: 3\r\n";
  ASSERT_EQ(TableText(), parentLine);

  const int child = InChild([&] {
    // The child loads the library as a process of its own would.
    DetachSystemTable();
    initSemaphore = nullptr;
    InitialiseLibrary();
    if (TableText() != parentLine) return 1;
    if (AddSystemToSharedMemory('P', 4) != 0) return 2;
    FinaliseLibrary();
    return 0;
  });
  EXPECT_EQ(child, 0);
  EXPECT_EQ(TableText(), parentLine) << "the child's unload removed its own line only";
  EXPECT_EQ(TableCount(), 1u);
}

TEST_F(LibraryLifetimeTest, HandlesCountInHundredsAndStartAgainPastTheLargestInteger) {
  EXPECT_EQ(GetUniqueHandle(), 100);
  EXPECT_EQ(GetUniqueHandle(), 200);
  EXPECT_EQ(GetUniqueHandle(), 300);
  int handle = 0;
  for (int call = 4; call <= 21474836; ++call) handle = GetUniqueHandle();
  EXPECT_EQ(handle, INT_MAX - 47) << "the 21,474,836th handle";
  EXPECT_EQ(GetUniqueHandle(), 100) << "the 21,474,837th";
}

std::mutex gSleepLock;
std::vector<uint32_t> gSleeps;
void RecordSleep(uint32_t ms) {
  std::lock_guard<std::mutex> lock(gSleepLock);
  gSleeps.push_back(ms);
}

TEST_F(LibraryLifetimeTest, UnloadSwitchesCoolersOffClosesDevicesAndStopsThreadsAtOnce) {
  simcam::TSimulatedUsbCamera& camera = CoolingSlot("Operation=4\n");
  ASSERT_FALSE(HasFailure());
  const int setPoints = camera.Sim().set_point_writes(camera.Device(), nullptr);

  // Real time from here: the thread waits 5 s between its polls.
  KelvoUtility::SetTimeScale(1.0);
  KelvoUtility::SetSleepObserver(RecordSleep);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FinaliseLibrary(), 0u);
  const auto took = std::chrono::steady_clock::now() - start;
  KelvoUtility::SetSleepObserver(nullptr);
  EXPECT_LT(took, std::chrono::seconds(2)) << "the thread is woken, not waited for";
  for (uint32_t ms : gSleeps) EXPECT_LT(ms, 5000u);
  EXPECT_EQ(gblTempThreads[0], nullptr);
  EXPECT_EQ(mTemperature[0].coolerOn, 0);
  EXPECT_EQ(camera.Sim().set_point_writes(camera.Device(), nullptr), setPoints + 1) << "the cooler switched off";
  EXPECT_FALSE(camera.Records(USBSIM_OP_CLOSE).empty()) << "the device was closed";
}

TEST_F(LibraryLifetimeTest, UnloadLeavesACoolerThatKeepsCoolingRunning) {
  // [System] Debug bit 1 keeps the cooler running at shut-down.
  simcam::TSimulatedUsbCamera& camera = CoolingSlot("Operation=4\nDebug=2\n");
  ASSERT_FALSE(HasFailure());
  const int setPoints = camera.Sim().set_point_writes(camera.Device(), nullptr);
  EXPECT_EQ(FinaliseLibrary(), 0u);
  EXPECT_EQ(mTemperature[0].coolerOn, 1);
  EXPECT_EQ(camera.Sim().set_point_writes(camera.Device(), nullptr), setPoints);
  EXPECT_EQ(gblTempThreads[0], nullptr);
  EXPECT_FALSE(camera.Records(USBSIM_OP_CLOSE).empty());
}

}  // namespace
