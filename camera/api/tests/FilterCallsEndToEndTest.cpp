// The Filter_ calls through libkelvo.so on simulated USB cameras brought up
// with Initialize: the noise filter of the camera's kind (the engine filter
// of a Falcor Ultra, the generic one of other cameras), the feature and
// initialisation rules, and what the averaging setters store and mark for
// upload, read from what the next preparation sends the camera.
#include <cstring>
#include <filesystem>
#include <string>

#include "LoadedAcquisitionFixture.h"

namespace {

constexpr int kBrevan = 5;
// Where page 1 of the head EEPROM holds the head's device text, which names
// its pattern file and ends its model name.
constexpr int kDeviceTextOffset = 50;

// The calls under test, looked up in the loaded library; the cases call them
// by their own names, which these pointers of the test's namespace stand for.
#define FILTER_CALLS(X)                                                                                  \
  X(Filter_SetMode) X(Filter_GetMode) X(Filter_SetThreshold) X(Filter_GetThreshold)                    \
  X(Filter_SetDataAveragingMode) X(Filter_GetDataAveragingMode) X(Filter_SetAveragingFrameCount)        \
  X(Filter_GetAveragingFrameCount) X(Filter_SetAveragingFactor) X(Filter_GetAveragingFactor)
#define FILTER_POINTER(name) decltype(&::name) name = nullptr;
FILTER_CALLS(FILTER_POINTER)
#undef FILTER_POINTER

class FilterCallsTest : public LoadedAcquisitionTest {
 protected:
  // A camera of the product brought up on the library loaded afresh (a
  // camera brought up before is shut down and unplugged); the head's device
  // text is device when given.
  void BringUpProduct(int product, const std::string& device = "") {
    if (kelvo.handle != nullptr) {
      kelvo.ShutDown();
      kelvo.Unload();
    }
    up = false;
    usb.clear();
    std::error_code error;
    if (!config.empty()) std::filesystem::remove_all(config, error);
    camera = &PlugUsb(product);
    ASSERT_TRUE(camera->Ready());
    if (!device.empty()) {
      char field[5] = {};
      std::memcpy(field, device.data(), std::min(device.size(), sizeof field));
      ASSERT_TRUE(camera->PatchEncoderPage(0, kDeviceTextOffset, field, sizeof field));
    }
    config = simcam::ConfigFolder("filter_calls", "Operation=4\n");
    if (!device.empty()) {
      ASSERT_TRUE(KelvoTest::WriteFile(config + "/PAT" + device + "_1A.txt",
                                       KelvoTest::ReadFile(config + "/PAT4_1A.txt")));
    }
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    std::string missing;
    ASSERT_TRUE(call.Resolve(kelvo.handle, missing)) << missing;
    ASSERT_EQ(KELVO_MISSING_CALLS(FILTER_CALLS, kelvo.handle), "");
    up = true;
    ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
  }
};

TEST_F(FilterCallsTest, NoiseModeAndThresholdFollowTheCamerasFilter) {
  ASSERT_NO_FATAL_FAILURE(BringUpProduct(kUsbCamera));
  unsigned int mode = 9;
  float threshold = -1;
  EXPECT_EQ(Filter_GetMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(Filter_SetMode(7), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Filter_SetMode(3), STATUS_SUCCESS) << "the engine filter runs mode 3";
  // The generic filter, which initialisation makes for a camera without the
  // engine's.
  ASSERT_NO_FATAL_FAILURE(BringUpProduct(kBrevan));
  EXPECT_EQ(Filter_SetMode(3), STATUS_PARAM1_INVALID) << "the generic filter does not";
  ASSERT_EQ(Filter_SetMode(2), STATUS_SUCCESS);
  EXPECT_EQ(Filter_SetMode(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Filter_GetMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 2u) << "a refused mode keeps the previous one";

  EXPECT_EQ(Filter_SetThreshold(30.0f), STATUS_SUCCESS);
  EXPECT_EQ(Filter_SetThreshold(60.0f), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Filter_GetThreshold(&threshold), STATUS_SUCCESS);
  EXPECT_EQ(threshold, 50.0f) << "stored corrected";
  EXPECT_EQ(Filter_GetThreshold(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Filter_GetMode(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(FilterCallsTest, WithoutTheFeatureEveryNoiseCallIsUnsupported) {
  // A head whose model names the sensor without the real-time filter.
  ASSERT_NO_FATAL_FAILURE(BringUpProduct(kUsbCamera, "5617"));
  unsigned int mode = 0;
  float threshold = 0;
  EXPECT_EQ(Filter_SetMode(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(Filter_GetMode(&mode), STATUS_UNSUPPORTED);
  EXPECT_EQ(Filter_SetThreshold(1.0f), STATUS_UNSUPPORTED);
  EXPECT_EQ(Filter_GetThreshold(&threshold), STATUS_UNSUPPORTED);
  EXPECT_EQ(Filter_GetThreshold(nullptr), STATUS_UNSUPPORTED) << "the feature before the pointer";
  EXPECT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  up = false;
  EXPECT_EQ(Filter_SetMode(1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(Filter_SetDataAveragingMode(5), STATUS_NOT_INITIALISED);
}

TEST_F(FilterCallsTest, AveragingSettersStoreInRangeAndOnlyTheModeMarksForUpload) {
  ASSERT_NO_FATAL_FAILURE(BringUpProduct(kUsbCamera));
  ASSERT_NO_FATAL_FAILURE(SetSeries(1));
  // Prepared, nothing waiting for upload.
  ASSERT_TRUE(Prepare().uploaded) << "the bring-up's settings wait for upload";
  EXPECT_EQ(Filter_SetDataAveragingMode(4), STATUS_PARAM1_INVALID);
  ASSERT_EQ(Filter_SetDataAveragingMode(5), STATUS_SUCCESS);
  TPreparation p = Prepare();
  EXPECT_TRUE(p.uploaded);
  EXPECT_TRUE(p.afresh) << "the preparation was spent";
  EXPECT_EQ(Filter_SetDataAveragingMode(5), STATUS_SUCCESS);
  p = Prepare();
  EXPECT_FALSE(p.uploaded) << "the mode already set changes nothing";
  EXPECT_FALSE(p.afresh);

  struct Case {
    unsigned int (*set)(int);
    int value;
    unsigned int expected;
    int stored;
    unsigned int (*get)(int*);
  } const cases[] = {
      {Filter_SetAveragingFrameCount, 0, STATUS_SUCCESS, 0, Filter_GetAveragingFrameCount},
      {Filter_SetAveragingFrameCount, 10, STATUS_SUCCESS, 10, Filter_GetAveragingFrameCount},
      {Filter_SetAveragingFrameCount, 11, STATUS_PARAM1_INVALID, 10, Filter_GetAveragingFrameCount},
      {Filter_SetAveragingFactor, 0, STATUS_PARAM1_INVALID, 1, Filter_GetAveragingFactor},
      {Filter_SetAveragingFactor, 10, STATUS_SUCCESS, 10, Filter_GetAveragingFactor},
      {Filter_SetAveragingFactor, -3, STATUS_PARAM1_INVALID, 10, Filter_GetAveragingFactor},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.set(c.value), c.expected) << c.value;
    int stored = -1;
    EXPECT_EQ(c.get(&stored), STATUS_SUCCESS);
    EXPECT_EQ(stored, c.stored) << c.value;
  }
  EXPECT_FALSE(Prepare().uploaded);
  int mode = 0, frames = 0, factor = 0;
  EXPECT_EQ(Filter_GetDataAveragingMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(Filter_GetAveragingFrameCount(&frames), STATUS_SUCCESS);
  EXPECT_EQ(Filter_GetAveragingFactor(&factor), STATUS_SUCCESS);
  EXPECT_EQ(mode, 5);
  EXPECT_EQ(frames, 10);
  EXPECT_EQ(factor, 10);
  EXPECT_EQ(Filter_GetAveragingFactor(nullptr), STATUS_PARAM1_INVALID);
}

}  // namespace
