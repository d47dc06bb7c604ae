// The temperature and cooler calls against a simulated USB camera whose head
// carries the thermal model, and a simulated classic PCI card; the refusals
// of an uninitialised slot and of null outputs.
#include "AcqData.h"
#include "InitialisedSlotFixture.h"
#include "KelvoClock.h"
#include "QuietSlot.h"
#include "TemperatureThread.h"

namespace {

class TemperatureCallsTest : public InitialisedSlotTest {
 protected:
  // A Falcor Ultra head with cooler limits -80 to 20, up in slot 0 with its
  // cooler off. The bring-up switches a Falcor Ultra's cooler on (its head
  // always reports the cooler on), so it is switched off again here. The
  // temperature thread is stopped and its cycles are the test's to run: the
  // set-point writes, requests and stabilisation cycles counted are then
  // the calls' own, with the transport's threads stopped too.
  simcam::TSimulatedUsbCamera& CoolableUsbCamera() {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
    EXPECT_TRUE(camera.Ready());
    GiveThermalHead(camera, -80, 20);
    EXPECT_EQ(BringUp(0), STATUS_SUCCESS);
    // The transport's reset check reads the device descriptor on its own.
    StopSlotThreads(0);
    mTerminateTemperatureThreadFlag[0] = 0;
    EXPECT_EQ(CoolerOFF(), STATUS_SUCCESS);
    return camera;
  }
  int SetPointWrites(simcam::TSimulatedUsbCamera& camera, double* last = nullptr) {
    return camera.Sim().set_point_writes(camera.Device(), last);
  }
};

TEST_F(TemperatureCallsTest, LimitsAreAcceptedAndOneDegreeBeyondIsRefused) {
  CoolableUsbCamera();
  int lowest = 0, highest = 0;
  ASSERT_EQ(GetTemperatureRange(&lowest, &highest), STATUS_SUCCESS);
  EXPECT_EQ(lowest, -80);
  EXPECT_EQ(highest, 20);
  EXPECT_EQ(SetTemperature(-80), STATUS_SUCCESS);
  EXPECT_EQ(SetTemperature(20), STATUS_SUCCESS);
  EXPECT_EQ(SetTemperature(-81), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetTemperature(21), STATUS_PARAM1_INVALID);
  EXPECT_EQ(mTemperature[0].target, 20) << "a refused target leaves the last one";
}

TEST_F(TemperatureCallsTest, CoolerRegulatesToTheSetPointAndStabilisesAfterTwentyFourCycles) {
  simcam::TSimulatedUsbCamera& camera = CoolableUsbCamera();
  const int writesBefore = SetPointWrites(camera);
  // With the cooler off only the set-point changes.
  ASSERT_EQ(SetTemperature(-20), STATUS_SUCCESS);
  EXPECT_EQ(SetPointWrites(camera), writesBefore);
  EXPECT_EQ(mTemperature[0].target, -20);

  ASSERT_EQ(CoolerON(), STATUS_SUCCESS);
  double setPoint = 0;
  EXPECT_EQ(SetPointWrites(camera, &setPoint), writesBefore + 1);
  EXPECT_NEAR(setPoint, -20.0, 0.01);
  int on = 0;
  EXPECT_EQ(IsCoolerOn(&on), STATUS_SUCCESS);
  EXPECT_EQ(on, 1);

  float reading = 0;
  camera.Sim().set_temperature(camera.Device(), 5.0);
  EXPECT_EQ(GetTemperatureF(&reading), STATUS_TEMP_NOT_REACHED);
  EXPECT_NEAR(reading, 5.0f, 0.01f);
  float sensor = 0, target = 0, ambient = 0, volts = 0;
  EXPECT_EQ(GetTemperatureStatus(&sensor, &target, &ambient, &volts), STATUS_TEMP_NOT_REACHED);
  EXPECT_NEAR(sensor, 5.0f, 0.01f);

  KelvoUtility::TManualTimeScope manual;
  camera.Sim().set_temperature(camera.Device(), -20.0);
  for (int cycle = 1; cycle < 24; ++cycle) {
    TemperatureThreadCycle(0);
    ASSERT_EQ(GetTemperatureF(&reading), STATUS_TEMP_NOT_STABLE) << "cycle " << cycle;
  }
  TemperatureThreadCycle(0);
  EXPECT_EQ(GetTemperatureF(&reading), STATUS_TEMP_STABLE) << "the 24th in-tolerance cycle";
  EXPECT_NEAR(reading, -20.0f, 0.01f);
}

TEST_F(TemperatureCallsTest, CoolerOffSendsOnceAndReportsTheReadingAsOff) {
  simcam::TSimulatedUsbCamera& camera = CoolableUsbCamera();
  ASSERT_EQ(SetTemperature(-30), STATUS_SUCCESS);
  ASSERT_EQ(CoolerON(), STATUS_SUCCESS);
  const int writesOn = SetPointWrites(camera);
  ASSERT_EQ(CoolerOFF(), STATUS_SUCCESS);
  const int writes = SetPointWrites(camera);
  EXPECT_EQ(writes, writesOn + 1) << "the first CoolerOFF switches the cooler off";
  const std::size_t requests = camera.Records().size();
  EXPECT_EQ(CoolerOFF(), STATUS_SUCCESS);
  EXPECT_EQ(camera.Records().size(), requests) << "a second CoolerOFF sends nothing";
  EXPECT_EQ(SetPointWrites(camera), writes);
  EXPECT_EQ(mTemperature[0].target, -30) << "the set-point stays for the next CoolerON";

  camera.Sim().set_temperature(camera.Device(), 12.5);
  float reading = 0;
  EXPECT_EQ(GetTemperatureF(&reading), STATUS_TEMP_OFF);
  EXPECT_NEAR(reading, 12.5f, 0.01f) << "the reading is still given";
}

TEST_F(TemperatureCallsTest, IntegerTemperatureIsCutTowardZero) {
  simcam::TSimulatedUsbCamera& camera = CoolableUsbCamera();
  ASSERT_EQ(CoolerON(), STATUS_SUCCESS);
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
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  int precision = -1;
  EXPECT_EQ(GetTemperaturePrecision(&precision), STATUS_SUCCESS);
  EXPECT_EQ(precision, 2);
  EXPECT_EQ(GetTemperaturePrecision(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(TemperatureCallsTest, PrecisionIsOnlyOfferedByFalcorUltraHeads) {
  ASSERT_TRUE(PlugUsb(13).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  int precision = -1;
  EXPECT_EQ(GetTemperaturePrecision(&precision), STATUS_UNSUPPORTED);
  EXPECT_EQ(precision, -1);
}

TEST_F(TemperatureCallsTest, ClassicPciCardIsStableWithinTwoBelowAndThreeAbove) {
  PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  ASSERT_EQ(SetTemperature(-40), STATUS_SUCCESS);
  ASSERT_EQ(CoolerON(), STATUS_SUCCESS);
  // The card reads the head as an 8-bit code of its range, 0.39 degrees a
  // step; the truncated difference from the target decides.
  const struct {
    double degrees;
    unsigned int status;
  } cases[] = {{-30.0, STATUS_TEMP_NOT_REACHED}, {-42.0, STATUS_TEMP_STABLE}, {-40.0, STATUS_TEMP_STABLE},
               {-36.5, STATUS_TEMP_STABLE},      {-35.0, STATUS_TEMP_NOT_REACHED}, {-43.5, STATUS_TEMP_NOT_REACHED}};
  for (const auto& c : cases) {
    thermal.SetTemperature(c.degrees);
    float reading = 0;
    EXPECT_EQ(GetTemperatureF(&reading), c.status) << c.degrees;
    EXPECT_NEAR(reading, c.degrees, 0.4) << c.degrees;
  }
  float f[4] = {};
  EXPECT_EQ(GetTemperatureStatus(&f[0], &f[1], &f[2], &f[3]), STATUS_UNAVAILABLE)
      << "a classic head reports no temperature status";
}

TEST_F(TemperatureCallsTest, ClassicPciCardWithoutAReadingIsNotRespondingWhileCooling) {
  constexpr uint32_t kGetTemperatureInstruction = 17;
  pcisim::SimCard& card = PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  ASSERT_EQ(CoolerON(), STATUS_SUCCESS);
  card.refuseCodes[kGetTemperatureInstruction] = 1;
  float reading = 0;
  EXPECT_EQ(GetTemperatureF(&reading), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(reading, -999.0f);
  ASSERT_EQ(CoolerOFF(), STATUS_SUCCESS);
  EXPECT_EQ(GetTemperatureF(&reading), STATUS_TEMP_OFF) << "with the cooler off, off whatever the reading";
}

TEST_F(TemperatureCallsTest, UninitialisedSlotAndNullOutputs) {
  int a = 0, b = 0;
  float f[4] = {};
  EXPECT_EQ(SetTemperature(0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetTemperatureRange(&a, &b), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetTemperaturePrecision(&a), STATUS_NOT_INITIALISED);
  EXPECT_EQ(CoolerOFF(), STATUS_NOT_INITIALISED);
  EXPECT_EQ(CoolerON(), STATUS_NOT_INITIALISED);
  EXPECT_EQ(IsCoolerOn(&a), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetTemperatureStatus(&f[0], &f[1], &f[2], &f[3]), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetTemperatureF(&f[0]), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetTemperature(&a), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetFanMode(0), STATUS_NOT_INITIALISED);

  CoolableUsbCamera();
  EXPECT_EQ(GetTemperatureRange(nullptr, nullptr), STATUS_PARAM1_INVALID) << "the first null decides";
  EXPECT_EQ(GetTemperatureRange(&a, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(GetTemperatureStatus(nullptr, nullptr, &f[2], &f[3]), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetTemperatureStatus(&f[0], &f[1], &f[2], nullptr), STATUS_PARAM4_INVALID);
  EXPECT_EQ(IsCoolerOn(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetTemperatureF(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetTemperature(nullptr), STATUS_PARAM1_INVALID);
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(GetTemperatureF(&f[0]), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(CoolerON(), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
}

}  // namespace
