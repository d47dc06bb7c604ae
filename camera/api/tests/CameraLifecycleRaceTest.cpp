// Calls racing the camera's shut-down and bring-up, through libkelvo.so:
// threads ask the temperature, read a head register and ask the
// capabilities while another thread shuts the camera down and brings it up
// again, over and over. Every answer is one the call gives in a state the
// slot passes through (idle, being brought up or failed, shut down), and no
// call touches an object the shut-down freed (the sanitizers watch).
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

class CameraLifecycleRaceTest : public LoadedLibraryTest {};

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

}  // namespace
