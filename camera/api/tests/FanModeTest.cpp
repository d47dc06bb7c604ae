// Fan modes through libkelvo.so on simulated USB cameras: the bus fan
// controller of a Falcor Ultra, the fan registers of other engine-FPGA heads
// and the sensors of a USB gated camera, with the 300 ms the fans are given
// to settle, read from when the camera received each write.
#include <cstdint>
#include <string>
#include <vector>

#include "LoadedLibraryFixture.h"
#include "SimulatedI2CWrites.h"

namespace {

constexpr int kFalcorUltra = 17, kPellanUsb = 21, kUsbGated = 15;
constexpr unsigned kEngine = 0x70, kFanController = 0x1F, kFrontEnd = 74, kHeatSink = 75;
// Head EEPROM pages as the encoder numbers them, and the facts on them:
// the internal fan, the controller's full speed, the gated camera's sensor
// limits (heat sink, then front end: limit, high, hysteresis).
constexpr int kPage1 = 0, kFanOffset = 115, kGeneral16 = 8, kFanHighOffset = 197, kGaterPage = 11;
constexpr int kSensorLimitsOffset = 60;
constexpr int kI2CRequest = 0xB1;
constexpr uint64_t kSettleUs = 300000;
// The library's time scale (the program's ENV): the fans' 300 ms are 30 ms of
// real time, well beyond the time between two writes of one call. The
// simulator stamps the requests with this program's library clock, which
// runs at the same scale.
constexpr double kTimeScale = 0.1;

// The calls these tests make beyond the fixture's.
#define FAN_CALLS(X) X(SetFanMode) X(CoolerOFF)

// A write the camera received and when, in the library's time.
struct TTimedWrite {
  TI2CWrite write;
  uint64_t us;
};

class FanModeTest : public LoadedLibraryTest {
 protected:
  // A camera of the product plugged in with an internal fan; a test may
  // change its head EEPROM further before LoadAndUp.
  simcam::TSimulatedUsbCamera& UpWithFans(int product) {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(product);
    EXPECT_TRUE(camera.Ready()) << "the stand-in USB library and the head EEPROM encoder";
    KelvoUtility::SetTimeScale(kTimeScale);
    const uint8_t internalFan = 1;
    EXPECT_TRUE(camera.PatchEncoderPage(kPage1, kFanOffset, &internalFan, 1));
    return camera;
  }
  // The library loaded and the camera brought up, its cooler off so that
  // its temperature thread only reads from the head.
  void LoadAndUp(const char* tag) {
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    ASSERT_EQ(KELVO_MISSING_CALLS(FAN_CALLS, kelvo.handle), "");
    config = simcam::ConfigFolder(tag, "Operation=4\n");
    ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
    CoolerOFF();
  }
  // The I2C writes of one SetFanMode call, with their times.
  std::vector<TTimedWrite> FanModeWrites(simcam::TSimulatedUsbCamera& camera, int mode, unsigned int expected) {
    const unsigned before = camera.Sim().record_count();
    EXPECT_EQ(SetFanMode(mode), expected) << mode;
    std::vector<TTimedWrite> out;
    const unsigned after = camera.Sim().record_count();
    for (unsigned i = before; i < after; ++i) {
      usbsim_record r{};
      uint64_t us = 0;
      if (camera.Sim().get_record(i, &r) != 0 || camera.Sim().get_record_time(i, &us) != 0) continue;
      if (r.op != USBSIM_OP_CONTROL || r.request != kI2CRequest || (r.request_type & 0x80) != 0) continue;
      const std::vector<TI2CWrite> one = I2CWrites({r});
      out.push_back({one.front(), us});
    }
    return out;
  }
  static std::vector<TI2CWrite> Writes(const std::vector<TTimedWrite>& timed) {
    std::vector<TI2CWrite> out;
    for (const TTimedWrite& t : timed) out.push_back(t.write);
    return out;
  }
  // Whether the fans were given 300 ms after the first two writes
  // (registers 41 and 42) before the next.
  static bool SettledFor300ms(const std::vector<TTimedWrite>& timed) {
    return timed.size() > 2 && timed[2].us - timed[1].us >= kSettleUs;
  }
  // Whether any write followed the one before it by 300 ms or more.
  static bool AnyPause(const std::vector<TTimedWrite>& timed) {
    for (std::size_t i = 1; i < timed.size(); ++i)
      if (timed[i].us - timed[i - 1].us >= kSettleUs) return true;
    return false;
  }

  std::string config;
  FAN_CALLS(KELVO_CALL_MEMBER)
};

const TI2CWrite kBothRegistersUsb[] = {{kEngine, {41, 1}}, {kEngine, {42, 1}}};

TEST_F(FanModeTest, FalcorUltraDrivesItsBusFanController) {
  simcam::TSimulatedUsbCamera& camera = UpWithFans(kFalcorUltra);
  const uint8_t fullSpeed = 0x55;
  ASSERT_TRUE(camera.PatchEncoderPage(kGeneral16, kFanHighOffset, &fullSpeed, 1));
  ASSERT_NO_FATAL_FAILURE(LoadAndUp("fan_bus_controller"));
  struct Case {
    int mode;
    std::vector<TI2CWrite> writes;
  } const cases[] = {
      {0, {kBothRegistersUsb[0], kBothRegistersUsb[1], {kFanController, {2, 0x2A}}, {kFanController, {0, fullSpeed}}}},
      {2, {kBothRegistersUsb[0], kBothRegistersUsb[1], {kFanController, {2, 0x1A}}}},
  };
  for (const Case& c : cases) {
    const std::vector<TTimedWrite> timed = FanModeWrites(camera, c.mode, STATUS_SUCCESS);
    EXPECT_EQ(Writes(timed), c.writes) << c.mode;
    EXPECT_TRUE(SettledFor300ms(timed)) << c.mode;
  }
}

// Every camera type with a bus fan controller offers mid fan control (the
// refusal without it is checked on the archives, FanModeArchiveTest.cpp).
TEST_F(FanModeTest, FalcorUltraOffersLowSpeed) {
  simcam::TSimulatedUsbCamera& camera = UpWithFans(kFalcorUltra);
  ASSERT_NO_FATAL_FAILURE(LoadAndUp("fan_low_speed"));
  ASSERT_EQ(SetFanMode(2), STATUS_SUCCESS);
  EXPECT_EQ(FanModeWrites(camera, 1, STATUS_SUCCESS).size(), 4u) << "a Falcor Ultra has mid fan control";
}

TEST_F(FanModeTest, HeadsWithoutBusControllerSetBothRegisters) {
  // A Pellan CCD head over USB: u = 1.
  simcam::TSimulatedUsbCamera& camera = UpWithFans(kPellanUsb);
  ASSERT_NO_FATAL_FAILURE(LoadAndUp("fan_registers"));
  struct Case {
    int mode;
    uint8_t reg41, reg42;
  } const cases[] = {{0, 1, 1}, {1, 1, 0}, {2, 0, 0}};
  for (const Case& c : cases) {
    const std::vector<TI2CWrite> expected = {kBothRegistersUsb[0], kBothRegistersUsb[1],
                                             {kEngine, {41, c.reg41}}, {kEngine, {42, c.reg42}}};
    const std::vector<TTimedWrite> timed = FanModeWrites(camera, c.mode, STATUS_SUCCESS);
    EXPECT_EQ(Writes(timed), expected) << c.mode;
    EXPECT_TRUE(SettledFor300ms(timed)) << c.mode;
  }
  EXPECT_EQ(SetFanMode(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetFanMode(-1), STATUS_PARAM1_INVALID);
}

TEST_F(FanModeTest, UsbGatedCameraWritesItsSensorThresholds) {
  simcam::TSimulatedUsbCamera& camera = UpWithFans(kUsbGated);
  const uint8_t limits[6] = {0x81, 0x50, 0x03, 0x41, 0x3C, 0x02};
  ASSERT_TRUE(camera.PatchEncoderPage(kGaterPage, kSensorLimitsOffset, limits, sizeof limits));
  ASSERT_NO_FATAL_FAILURE(LoadAndUp("fan_gated"));
  const std::vector<TI2CWrite> full = {
      {kHeatSink, {3, 0x40, 0x80}}, {kHeatSink, {5, 0x28, 0x00}}, {kHeatSink, {2, 0x01, 0x80}},
      {kFrontEnd, {3, 0x20, 0x80}}, {kFrontEnd, {5, 0x1E, 0x00}}, {kFrontEnd, {2, 0x01, 0x00}},
  };
  EXPECT_EQ(Writes(FanModeWrites(camera, 0, STATUS_SUCCESS)), full);
  const std::vector<TI2CWrite> off = {
      {kHeatSink, {3, 0x40, 0x80}}, {kHeatSink, {5, 0, 0}}, {kHeatSink, {2, 0x01, 0x80}},
      {kFrontEnd, {3, 0x20, 0x80}}, {kFrontEnd, {5, 0, 0}}, {kFrontEnd, {2, 0x01, 0x00}},
  };
  const std::vector<TTimedWrite> timed = FanModeWrites(camera, 2, STATUS_SUCCESS);
  EXPECT_EQ(Writes(timed), off);
  EXPECT_FALSE(AnyPause(timed)) << "a gated camera's sensors need no settling";
}

}  // namespace
