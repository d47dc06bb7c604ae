// Fan modes on the simulated cameras: the bus fan controller of a Falcor
// Ultra, the fan registers of other engine-FPGA heads, the sensors of a USB
// gated camera and the registers of a classic gated card, with the 300 ms
// the fans are given to settle.
#include <mutex>
#include <vector>

#include "AcqData.h"
#include "InitialisedSlotFixture.h"
#include "KelvoClock.h"
#include "TemperatureThread.h"

namespace {

constexpr unsigned kEngine = 0x70, kFanController = 0x1F, kFrontEnd = 74, kHeatSink = 75;

std::mutex gSleepLock;
std::vector<uint32_t> gSleeps;
void RecordSleep(uint32_t ms) {
  std::lock_guard<std::mutex> lock(gSleepLock);
  gSleeps.push_back(ms);
}

class FanModeTest : public InitialisedSlotTest {
 protected:
  void SetUp() override {
    InitialisedSlotTest::SetUp();
    gSleeps.clear();
    KelvoUtility::SetSleepObserver(RecordSleep);
  }
  void TearDown() override {
    KelvoUtility::SetSleepObserver(nullptr);
    InitialisedSlotTest::TearDown();
  }
  simcam::TSimulatedUsbCamera& UpWithFans(int product) {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(product);
    EXPECT_TRUE(camera.Ready());
    GiveFanControl(camera);
    EXPECT_EQ(BringUp(0), STATUS_SUCCESS);
    // The temperature thread would write to the head and pause between the
    // writes and pauses counted here.
    StopTemperatureThread(0);
    return camera;
  }
  // The writes of one SetFanMode call and whether the fans were given 300 ms
  // after registers 41 and 42.
  std::vector<TI2CWrite> FanModeWrites(simcam::TSimulatedUsbCamera& camera, int mode, unsigned int expected) {
    const std::size_t before = I2CWrites(camera.Records()).size();
    gSleeps.clear();
    EXPECT_EQ(SetFanMode(mode), expected) << mode;
    return WritesSince(camera, before);
  }
  bool SettledFor300ms() {
    for (uint32_t ms : gSleeps)
      if (ms == 300) return true;
    return false;
  }
};

const TI2CWrite kBothRegistersUsb[] = {{kEngine, {41, 1}}, {kEngine, {42, 1}}};

TEST_F(FanModeTest, FalcorUltraDrivesItsBusFanController) {
  simcam::TSimulatedUsbCamera& camera = UpWithFans(kFalcorUltra);
  const uint8_t fullSpeed = Acquisition[0]->mFanSpeedHigh;
  struct Case {
    int mode;
    std::vector<TI2CWrite> writes;
  } const cases[] = {
      {0, {kBothRegistersUsb[0], kBothRegistersUsb[1], {kFanController, {2, 0x2A}}, {kFanController, {0, fullSpeed}}}},
      {2, {kBothRegistersUsb[0], kBothRegistersUsb[1], {kFanController, {2, 0x1A}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FanModeWrites(camera, c.mode, STATUS_SUCCESS), c.writes) << c.mode;
    EXPECT_TRUE(SettledFor300ms()) << c.mode;
    EXPECT_EQ(Acquisition[0]->mFanMode, c.mode);
  }
}

TEST_F(FanModeTest, LowSpeedWithoutMidControlIsRefusedAfterTheRegisters) {
  simcam::TSimulatedUsbCamera& camera = UpWithFans(kFalcorUltra);
  ASSERT_EQ(SetFanMode(2), STATUS_SUCCESS);
  EXPECT_EQ(FanModeWrites(camera, 1, STATUS_SUCCESS).size(), 4u) << "a Falcor Ultra has mid fan control";
  ASSERT_EQ(SetFanMode(2), STATUS_SUCCESS);
  // Every camera type with a bus fan controller offers mid fan control; a
  // slot without a capability object cannot say that it does.
  delete gblpCameraCaps[0];
  gblpCameraCaps[0] = nullptr;
  const std::vector<TI2CWrite> writes = FanModeWrites(camera, 1, STATUS_UNSUPPORTED);
  EXPECT_EQ(writes, std::vector<TI2CWrite>(std::begin(kBothRegistersUsb), std::end(kBothRegistersUsb)))
      << "registers 41 and 42 are written, nothing reaches the fan controller";
  EXPECT_EQ(Acquisition[0]->mFanMode, 2) << "the stored fan mode is unchanged";
}

TEST_F(FanModeTest, HeadsWithoutBusControllerSetBothRegisters) {
  // A Pellan CCD head over USB: u = 1.
  simcam::TSimulatedUsbCamera& camera = UpWithFans(21);
  struct Case {
    int mode;
    uint8_t reg41, reg42;
  } const cases[] = {{0, 1, 1}, {1, 1, 0}, {2, 0, 0}};
  for (const Case& c : cases) {
    const std::vector<TI2CWrite> expected = {kBothRegistersUsb[0], kBothRegistersUsb[1],
                                             {kEngine, {41, c.reg41}}, {kEngine, {42, c.reg42}}};
    EXPECT_EQ(FanModeWrites(camera, c.mode, STATUS_SUCCESS), expected) << c.mode;
  }
  EXPECT_EQ(SetFanMode(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetFanMode(-1), STATUS_PARAM1_INVALID);
}

TEST_F(FanModeTest, UsbGatedCameraWritesItsSensorThresholds) {
  simcam::TSimulatedUsbCamera& camera = UpWithFans(15);
  TUSBGatrixEEPROMData& limits = Acquisition[0]->mUSBGatrixEEPROMData;
  limits.MaxHeatSink = 0x81, limits.HighHeatSink = 0x50, limits.HystHeatSink = 0x03;
  limits.MaxFrontEnd = 0x41, limits.HighFrontEnd = 0x3C, limits.HystFrontEnd = 0x02;
  const std::vector<TI2CWrite> full = {
      {kHeatSink, {3, 0x40, 0x80}}, {kHeatSink, {5, 0x28, 0x00}}, {kHeatSink, {2, 0x01, 0x80}},
      {kFrontEnd, {3, 0x20, 0x80}}, {kFrontEnd, {5, 0x1E, 0x00}}, {kFrontEnd, {2, 0x01, 0x00}},
  };
  EXPECT_EQ(FanModeWrites(camera, 0, STATUS_SUCCESS), full);
  const std::vector<TI2CWrite> off = {
      {kHeatSink, {3, 0x40, 0x80}}, {kHeatSink, {5, 0, 0}}, {kHeatSink, {2, 0x01, 0x80}},
      {kFrontEnd, {3, 0x20, 0x80}}, {kFrontEnd, {5, 0, 0}}, {kFrontEnd, {2, 0x01, 0x00}},
  };
  EXPECT_EQ(FanModeWrites(camera, 2, STATUS_SUCCESS), off);
  EXPECT_FALSE(SettledFor300ms()) << "a gated camera's sensors need no settling";
}

TEST_F(FanModeTest, ClassicGatedCardSelectsItsFanRegister) {
  pcisim::SimCard& card = PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections("Gatrix=1\n")), STATUS_SUCCESS);
  ASSERT_NE(Acquisition[0]->Gatrix, 0);
  EXPECT_EQ(SetFanMode(0), STATUS_UNSUPPORTED) << "a head without an engine FPGA offers no fan control";
  // Without a capability object the fan check is skipped.
  delete gblpCameraCaps[0];
  gblpCameraCaps[0] = nullptr;
  const struct {
    int mode;
    uint8_t reg;
  } cases[] = {{0, 15}, {1, 14}, {2, 16}};
  for (const auto& c : cases) {
    uint8_t marker = 0xEE;
    card.head.Device(kEngine).Store(c.reg, &marker, 1);
    EXPECT_EQ(SetFanMode(c.mode), STATUS_SUCCESS);
    EXPECT_EQ(card.head.ReadRegister(kEngine, c.reg), 0) << "register " << static_cast<int>(c.reg);
  }
}

}  // namespace
