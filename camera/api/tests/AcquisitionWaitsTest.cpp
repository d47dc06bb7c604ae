// The waits and CancelWait through libkelvo.so on simulated USB cameras
// brought up with Initialize: the image-ready signal comes from the frames
// the camera sends during a series, and a second camera's series signals
// only the waits on its own handle.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "LoadedAcquisitionFixture.h"

namespace {

// The program runs the library's time at 1/100 of real time.
constexpr int kTimeScaleDivisor = 100;

#define WAIT_CALLS(X)                                                                                    \
  X(WaitForAcquisitionByHandle) X(WaitForAcquisitionByHandleTimeOut) X(GetCameraHandle) X(SetCurrentCamera) \
  X(GetCurrentCamera) X(GetAvailableCameras) X(I2CRead)

class AcquisitionWaitsTest : public LoadedAcquisitionTest {
 protected:
  // The library loaded with the cameras plugged in before, none brought up.
  void Load() {
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    std::string missing;
    ASSERT_TRUE(call.Resolve(kelvo.handle, missing)) << missing;
    ASSERT_EQ(KELVO_MISSING_CALLS(WAIT_CALLS, kelvo.handle), "");
  }
  // A series of frames images started on the current camera, none sent yet.
  void StartSeries(int frames) {
    ASSERT_NO_FATAL_FAILURE(SetSeries(frames));
    ASSERT_EQ(call.SetDMAParameters(1, 0.0f), STATUS_SUCCESS);
    ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  }
  // Frames first.. of the series sent by to, and held by the library of the
  // current camera once it counts total images.
  // The transport signals the images just after it counts them, and at the
  // end of a series just after it reports the camera idle: the test lets
  // that moment pass (in real time) before it looks at the signal.
  void Arrive(simcam::TSimulatedUsbCamera& to, unsigned frames, unsigned first, int total) {
    Send(to, Layout(frames, first));
    ASSERT_TRUE(Holds(total));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  // Two cameras plugged in and brought up, the first current.
  void BringUpTwo(kelvo32& handle0, kelvo32& handle1) {
    simcam::TSimulatedUsbCamera& first = PlugUsb(kUsbCamera);
    simcam::TSimulatedUsbCamera& second = PlugUsb(kUsbCamera);
    ASSERT_TRUE(first.Ready() && second.Ready());
    ASSERT_NO_FATAL_FAILURE(Load());
    kelvo32 cameras = 0;
    ASSERT_EQ(GetAvailableCameras(&cameras), STATUS_SUCCESS);
    ASSERT_EQ(cameras, 2);
    ASSERT_EQ(GetCameraHandle(0, &handle0), STATUS_SUCCESS);
    ASSERT_EQ(GetCameraHandle(1, &handle1), STATUS_SUCCESS);
    config = simcam::ConfigFolder("acquisition_waits", "Operation=4\n");
    up = true;
    for (kelvo32 handle : {handle1, handle0}) {
      ASSERT_EQ(SetCurrentCamera(handle), STATUS_SUCCESS);
      ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
    }
  }

  WAIT_CALLS(KELVO_CALL_MEMBER)
};

// Whether thread tid of this process is asleep in the kernel (a lock wait).
bool Sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::string::size_type end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

TEST_F(AcquisitionWaitsTest, ASignalBeforeTheWaitIsKeptAndAZeroTimeOutDoesNotBlock) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  ASSERT_NO_FATAL_FAILURE(StartSeries(3));
  EXPECT_EQ(call.WaitForAcquisitionTimeOut(0), STATUS_NO_DATA_AVAILABLE);
  // Several images before a wait make one successful wait.
  ASSERT_NO_FATAL_FAILURE(Arrive(*camera, 2, 1, 2));
  EXPECT_EQ(call.WaitForAcquisitionTimeOut(0), STATUS_SUCCESS);
  EXPECT_EQ(call.WaitForAcquisitionTimeOut(0), STATUS_NO_DATA_AVAILABLE) << "the wait cleared the event";
  ASSERT_NO_FATAL_FAILURE(Arrive(*camera, 1, 3, 3));
  EXPECT_EQ(call.WaitForAcquisition(), STATUS_SUCCESS);
}

TEST_F(AcquisitionWaitsTest, CancelWaitReleasesABlockedWaitAndTheNextWaitTimesOut) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  unsigned int released = 0;
  std::thread waiter([&] { released = call.WaitForAcquisition(); });
  // Whether the cancel comes before or during the wait, the wait ends with
  // no data.
  EXPECT_EQ(kelvo.CancelWait(), STATUS_SUCCESS);
  waiter.join();
  EXPECT_EQ(released, STATUS_NO_DATA_AVAILABLE);

  // The library's time runs at the program's scale (KELVO_TIME_SCALE): its
  // 1000 ms take at least that share of real time when the wait is not cut
  // short by a flag or an event left set.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(call.WaitForAcquisitionTimeOut(1000), STATUS_NO_DATA_AVAILABLE);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::microseconds(1000000 / kTimeScaleDivisor))
      << "the flag and the event were cleared";
}

TEST_F(AcquisitionWaitsTest, CancelWithNoWaitInProgressEndsTheNextWaitAtOnce) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  EXPECT_EQ(kelvo.CancelWait(), STATUS_SUCCESS);
  EXPECT_EQ(call.WaitForAcquisition(), STATUS_NO_DATA_AVAILABLE);
  ASSERT_NO_FATAL_FAILURE(StartSeries(1));
  ASSERT_NO_FATAL_FAILURE(Arrive(*camera, 1, 1, 1));
  EXPECT_EQ(call.WaitForAcquisitionTimeOut(0), STATUS_SUCCESS) << "the cancel is used up";
}

TEST_F(AcquisitionWaitsTest, WaitsByHandleWaitOnTheSlotThatHoldsTheHandle) {
  kelvo32 handle0 = 0, handle1 = 0;
  ASSERT_NO_FATAL_FAILURE(BringUpTwo(handle0, handle1));
  simcam::TSimulatedUsbCamera& first = *usb[0];
  simcam::TSimulatedUsbCamera& second = *usb[1];
  // A series on the camera of handle 1, the camera of handle 0 current
  // while its images arrive.
  ASSERT_EQ(SetCurrentCamera(handle1), STATUS_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(StartSeries(2));
  ASSERT_EQ(SetCurrentCamera(handle0), STATUS_SUCCESS);
  unsigned int result = 0;
  std::thread waiter([&] { result = WaitForAcquisitionByHandle(handle1); });
  Send(second, Layout(1));
  waiter.join();
  EXPECT_EQ(result, STATUS_SUCCESS);
  kelvo32 current = 0;
  ASSERT_EQ(GetCurrentCamera(&current), STATUS_SUCCESS);
  EXPECT_EQ(current, handle0);

  // The by-handle wait resets its event also when it timed out; a cancel of
  // the camera of handle 1 reaches it.
  EXPECT_EQ(WaitForAcquisitionByHandleTimeOut(handle1, 0), STATUS_NO_DATA_AVAILABLE);
  ASSERT_NO_FATAL_FAILURE(StartSeries(1));
  ASSERT_NO_FATAL_FAILURE(Arrive(first, 1, 1, 1));
  EXPECT_EQ(WaitForAcquisitionByHandleTimeOut(handle1, 0), STATUS_NO_DATA_AVAILABLE)
      << "the images of the camera of handle 0";
  EXPECT_EQ(call.WaitForAcquisitionTimeOut(0), STATUS_SUCCESS) << "its event stays set";
  ASSERT_EQ(SetCurrentCamera(handle1), STATUS_SUCCESS);
  EXPECT_EQ(kelvo.CancelWait(), STATUS_SUCCESS);
  ASSERT_EQ(SetCurrentCamera(handle0), STATUS_SUCCESS);
  EXPECT_EQ(WaitForAcquisitionByHandle(handle1), STATUS_NO_DATA_AVAILABLE);

  for (kelvo32 unknown : {handle0 + handle1 + 1, 0, -1}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(WaitForAcquisitionByHandleTimeOut(unknown, 0), STATUS_PARAM1_INVALID);
  }
  // Both cameras shut down: the series of handle 1 ends with its camera.
  ASSERT_EQ(SetCurrentCamera(handle1), STATUS_SUCCESS);
  EXPECT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  ASSERT_EQ(SetCurrentCamera(handle0), STATUS_SUCCESS);
}

// A call whose frame read a camera that is acquiring, while another thread
// selects an idle one before the call's acquiring check, is refused as
// acquiring: the check asks about the camera the call read. The racer
// reads the current camera and then waits for the controller lock, which
// an I2C read of this thread holds in its transfer; the selection is made
// inside that transfer, once the racer waits.
struct TSelectionRace {
  std::function<unsigned int()> racer;
  std::function<unsigned int()> select;
  std::atomic<pid_t> racerId{0};
  unsigned int raced = 0, selected = 0;
  bool waited = false;
  std::thread thread;
};

void SelectOnceTheRacerWaits(void* context) {
  TSelectionRace& race = *static_cast<TSelectionRace*>(context);
  if (race.thread.joinable()) return;
  race.thread = std::thread([&race] {
    race.racerId = static_cast<pid_t>(syscall(SYS_gettid));
    race.raced = race.racer();
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(race.waited = race.racerId != 0 && Sleeping(race.racerId)) && std::chrono::steady_clock::now() < end)
    std::this_thread::yield();
  race.selected = race.select();
}

TEST_F(AcquisitionWaitsTest, ACallRacingASelectionAnswersForTheCameraItsFrameRead) {
  kelvo32 handle0 = 0, handle1 = 0;
  ASSERT_NO_FATAL_FAILURE(BringUpTwo(handle0, handle1));
  ASSERT_NO_FATAL_FAILURE(StartSeries(2));
  simcam::TSimulatedUsbCamera& first = *usb[0];
  constexpr unsigned char kDevice = 0x20, kRegister = 5, kInternalRead = 0xB0, kExternalRead = 0xD0;
  const unsigned char value = 0x11;
  for (int bus : {0, 1}) ASSERT_EQ(first.Sim().set_i2c_register(first.Device(), bus, kDevice, kRegister, &value, 1), 0);
  const struct {
    const char* name;
    std::function<unsigned int()> racer;
  } cases[] = {
      {"SetNumberKinetics", [&] { return call.SetNumberKinetics(5); }},
      {"SetReadMode", [&] { return call.SetReadMode(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetCurrentCamera(handle0), STATUS_SUCCESS);
    TSelectionRace race;
    race.racer = c.racer;
    race.select = [&] { return SetCurrentCamera(handle1); };
    for (int request : {kInternalRead, kExternalRead})
      ASSERT_EQ(first.Sim().on_control_answered(first.Device(), request, kRegister, SelectOnceTheRacerWaits, &race), 0);
    unsigned char read = 0;
    EXPECT_EQ(I2CRead(kDevice, kRegister, &read), STATUS_SUCCESS);
    for (int request : {kInternalRead, kExternalRead})
      ASSERT_EQ(first.Sim().on_control_answered(first.Device(), request, kRegister, nullptr, nullptr), 0);
    ASSERT_TRUE(race.thread.joinable()) << "the read reached no transfer";
    race.thread.join();
    EXPECT_TRUE(race.waited) << "the racer never waited for the lock";
    EXPECT_EQ(race.selected, STATUS_SUCCESS);
    EXPECT_EQ(race.raced, STATUS_ACQUIRING);
  }
  ASSERT_EQ(SetCurrentCamera(handle1), STATUS_SUCCESS);
  EXPECT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  ASSERT_EQ(SetCurrentCamera(handle0), STATUS_SUCCESS);
}

using AcquisitionWaitsUninitialised = AcquisitionWaitsTest;

TEST_F(AcquisitionWaitsUninitialised, EveryCallRefusesASlotThatIsNotUp) {
  ASSERT_NO_FATAL_FAILURE(Load());
  int acc = 0, series = 0, total = 0;
  EXPECT_EQ(call.WaitForAcquisitionTimeOut(0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(WaitForAcquisitionByHandleTimeOut(1, 0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(kelvo.CancelWait(), STATUS_NOT_INITIALISED);
  EXPECT_EQ(call.GetAcquisitionProgress(&acc, &series), STATUS_NOT_INITIALISED);
  EXPECT_EQ(call.GetTotalNumberImagesAcquired(&total), STATUS_NOT_INITIALISED);
  EXPECT_EQ(call.GetTotalNumberImagesAcquired(nullptr), STATUS_NOT_INITIALISED);
}

}  // namespace
