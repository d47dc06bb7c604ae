// Calls racing the camera's shut-down and bring-up, through libkelvo.so:
// threads ask the temperature, read a head register and ask the
// capabilities while another thread shuts the camera down and brings it up
// again, over and over. Every answer is one the call gives in a state the
// slot passes through (idle, being brought up or failed, shut down), and no
// call touches an object the shut-down freed (the sanitizers watch); the
// same for the delay-generator calls of a gated camera, whose back end the
// shut-down deletes.
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LoadedLibraryFixture.h"

namespace {

constexpr int kFalcorUltra = 17;
constexpr int kCycles = 4;
constexpr unsigned kHeadEEPROM = 0x51;
constexpr int kUsbGated = 15;
// Where the gated camera's EEPROM names its delay generator (1: the
// external generator of the USB gated camera).
constexpr int kGaterPage = 11, kDDGTypeOffset = 49;

#define DDG_CALLS(X)                                                                                              \
  X(SetDDGGateTime) X(GetDDGGateTime) X(SetDDGExternalOutputTime) X(GetDDGExternalOutputTime)                      \
  X(SetDDGExternalOutputEnabled) X(GetDDGExternalOutputPolarity) X(GetNumberDDGExternalOutputs)                    \
  X(GetDDGOpticalWidthEnabled) X(GetDDGExternalOutputStepEnabled)

class CameraLifecycleRaceTest : public LoadedLibraryTest {
 protected:
  DDG_CALLS(KELVO_CALL_MEMBER)
};

TEST_F(CameraLifecycleRaceTest, CallsRacingShutDownAndBringUpAnswerAsSomeStateOfTheSlot) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  std::string dir = simcam::ConfigFolder("lifecycle_race", "Operation=4\n");
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  ASSERT_EQ(kelvo.Initialize(&dir[0]), 20002u);

  std::atomic<bool> done{false};
  std::mutex lock;
  std::set<unsigned int> temperature, i2c, capabilities;
  auto ask = [&](std::set<unsigned int>& answers, auto call) {
    while (!done) {
      const unsigned int answer = call();
      std::lock_guard<std::mutex> hold(lock);
      answers.insert(answer);
    }
  };
  std::vector<std::thread> callers;
  callers.emplace_back(ask, std::ref(temperature), [&] {
    float degrees = 0;
    return kelvo.GetTemperatureF(&degrees);
  });
  callers.emplace_back(ask, std::ref(i2c), [&] {
    unsigned char value = 0;
    return kelvo.I2CRead(kHeadEEPROM, 0, &value);
  });
  callers.emplace_back(ask, std::ref(capabilities), [&] {
    KelvoCapabilities caps;
    std::memset(&caps, 0, sizeof caps);
    caps.size = sizeof caps;
    return kelvo.GetCapabilities(&caps);
  });
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    EXPECT_EQ(kelvo.ShutDown(), 20002u);
    EXPECT_EQ(kelvo.Initialize(&dir[0]), 20002u);
  }
  done = true;
  for (std::thread& caller : callers) caller.join();

  // Idle: the temperature's status (20034 to 20037); being brought up:
  // 20013; shut down: 20075.
  for (unsigned int answer : temperature)
    EXPECT_TRUE(answer == 20013 || answer == 20075 || (answer >= 20034 && answer <= 20037)) << answer;
  for (unsigned int answer : i2c) EXPECT_TRUE(answer == 20002 || answer == 20013 || answer == 20075) << answer;
  for (unsigned int answer : capabilities)
    EXPECT_TRUE(answer == 20002 || answer == 20013 || answer == 20075) << answer;
  EXPECT_EQ(kelvo.ShutDown(), 20002u);
}

// Eight callers of the delay-generator calls while the gated camera is shut
// down and brought up again: each answer is one of a state the slot passes
// through, and no call reaches the back end the shut-down deleted.
TEST_F(CameraLifecycleRaceTest, DelayGeneratorCallsRacingShutDownNeverReachADeletedBackEnd) {
  KELVO_LOADED_ONLY("the gated camera is plugged in after the library of the linked twin started");
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kUsbGated);
  ASSERT_TRUE(camera.Ready());
  const uint8_t generator = 1;
  ASSERT_TRUE(camera.PatchEncoderPage(kGaterPage, kDDGTypeOffset, &generator, 1));
  std::string dir = simcam::ConfigFolder("lifecycle_ddg_race", "Operation=4\n");
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  ASSERT_EQ(KELVO_MISSING_CALLS(DDG_CALLS, kelvo.handle), "");
  ASSERT_EQ(kelvo.Initialize(&dir[0]), 20002u);
  kelvou64 delay = 0, width = 0;
  ASSERT_EQ(GetDDGGateTime(&delay, &width), 20002u) << "the slot has its back end";

  std::atomic<bool> done{false};
  std::atomic<int> started{0};
  std::mutex lock;
  std::set<unsigned int> answers;
  auto ask = [&](auto call) {
    bool first = true;
    while (!done) {
      const unsigned int answer = call();
      if (first) ++started;
      first = false;
      std::lock_guard<std::mutex> hold(lock);
      answers.insert(answer);
    }
  };
  std::vector<std::thread> callers;
  callers.emplace_back(ask, [&] { return SetDDGGateTime(1000000, 50000); });
  callers.emplace_back(ask, [&] {
    kelvou64 d = 0, w = 0;
    return GetDDGGateTime(&d, &w);
  });
  callers.emplace_back(ask, [&] { return SetDDGExternalOutputTime(0, 2000, 30000); });
  callers.emplace_back(ask, [&] {
    kelvou64 d = 0, w = 0;
    return GetDDGExternalOutputTime(0, &d, &w);
  });
  callers.emplace_back(ask, [&] { return SetDDGExternalOutputEnabled(0, 1); });
  callers.emplace_back(ask, [&] {
    kelvou32 polarity = 0;
    return GetDDGExternalOutputPolarity(0, &polarity);
  });
  callers.emplace_back(ask, [&] {
    kelvou32 n = 0, enabled = 0;
    const unsigned int outputs = GetNumberDDGExternalOutputs(&n);
    return outputs != 20002u ? outputs : GetDDGOpticalWidthEnabled(&enabled);
  });
  callers.emplace_back(ask, [&] {
    kelvou32 enabled = 0;
    return GetDDGExternalOutputStepEnabled(0, &enabled);
  });
  // Every caller is under way before the first shut-down.
  while (started < static_cast<int>(callers.size())) std::this_thread::yield();
  EXPECT_EQ(kelvo.ShutDown(), 20002u);
  EXPECT_EQ(kelvo.Initialize(&dir[0]), 20002u);
  done = true;
  for (std::thread& caller : callers) caller.join();

  // Idle: 20002, or 20991 while the bring-up has not yet made the back end;
  // being brought up: 20013; shut down: 20075.
  for (unsigned int answer : answers)
    EXPECT_TRUE(answer == 20002 || answer == 20991 || answer == 20013 || answer == 20075) << answer;
  EXPECT_EQ(kelvo.ShutDown(), 20002u);
}

}  // namespace
