// The temperature and cooler calls through libkelvo.so against a simulated
// USB camera whose head carries the thermal model, with the slot's
// temperature thread running at the library's time scale; the refusals of
// an uninitialised or failed slot and of null outputs.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "LoadedLibraryFixture.h"

namespace {

constexpr int kFalcorUltra = 17;
constexpr int kPellan = 13;
constexpr unsigned kSensorADC = 0x14;
constexpr int kI2CRequest = 0xB1;

// The calls these tests make beyond the fixture's.
#define TEMPERATURE_CALLS(X) X(GetTemperature) X(GetTemperaturePrecision) X(CoolerOFF) X(SetFanMode)

class TemperatureCallsTest : public LoadedLibraryTest {
 protected:
  // A Falcor Ultra head with cooler limits -80 to 20, plugged in before the
  // library loads.
  simcam::TSimulatedUsbCamera& PlugCoolable() {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
    EXPECT_TRUE(camera.Ready()) << "the stand-in USB library and the head EEPROM encoder";
    EXPECT_TRUE(camera.AttachThermalHead(-80, 20));
    return camera;
  }
  void Load() {
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    ASSERT_EQ(KELVO_MISSING_CALLS(TEMPERATURE_CALLS, kelvo.handle), "");
  }
  void Up(const char* tag, const std::string& system = "Operation=4\n") {
    config = simcam::ConfigFolder(tag, system);
    ASSERT_EQ(kelvo.Initialize(&config[0]), 20002u) << Log();
  }
  // The coolable camera up in slot 0, its cooler off as it was found. Its
  // temperature thread runs.
  simcam::TSimulatedUsbCamera& CoolableUsbCamera() {
    simcam::TSimulatedUsbCamera& camera = PlugCoolable();
    Load();
    Up("temperature_calls");
    return camera;
  }
  static int SetPointWrites(simcam::TSimulatedUsbCamera& camera, double* last = nullptr) {
    return camera.Sim().set_point_writes(camera.Device(), last);
  }
  // Vendor requests that wrote to the camera.
  static std::size_t Writes(simcam::TSimulatedUsbCamera& camera) {
    std::size_t n = 0;
    for (const usbsim_record& r : camera.Records(USBSIM_OP_CONTROL))
      if ((r.request_type & 0x80) == 0 && (r.request_type & 0x60) == 0x40) ++n;
    return n;
  }
  // Reads of the head's temperature sensor.
  static std::size_t SensorReads(simcam::TSimulatedUsbCamera& camera) {
    std::size_t n = 0;
    for (const usbsim_record& r : camera.Records(USBSIM_OP_CONTROL))
      if (r.request == kI2CRequest && (r.request_type & 0x80) != 0 && r.index == kSensorADC) ++n;
    return n;
  }

  std::string config;
  TEMPERATURE_CALLS(KELVO_CALL_MEMBER)
};

TEST_F(TemperatureCallsTest, LimitsAreAcceptedAndOneDegreeBeyondIsRefused) {
  simcam::TSimulatedUsbCamera& camera = CoolableUsbCamera();
  int lowest = 0, highest = 0;
  ASSERT_EQ(kelvo.GetTemperatureRange(&lowest, &highest), 20002u);
  EXPECT_EQ(lowest, -80);
  EXPECT_EQ(highest, 20);
  EXPECT_EQ(kelvo.SetTemperature(-80), 20002u);
  EXPECT_EQ(kelvo.SetTemperature(20), 20002u);
  EXPECT_EQ(kelvo.SetTemperature(-81), static_cast<unsigned>(STATUS_PARAM1_INVALID));
  EXPECT_EQ(kelvo.SetTemperature(21), static_cast<unsigned>(STATUS_PARAM1_INVALID));
  ASSERT_EQ(kelvo.CoolerON(), 20002u);
  double setPoint = 0;
  SetPointWrites(camera, &setPoint);
  EXPECT_NEAR(setPoint, 20.0, 0.01) << "a refused target leaves the last one";
}

TEST_F(TemperatureCallsTest, CoolerRegulatesToTheSetPointAndStabilisesAfterTwentyFourCycles) {
  simcam::TSimulatedUsbCamera& camera = CoolableUsbCamera();
  const int writesBefore = SetPointWrites(camera);
  // With the cooler off only the set-point changes.
  ASSERT_EQ(kelvo.SetTemperature(-20), 20002u);
  EXPECT_EQ(SetPointWrites(camera), writesBefore);

  ASSERT_EQ(kelvo.CoolerON(), 20002u);
  double setPoint = 0;
  EXPECT_EQ(SetPointWrites(camera, &setPoint), writesBefore + 1);
  EXPECT_NEAR(setPoint, -20.0, 0.01) << "the target set while the cooler was off";
  int on = 0;
  EXPECT_EQ(kelvo.IsCoolerOn(&on), 20002u);
  EXPECT_EQ(on, 1);

  float reading = 0;
  camera.Sim().set_temperature(camera.Device(), 5.0);
  EXPECT_EQ(kelvo.GetTemperatureF(&reading), static_cast<unsigned>(STATUS_TEMP_NOT_REACHED));
  EXPECT_NEAR(reading, 5.0f, 0.01f);
  float sensor = 0, target = 0, ambient = 0, volts = 0;
  EXPECT_EQ(kelvo.GetTemperatureStatus(&sensor, &target, &ambient, &volts),
            static_cast<unsigned>(STATUS_TEMP_NOT_REACHED));
  EXPECT_NEAR(sensor, 5.0f, 0.01f);

  // The thread judges one reading a cycle: the head is in tolerance from the
  // first reading after this change, and only the 24th such cycle calls it
  // stable. Each reading is two reads, as is each of the test's; a cycle
  // under way as the temperature changes may have made one of its reads
  // before. The count starts before the change, not when the test first sees
  // the head not stable: the thread may have run several cycles by then, and
  // on a busy machine even between the change and the test's next step.
  const std::size_t readsAtTarget = SensorReads(camera);
  camera.Sim().set_temperature(camera.Device(), -20.0);
  unsigned int status = 0;
  std::size_t readsAtNotStable = 0, ownReads = 0;
  for (int i = 0; i < 60000 && status != STATUS_TEMP_STABLE; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    status = kelvo.GetTemperatureF(&reading);
    ownReads += 2;
    if (readsAtNotStable == 0 && status == STATUS_TEMP_NOT_STABLE) readsAtNotStable = SensorReads(camera);
    ASSERT_TRUE(status == STATUS_TEMP_NOT_REACHED || status == STATUS_TEMP_NOT_STABLE || status == STATUS_TEMP_STABLE)
        << status;
  }
  EXPECT_EQ(status, static_cast<unsigned>(STATUS_TEMP_STABLE)) << "the 24th in-tolerance cycle";
  ASSERT_NE(readsAtNotStable, 0u) << "not stable before stable";
  EXPECT_GE((SensorReads(camera) - readsAtTarget - ownReads) / 2, 23u);
  EXPECT_NEAR(reading, -20.0f, 0.01f);
}

TEST_F(TemperatureCallsTest, CoolerOffSendsOnceAndReportsTheReadingAsOff) {
  simcam::TSimulatedUsbCamera& camera = CoolableUsbCamera();
  ASSERT_EQ(kelvo.SetTemperature(-30), 20002u);
  ASSERT_EQ(kelvo.CoolerON(), 20002u);
  const int writesOn = SetPointWrites(camera);
  ASSERT_EQ(CoolerOFF(), 20002u);
  const int writes = SetPointWrites(camera);
  EXPECT_EQ(writes, writesOn + 1) << "the first CoolerOFF switches the cooler off";
  // The slot's threads go on reading the head; with the cooler off they
  // write nothing to it.
  const std::size_t requests = Writes(camera);
  EXPECT_EQ(CoolerOFF(), 20002u);
  EXPECT_EQ(Writes(camera), requests) << "a second CoolerOFF sends nothing";
  EXPECT_EQ(SetPointWrites(camera), writes);

  camera.Sim().set_temperature(camera.Device(), 12.5);
  float reading = 0;
  EXPECT_EQ(kelvo.GetTemperatureF(&reading), static_cast<unsigned>(STATUS_TEMP_OFF));
  EXPECT_NEAR(reading, 12.5f, 0.01f) << "the reading is still given";

  ASSERT_EQ(kelvo.CoolerON(), 20002u);
  double setPoint = 0;
  SetPointWrites(camera, &setPoint);
  EXPECT_NEAR(setPoint, -30.0, 0.01) << "the set-point stays for the next CoolerON";
}

TEST_F(TemperatureCallsTest, IntegerTemperatureIsCutTowardZero) {
  simcam::TSimulatedUsbCamera& camera = CoolableUsbCamera();
  ASSERT_EQ(kelvo.CoolerON(), 20002u);
  const struct {
    double degrees;
    int expected;
  } cases[] = {{-4.9, -4}, {4.9, 4}, {-0.5, 0}, {-99.99, -99}};
  for (const auto& c : cases) {
    camera.Sim().set_temperature(camera.Device(), c.degrees);
    int temperature = 1234;
    GetTemperature(&temperature);
    EXPECT_EQ(temperature, c.expected) << c.degrees;
  }
}

TEST_F(TemperatureCallsTest, PrecisionComesFromTheHeadEEPROMOfAFalcorUltra) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
  ASSERT_TRUE(camera.Ready());
  const uint8_t places = 2;
  ASSERT_TRUE(camera.PatchEncoderPage(8, 133, &places, 1));
  Load();
  Up("temperature_precision");
  int precision = -1;
  EXPECT_EQ(GetTemperaturePrecision(&precision), 20002u);
  EXPECT_EQ(precision, 2);
  EXPECT_EQ(GetTemperaturePrecision(nullptr), static_cast<unsigned>(STATUS_PARAM1_INVALID));
}

TEST_F(TemperatureCallsTest, PrecisionIsOnlyOfferedByFalcorUltraHeads) {
  ASSERT_TRUE(PlugUsb(kPellan).Ready());
  Load();
  Up("temperature_no_precision");
  int precision = -1;
  EXPECT_EQ(GetTemperaturePrecision(&precision), static_cast<unsigned>(STATUS_UNSUPPORTED));
  EXPECT_EQ(precision, -1);
}

TEST_F(TemperatureCallsTest, UninitialisedSlotAndNullOutputs) {
  PlugCoolable();
  Load();
  int a = 0, b = 0;
  float f[4] = {};
  const unsigned int notInitialised = STATUS_NOT_INITIALISED;
  EXPECT_EQ(kelvo.SetTemperature(0), notInitialised);
  EXPECT_EQ(kelvo.GetTemperatureRange(&a, &b), notInitialised);
  EXPECT_EQ(GetTemperaturePrecision(&a), notInitialised);
  EXPECT_EQ(CoolerOFF(), notInitialised);
  EXPECT_EQ(kelvo.CoolerON(), notInitialised);
  EXPECT_EQ(kelvo.IsCoolerOn(&a), notInitialised);
  EXPECT_EQ(kelvo.GetTemperatureStatus(&f[0], &f[1], &f[2], &f[3]), notInitialised);
  EXPECT_EQ(kelvo.GetTemperatureF(&f[0]), notInitialised);
  EXPECT_EQ(GetTemperature(&a), notInitialised);
  EXPECT_EQ(SetFanMode(0), notInitialised);

  Up("temperature_nulls");
  EXPECT_EQ(kelvo.GetTemperatureRange(nullptr, nullptr), static_cast<unsigned>(STATUS_PARAM1_INVALID))
      << "the first null decides";
  EXPECT_EQ(kelvo.GetTemperatureRange(&a, nullptr), static_cast<unsigned>(STATUS_PARAM2_INVALID));
  EXPECT_EQ(kelvo.GetTemperatureStatus(nullptr, nullptr, &f[2], &f[3]), static_cast<unsigned>(STATUS_PARAM1_INVALID));
  EXPECT_EQ(kelvo.GetTemperatureStatus(&f[0], &f[1], &f[2], nullptr), static_cast<unsigned>(STATUS_PARAM4_INVALID));
  EXPECT_EQ(kelvo.IsCoolerOn(nullptr), static_cast<unsigned>(STATUS_PARAM1_INVALID));
  EXPECT_EQ(kelvo.GetTemperatureF(nullptr), static_cast<unsigned>(STATUS_PARAM1_INVALID));
  EXPECT_EQ(GetTemperature(nullptr), static_cast<unsigned>(STATUS_PARAM1_INVALID));
  ASSERT_EQ(kelvo.ShutDown(), 20002u);

  // A slot whose head data cannot be used, kept failed for inspection by the
  // detector INI's debug flag.
  config = simcam::ConfigFolder("temperature_failed", "Operation=4\nDebug=8\n");
  std::remove((config + "/master.txt").c_str());
  ASSERT_EQ(kelvo.Initialize(&config[0]), static_cast<unsigned>(STATUS_FILE_LOAD_ERROR)) << Log();
  EXPECT_EQ(kelvo.GetTemperatureF(&f[0]), static_cast<unsigned>(STATUS_CAMERA_NOT_RESPONDING));
  EXPECT_EQ(kelvo.CoolerON(), static_cast<unsigned>(STATUS_CAMERA_NOT_RESPONDING));
}

}  // namespace
