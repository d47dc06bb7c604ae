// The binning and image-width limits through libkelvo.so on simulated USB
// cameras brought up with Initialize: the refusals in their order, the limits
// of each head family and port mode, and the limits the head EEPROM read asks
// of its own slot. The head's channel pipeline, image area and model come
// from the EEPROM image the simulated camera carries.
#include <cstdint>
#include <string>

#include "LoadedLibraryFixture.h"
#include "kelvostatus.h"

namespace {

constexpr int kFalcorUltra = 17;
constexpr int kCarrowXL = 22;
// Where page 2 of the head EEPROM holds the image area and the first AD
// channel's pipeline.
constexpr int kImageAreaOffset = 8;
constexpr int kFirstChannelPipeOffset = 81;

#define KELVO_IMAGE_LIMIT_CALLS(X) \
  X(GetMaximumBinning) X(GetMinimumImageLength) X(GetDetector) X(SetSensorPortMode) X(GetNumberHSSpeeds)

class ImageLimitsTest : public LoadedLibraryTest {
 protected:
  bool Load() { return kelvo.Load() && KELVO_MISSING_CALLS(KELVO_IMAGE_LIMIT_CALLS, kelvo.handle).empty(); }
  // Plugs a camera of the product in and loads the library.
  void PlugAndLoad(int product) {
    camera = &PlugUsb(product);
    ASSERT_TRUE(camera->Ready()) << "the stand-in USB library and the head EEPROM encoder";
    ASSERT_TRUE(Load()) << dlerror();
  }
  // The head's device text, its sensor's columns and rows and its channel's
  // pipeline, stored on the camera before the next bring-up; the pattern
  // file the device text names is written beside the others.
  void GiveHead(const std::string& device, int32_t columns, int32_t rows, uint8_t pipeline) {
    const int32_t area[2] = {columns, rows};
    ASSERT_TRUE(simcam::SetHeadDevice(*camera, device));
    ASSERT_TRUE(camera->PatchEncoderPage(1, kImageAreaOffset, area, sizeof area));
    ASSERT_TRUE(camera->PatchEncoderPage(1, kFirstChannelPipeOffset, &pipeline, 1));
    heldDevice = device;
  }
  // The bring-up, its calls traced in the log when logged is set.
  unsigned int Up(bool logged = false) {
    config = simcam::ConfigFolder("image_limits", logged ? "Operation=4\nplogSeverity=5\n" : "Operation=4\n");
    if (!heldDevice.empty()) EXPECT_TRUE(simcam::WriteDevicePatternFile(config, heldDevice));
    return kelvo.Initialize(&config[0]);
  }

  simcam::TSimulatedUsbCamera* camera = nullptr;
  std::string config, heldDevice;
  KELVO_IMAGE_LIMIT_CALLS(KELVO_CALL_MEMBER)
};

TEST_F(ImageLimitsTest, RefusalsInTheirOrder) {
  ASSERT_NO_FATAL_FAILURE(PlugAndLoad(kFalcorUltra));
  int value = -7;
  EXPECT_EQ(GetMaximumBinning(4, 0, &value), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetMaximumBinning(7, 9, nullptr), STATUS_NOT_INITIALISED) << "the slot first";
  EXPECT_EQ(GetMinimumImageLength(&value), STATUS_NOT_INITIALISED);
  EXPECT_EQ(value, -7) << "untouched";

  ASSERT_EQ(Up(), STATUS_SUCCESS) << Log();
  struct Case {
    int readMode, direction;
    int* out;
    unsigned int expected;
  } const cases[] = {
      {7, 9, nullptr, STATUS_PARAM3_INVALID}, {5, 0, &value, STATUS_PARAM1_INVALID},
      {6, 2, &value, STATUS_PARAM1_INVALID},  {-1, 0, &value, STATUS_PARAM1_INVALID},
      {4, 2, &value, STATUS_PARAM2_INVALID},  {0, -1, &value, STATUS_PARAM2_INVALID},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetMaximumBinning(c.readMode, c.direction, c.out), c.expected) << c.readMode << " " << c.direction;
  }
  EXPECT_EQ(value, -7) << "a refusal writes nothing";
  EXPECT_EQ(GetMinimumImageLength(nullptr), STATUS_PARAM1_INVALID);
}

// Each case a head of its own, brought up afresh: the channel's pipeline
// (raised by three on a 352 head, never below 1) divides the width.
TEST_F(ImageLimitsTest, ChannelHeadsDivideTheWidthByTheChannelsMinimum) {
  ASSERT_NO_FATAL_FAILURE(PlugAndLoad(kFalcorUltra));
  struct Case {
    uint8_t pipeLine;
    const char* device;
    int minimum, horizontal;
  } const cases[] = {
      {3, "897", 3, 333}, {5, "897", 5, 200}, {3, "352", 6, 166}, {0, "897", 1, 1000}, {0, "352", 3, 333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pipeLine) + " " + c.device);
    ASSERT_NO_FATAL_FAILURE(GiveHead(c.device, 1000, 301, c.pipeLine));
    ASSERT_EQ(Up(), STATUS_SUCCESS) << Log();
    int columns = 0, rows = 0;
    ASSERT_EQ(GetDetector(&columns, &rows), STATUS_SUCCESS);
    ASSERT_EQ(columns, 1000) << "the image area the head EEPROM gives";
    ASSERT_EQ(rows, 301);
    int minimum = 0, horizontal = 0, vertical = 0;
    EXPECT_EQ(GetMinimumImageLength(&minimum), STATUS_SUCCESS);
    EXPECT_EQ(minimum, c.minimum);
    for (int readMode = 0; readMode <= 4; ++readMode) {
      EXPECT_EQ(GetMaximumBinning(readMode, 0, &horizontal), STATUS_SUCCESS);
      EXPECT_EQ(horizontal, c.horizontal) << "read mode " << readMode;
      EXPECT_EQ(GetMaximumBinning(readMode, 1, &vertical), STATUS_SUCCESS);
      EXPECT_EQ(vertical, 301);
    }
    ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  }
}

// A head whose pattern file lists no readout speed has none selected: the
// first channel's minimum stands.
TEST_F(ImageLimitsTest, NoSpeedSelectedTakesTheFirstChannelsMinimum) {
  ASSERT_NO_FATAL_FAILURE(PlugAndLoad(kFalcorUltra));
  ASSERT_NO_FATAL_FAILURE(GiveHead("897", 1000, 301, 4));
  ASSERT_EQ(Up(), STATUS_SUCCESS) << Log();
  int speeds = -1;
  ASSERT_EQ(GetNumberHSSpeeds(0, 0, &speeds), STATUS_SUCCESS);
  ASSERT_EQ(speeds, 0) << "no speed to select";
  int minimum = 0;
  EXPECT_EQ(GetMinimumImageLength(&minimum), STATUS_SUCCESS);
  EXPECT_EQ(minimum, 4);
}

TEST_F(ImageLimitsTest, CarrowXLMinimumAndVerticalLimitFollowThePortMode) {
  ASSERT_NO_FATAL_FAILURE(PlugAndLoad(kCarrowXL));
  ASSERT_NO_FATAL_FAILURE(GiveHead("4", 1024, 1023, 3));
  ASSERT_EQ(Up(), STATUS_SUCCESS) << Log();
  int columns = 0, rows = 0;
  ASSERT_EQ(GetDetector(&columns, &rows), STATUS_SUCCESS);
  ASSERT_EQ(rows, 1023);
  int minimum = 0, vertical = 0;
  EXPECT_EQ(GetMinimumImageLength(&minimum), STATUS_SUCCESS);
  EXPECT_EQ(minimum, 2);
  EXPECT_EQ(GetMaximumBinning(4, 1, &vertical), STATUS_SUCCESS);
  EXPECT_EQ(vertical, 1023);
  ASSERT_EQ(SetSensorPortMode(1), STATUS_SUCCESS) << "all ports";
  ASSERT_EQ(GetDetector(&columns, &rows), STATUS_SUCCESS);
  EXPECT_EQ(GetMinimumImageLength(&minimum), STATUS_SUCCESS);
  EXPECT_EQ(minimum, 4);
  EXPECT_EQ(GetMaximumBinning(4, 1, &vertical), STATUS_SUCCESS);
  EXPECT_EQ(vertical, 511) << "half of 1023 rows";
  int horizontal = 0;
  EXPECT_EQ(GetMaximumBinning(4, 0, &horizontal), STATUS_SUCCESS);
  EXPECT_EQ(horizontal, columns / 4);
}

// The bring-up asks the limits of the head's own slot as it reads the head
// EEPROM, and keeps what they answered: the calls it made are in the log.
TEST_F(ImageLimitsTest, HeadEEPROMReadTakesTheLimitsOfItsSlot) {
  ASSERT_NO_FATAL_FAILURE(PlugAndLoad(kFalcorUltra));
  ASSERT_NO_FATAL_FAILURE(GiveHead("4", 1000, 301, 3));
  ASSERT_EQ(Up(true), STATUS_SUCCESS) << Log();
  const std::string bringUp = Log();
  int columns = 0, rows = 0;
  ASSERT_EQ(GetDetector(&columns, &rows), STATUS_SUCCESS);
  ASSERT_GT(columns, 64) << "a limit the classic heads cannot give";
  int horizontal = 0, vertical = 0;
  ASSERT_EQ(GetMaximumBinning(4, 0, &horizontal), STATUS_SUCCESS);
  ASSERT_EQ(GetMaximumBinning(4, 1, &vertical), STATUS_SUCCESS);
  EXPECT_NE(bringUp.find("maxBinning[ " + std::to_string(horizontal) + " ]"), std::string::npos) << bringUp;
  EXPECT_NE(bringUp.find("maxBinning[ " + std::to_string(vertical) + " ]"), std::string::npos);
  EXPECT_EQ(vertical, rows);
}

}  // namespace
