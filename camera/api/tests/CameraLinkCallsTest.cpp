// The Camera Link output through libkelvo.so on simulated USB cameras
// brought up with Initialize: the mode register of a Falcor Ultra's engine
// FPGA, written at every call, and the refusal of a head without the output.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "LoadedLibraryFixture.h"
#include "SimulatedI2CWrites.h"
#include "kelvostatus.h"

namespace {

class CameraLinkTest : public LoadedLibraryTest {
 protected:
  static constexpr int kFalcorUltra = 17, kBrevan = 5;
  static constexpr unsigned kEngine = 0x70;

  void TearDown() override {
    LoadedLibraryTest::TearDown();
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
  }
  // Plugs a camera of the product in and loads the library.
  void Load(int product) {
    camera = &PlugUsb(product);
    ASSERT_TRUE(camera->Ready()) << "the stand-in USB library and the head EEPROM encoder";
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    setMode = KELVO_LOADED(SetCameraLinkMode);
    ASSERT_NE(setMode, nullptr);
  }
  void Up() {
    folder = simcam::ConfigFolder("camera_link", "Operation=4\n");
    ASSERT_EQ(kelvo.Initialize(&folder[0]), STATUS_SUCCESS) << Log();
  }
  std::vector<TI2CWrite> Writes(std::size_t before) {
    const std::vector<TI2CWrite> all = I2CWrites(camera->Records());
    return std::vector<TI2CWrite>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
  }
  std::size_t Now() { return I2CWrites(camera->Records()).size(); }

  simcam::TSimulatedUsbCamera* camera = nullptr;
  decltype(&::SetCameraLinkMode) setMode = nullptr;
  std::string folder;
};

TEST_F(CameraLinkTest, ModeIsWrittenAtEveryCall) {
  ASSERT_NO_FATAL_FAILURE(Load(kFalcorUltra));
  EXPECT_EQ(setMode(1), STATUS_NOT_INITIALISED);
  ASSERT_NO_FATAL_FAILURE(Up());
  std::size_t before = Now();
  ASSERT_EQ(setMode(1), STATUS_SUCCESS);
  ASSERT_EQ(setMode(1), STATUS_SUCCESS);
  ASSERT_EQ(setMode(0), STATUS_SUCCESS);
  EXPECT_EQ(Writes(before),
            (std::vector<TI2CWrite>{{kEngine, {0x65, 4}}, {kEngine, {0x65, 4}}, {kEngine, {0x65, 0}}}));
  before = Now();
  EXPECT_EQ(setMode(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(setMode(-1), STATUS_PARAM1_INVALID);
  EXPECT_TRUE(Writes(before).empty());
}

TEST_F(CameraLinkTest, HeadsWithoutTheOutputRefuseBeforeTheRanges) {
  ASSERT_NO_FATAL_FAILURE(Load(kBrevan));
  ASSERT_NO_FATAL_FAILURE(Up());
  EXPECT_EQ(setMode(7), STATUS_UNSUPPORTED);
}

}  // namespace
