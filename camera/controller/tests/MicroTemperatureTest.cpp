// Cooling control on the controller: ranges, set points, readings,
// conversions and the DAC routines, against the simulated card and the
// simulated USB cameras of the cooled families, each head carrying the
// thermal model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "KelvoTestFiles.h"
#include "TemperatureCircuit.h"
#include "TemperatureFixture.h"

namespace {

// Counts the executed instructions of one code. Tests take the count before and after a call to
// show that a refused request put no further instruction on the card.
size_t Instructions(pcisim::SimCard& card, uint32_t code) {
  size_t n = 0;
  for (const auto& in : card.Executed()) n += in.code == code ? 1 : 0;
  return n;
}

// Each match overwrites the one before, so the most recent instruction of the code is returned.
// When none was executed the result is a default-constructed instruction, not an error.
pcisim::SimCard::Instruction Last(pcisim::SimCard& card, uint32_t code) {
  pcisim::SimCard::Instruction found;
  for (const auto& in : card.Executed())
    if (in.code == code) found = in;
  return found;
}

// One row of the range table. The fields up to coolerOn are inputs to the set-up, and those from
// highest on are the settings expected afterwards. Product -1 stands for the card's own head.
struct RangeCase {
  const char* name;
  int product;
  bool toviR;
  const char* model;
  int v2Brevan;
  int coolingType;
  short minTemp, maxTemp;
  char offset;
  int coolerOn;
  int highest, lowest, target, reportedHighest, reportedLowest;
};

// The offset shifts the upper limit only: type 5 gives 26 with offset 0 and 23 with offset -3,
// while the lower limit stays at -50. Type 5 also takes precedence over the second Brevan flag,
// since that row ends at 26 and -50 rather than at -10 and -120.
TEST_F(TemperatureTest, RangesFollowTheCoolingTypeAndTheFamily) {
  const RangeCase cases[] = {
      {"type 5 with offset -3", -1, false, "", 0, 5, -90, 30, -3, 0, 23, -50, 7, 23, -50},
      {"single stage", -1, false, "", 0, 0, -90, 30, 0, 0, 28, -30, 7, 28, -30},
      {"three stage", -1, false, "", 0, 1, -90, 30, 0, 0, 20, -60, 7, 20, -60},
      {"four stage", -1, false, "", 0, 4, -90, 30, 0, 0, 20, -120, 7, 20, -120},
      {"deep-cooled model", -1, false, "HR7X", 0, 2, -90, 30, 0, 0, 20, -120, 7, 20, -120},
      {"other model", -1, false, "DV4", 0, 2, -90, 30, 0, 0, 20, -100, 7, 20, -100},
      {"Ostrel", 8, false, "VAC", 0, 2, -90, 30, 0, 0, 25, -20, 7, 25, -20},
      {"vacuum Tovi R", 8, true, "XVACX", 0, 2, -90, 30, 0, 0, 20, -40, 7, 20, -40},
      {"Pellan, cooler off", 13, false, "", 0, 2, -95, 25, 0, 0, 25, -95, 25, 20, -120},
      {"Pellan, cooler on", 13, false, "", 0, 2, -95, 25, 0, 1, 25, -95, 7, 20, -120},
      {"USB Gatrix", 15, false, "", 0, 2, -30, 30, 0, 0, 30, -30, 20, 30, -30},
      {"second Brevan HT", -1, false, "DU-HT", 1, 2, -90, 30, 0, 0, -40, -120, -40, 20, -120},
      {"second Brevan", -1, false, "DU", 1, 2, -90, 30, 0, 0, -10, -120, -10, 20, -120},
      {"second Brevan type 5", -1, false, "DU", 1, 5, -90, 30, 0, 0, 26, -50, 7, 26, -50},
  };
  // The card's own head (-1) or a USB camera of the product; a controller
  // serves the cases of its product in a row.
  Card();
  // No row uses product 0, so the first row is sure to open a controller.
  int current = 0;
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows that share a product also share the controller, so whatever a row depends on has to be
    // set again on each pass, even when its value is false, 0 or an empty model.
    if (c.product != current && c.product < 0) Open();
    if (c.product != current && c.product >= 0) OpenCamera(0, static_cast<unsigned>(c.product));
    current = c.product;
    // Looked up on each pass because a change of product opens another controller in slot 0.
    CoolingController& micro = *micros[0];
    micro.m_toviR = c.toviR;
    std::snprintf(acq[0].mHeadModel, sizeof acq[0].mHeadModel, "%s", c.model);
    acq[0].SetIsV2Brevan(c.v2Brevan);
    // The target starts at 7, a value inside most of the ranges. Rows that expect 7 show that the
    // set-up keeps a usable target; the others show it replaced, as with the second Brevan, whose
    // highest value of -10 lies below 7 and becomes the target.
    mTemperature[0] = {c.coolerOn, 0, 0, 7, 0, 0};
    micro.InitializeTemperatureControl(c.coolingType, c.minTemp, c.maxTemp, c.offset);
    const TTemperatureSettings& r = mTemperature[0];
    EXPECT_EQ(r.highest, c.highest);
    EXPECT_EQ(r.lowest, c.lowest);
    EXPECT_EQ(r.target, c.target);
    // The reported limits are checked apart from the working ones because they can differ: a
    // Pellan head works from 25 down to -95 but reports 20 down to -120.
    EXPECT_EQ(r.reportedHighest, c.reportedHighest);
    EXPECT_EQ(r.reportedLowest, c.reportedLowest);
  }
}

TEST_F(TemperatureTest, FalcorUltraRangeSetUpEnablesTheCooler) {
  CoolingController& micro = OpenCamera(0, 17);
  micro.InitializeTemperatureControl(2, -80, 20, 0);
  // Bit 0 at 1 means the cooler is enabled. The test requests no temperature itself, so the range
  // set-up has to be enough.
  EXPECT_EQ(CameraCoolerRegister() & 1, 1);
}

TEST_F(TemperatureTest, ClassicCardSendsAndReadsEightBitCodesOfItsRange) {
  pcisim::SimCard& card = Card(0, false);
  CoolingController& micro = Open();
  // The eight-bit codes below hold for generation 0 only, so the test stops here if the head was
  // taken for another one.
  ASSERT_EQ(micro.m_falcorGeneration, 0);
  micro.SetTemperatureRange(20, -80);
  EXPECT_EQ(micro.SetTemperature(-30), 20002u);
  // The code counts down from the top of the range: 50 * 255 / 100 is 127.5, which is cut to 127
  // and not rounded.
  EXPECT_EQ(Last(card, 16).p1, 127u) << "(20 + 30) * 255 / 100";

  float degrees = 0.0f;
  // The reply is forced, so the reading does not depend on the thermal model. Code 127 converts
  // back to 20 - 127 * 100 / 255 = -29.80, not to the -30 requested, because of the cut above.
  thermal[0].classicReplyOverride = 127;
  EXPECT_EQ(micro.GetTemperature(&degrees), static_cast<unsigned int>(STATUS_TEMP_STABLE));
  EXPECT_NEAR(degrees, -29.80f, 0.005f);
  // 256 is one more than an eight-bit code can hold, so it cannot be mistaken for a temperature.
  // It reports the cooler as off, and the reading becomes -999.
  thermal[0].classicReplyOverride = 256;
  EXPECT_EQ(micro.GetTemperature(&degrees), static_cast<unsigned int>(STATUS_TEMP_OFF));
  EXPECT_EQ(degrees, -999.0f);

  // Taken after the accepted request, so that the two refused ones, each just beyond an end of 20
  // to -80, must leave the count unchanged.
  const size_t sent = Instructions(card, 16);
  EXPECT_EQ(micro.SetTemperature(25), static_cast<unsigned int>(STATUS_TEMP_OUT_OF_RANGE));
  EXPECT_EQ(micro.SetTemperature(-81), static_cast<unsigned int>(STATUS_TEMP_OUT_OF_RANGE));
  EXPECT_EQ(Instructions(card, 16), sent) << "nothing sent outside the range";
  // -999 is the request to switch off and is exempt from the range check. It goes to the card as
  // the positive number 999 instead of a scaled code.
  EXPECT_EQ(micro.SetTemperature(-999), 20002u);
  EXPECT_EQ(Last(card, 16).p1, 999u);
}

TEST_F(TemperatureTest, ClassicHeadCoolsToItsSetPointInTheThermalModel) {
  Card(0, false);
  CoolingController& micro = Open();
  // The time constant sets how far the head moves per simulated second, so the expected values
  // below depend on it.
  thermal[0].tauSeconds = 30.0;
  micro.SetTemperatureRange(20, -80);
  ASSERT_EQ(micro.SetTemperature(-30), 20002u);
  float degrees = 0.0f;
  EXPECT_EQ(micro.GetTemperature(&degrees), static_cast<unsigned int>(STATUS_TEMP_NOT_REACHED));
  EXPECT_NEAR(degrees, 20.0f, 0.5f) << "still at ambient";
  thermal[0].Advance(30.0);
  micro.GetTemperature(&degrees);
  // After one time constant 1/e of the 50 degree gap is left: -30 + 50 * 0.368 is about -11.6.
  EXPECT_NEAR(degrees, -30.0 + 50.0 * std::exp(-1.0), 0.5) << "one time constant";
  // Twenty more time constants leave practically nothing of the gap. The tolerance of 0.5 also
  // covers the set point being held as code 127, about -29.8.
  thermal[0].Advance(600.0);
  EXPECT_EQ(micro.GetTemperature(&degrees), static_cast<unsigned int>(STATUS_TEMP_STABLE));
  EXPECT_NEAR(degrees, -30.0f, 0.5f);
}

TEST_F(TemperatureTest, RateInstructionCarriesPeriodAndShutdownCode) {
  pcisim::SimCard& card = Card(0, false);
  CoolingController& micro = Open();
  micro.SetTemperatureRange(20, -80);
  EXPECT_EQ(micro.SetTemperatureRate(4.0f, 10, true), 20002u);
  // The period is 20000000 divided by the step, so a step of 4 gives 5000000. The shutdown
  // temperature uses the set-point scale: (20 - 10) * 255 / 100 = 25.5, cut to 25.
  EXPECT_EQ(thermal[0].RateInstruction(), (std::vector<uint32_t>{5000000u, 25u}));
  EXPECT_TRUE(micro.IsTemperatureRateControlOn());
  EXPECT_EQ(micro.SetTemperatureRate(0.5f, 50, false), 20002u);
  // A step of 10 gives 20000000 / 10 = 2000000. The shutdown temperature of 50 lies above the
  // range and is replaced by 0, which gives 20 * 255 / 100 = 51.
  EXPECT_EQ(thermal[0].RateInstruction(), (std::vector<uint32_t>{2000000u, 51u}))
      << "step 0.5 becomes 10; a shutdown outside the range counts as 0";

  // A range of one temperature has the one code 0; nothing divides by zero.
  micro.SetTemperatureRange(5, 5);
  // With both ends at 5 the span that the scaling divides by is zero. The request is still inside
  // the range and has to be accepted.
  EXPECT_EQ(micro.SetTemperature(5), 20002u);
  EXPECT_EQ(Last(card, 16).p1, 0u);
  EXPECT_EQ(micro.SetTemperatureRate(2.0f, 0, true), 20002u);
  EXPECT_EQ(thermal[0].RateInstruction()[1], 0u);
}

// One request under rate control. The reading is what the simulated sensor shows beforehand,
// setPoint is the intermediate target the controller should choose, and dacCode is that target
// after conversion.
struct RateCase {
  const char* name;
  double reading;
  int request;
  int setPoint;
  bool coolerEnabled;
  long dacCode;
};

TEST_F(TemperatureTest, RateControlStepsTheSetPoint) {
  // Pellan head of a USB camera: 8-bit DAC at 0xC8 taking
  // (int)((26.54 - t) / 0.649 + 3.5), inhibitor in 0xB0.
  const RateCase cases[] = {
      {"cooling from +15 stops at the shutdown temperature", 15.0, -60, 10, true, 28},
      {"cooling from +9 steps down", 9.0, -60, 4, true, 38},
      {"switching off at -50 warms one step", -50.0, -999, -46, true, 115},
      {"switching off at +7 inhibits", 7.0, -999, -999, false, 0},
      {"close to the target goes straight there", -57.0, -60, -60, true, 136},
  };
  // The rows run in order on one controller, so its set point carries over from row to row. The
  // reading is set anew before each request because the step starts from it.
  CoolingController& micro = OpenCamera(0, 13);
  micro.SetTemperatureRange(20, -120);
  micro.SetTemperatureRate(4.0f, 10, true);
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim.set_temperature(camera[0], c.reading);
    EXPECT_EQ(micro.SetTemperature(c.request), 20002u);
    // The set point kept is the step and not the request: asking for -60 at a reading of 15 stores
    // 10, the shutdown temperature given above.
    EXPECT_EQ(micro.m_temperatureSetPoint, c.setPoint);
    EXPECT_EQ((CameraCoolerRegister() & 1) != 0, c.coolerEnabled);
    ASSERT_FALSE(SetPointCodes().empty());
    // Only the newest code belongs to this row, as the list still holds those of earlier rows. For
    // a set point of 10 it is (26.54 - 10) / 0.649 + 3.5 = 28.98, cut to 28.
    EXPECT_EQ(SetPointCodes().back(), c.dacCode);
  }
}

// On this head the cooler bit is written before the range is checked, so a refused request still
// leaves a trace in the register. The set point itself is written only after the check has passed.
TEST_F(TemperatureTest, EngineHeadRefusesOutOfRangeAfterSettingTheInhibit) {
  CoolingController& micro = OpenCamera(0, 13);
  micro.SetTemperatureRange(20, -120);
  EXPECT_EQ(micro.SetTemperature(25), static_cast<unsigned int>(STATUS_TEMP_OUT_OF_RANGE));
  EXPECT_TRUE(SetPointCodes().empty()) << "no set point written";
  EXPECT_EQ(CameraCoolerRegister() & 1, 1) << "the inhibit was already set for the request";
}

TEST_F(TemperatureTest, FailedReadingGivesNoRateStep) {
  CoolingController& micro = OpenCamera(0, 13);
  micro.SetTemperatureRange(20, -120);
  micro.SetTemperatureRate(4.0f, 10, true);
  // The 8-bit DAC answers nothing: no reading, and no set point taken.
  constexpr unsigned kDac = 0x4C, kSensorRegister = 0xC8;
  // Reads and writes are both made to fail, so the controller can neither learn the temperature
  // nor store the off value.
  sim.refuse_i2c_read(camera[0], 0, kDac, kSensorRegister, 1);
  sim.set_i2c_nak(camera[0], 0, kDac, -1);
  // The result is kept so that the simulated faults can be removed before the checks.
  const unsigned int result = micro.SetTemperature(-999);
  sim.refuse_i2c_read(camera[0], 0, kDac, kSensorRegister, 0);
  sim.set_i2c_nak(camera[0], 0, kDac, 0);
  // -999 is the value of a failed reading as well as the off request. Taken as a real temperature,
  // a warming step of 4 from it would ask for -995 and be refused as out of range.
  EXPECT_NE(result, static_cast<unsigned int>(STATUS_TEMP_OUT_OF_RANGE))
      << "no warm-up step from the failed reading's -999";
  EXPECT_NE(result, 20002u) << "the off value could not be written";
  // The set point records what was asked for even though the write failed.
  EXPECT_EQ(micro.m_temperatureSetPoint, -999);
}

TEST_F(TemperatureTest, TripSwitchesTheCoolerOffOnceEvenUnderRateControl) {
  CoolingController& micro = OpenCamera(0, 13);
  micro.SetTemperatureRange(20, -120);
  micro.SetTemperatureRate(4.0f, 10, true);
  ASSERT_EQ(micro.SetTemperature(-60), 20002u);
  // Gives the status a known value, because the reading taken during the trip is expected to
  // return the stored status along with -999 degrees.
  micro.SetTemperatureStatusCode(STATUS_TEMP_NOT_REACHED);
  const size_t before = SetPointCodes().size();
  sim.set_temperature_trip(camera[0], 1);
  float degrees = 0.0f;
  EXPECT_EQ(micro.GetTemperature(&degrees), static_cast<unsigned int>(STATUS_TEMP_NOT_REACHED));
  EXPECT_EQ(degrees, -999.0f);
  // Exactly one more code shows that the trip goes past the rate control, which could otherwise
  // turn an off request into a warming step.
  EXPECT_EQ(SetPointCodes().size(), before + 1) << "one set point: the cooler off, not a warming step";
  EXPECT_EQ(CameraCoolerRegister() & 1, 0) << "inhibited";
  EXPECT_EQ(SetPointCodes().back(), 0) << "the 8-bit off value";
}

TEST_F(TemperatureTest, SixteenBitSensorIsReadTwiceAConversionApart) {
  // Static because the observer is a lambda without captures and can reach only variables of
  // static storage. It therefore outlives the test body and is emptied before use.
  static std::vector<uint32_t> pauses;
  pauses.clear();
  KelvoUtility::SetSleepObserver([](uint32_t ms) { pauses.push_back(ms); });
  // The camera's head runs on the library's clock.
  CoolingController& micro = OpenCamera(0, 17, {0.01, -100.0});
  sim.set_temperature(camera[0], -42.37);
  KelvoUtility::TManualTimeScope manual;
  micro.SetTemperatureControl(0.01f, -100.0f, 0.5f, -100.0f);
  // Drops the pauses made while opening and setting up, leaving those of the reading alone.
  pauses.clear();
  float degrees = 0.0f;
  micro.SetTemperatureStatusCode(STATUS_TEMP_NOT_STABLE);
  EXPECT_EQ(micro.GetTemperature(&degrees), static_cast<unsigned int>(STATUS_TEMP_NOT_STABLE));
  KelvoUtility::SetSleepObserver(nullptr);
  // The tolerance is just over half of the 0.01 degree read step, so a value left from an earlier
  // conversion would not pass.
  EXPECT_NEAR(degrees, -42.37f, 0.006f) << "the second read fetched the fresh conversion";
  EXPECT_EQ(pauses, (std::vector<uint32_t>{33}));

  // Set points: (t - offset) / slope; off is code 0 on this head.
  micro.SetTemperatureRange(20, -100);
  EXPECT_EQ(micro.SetTemperature(-60), 20002u);
  // (-60 + 100) / 0.5 = 80, using the write slope and offset, which are the last two arguments of
  // SetTemperatureControl.
  EXPECT_EQ(SetPointCodes().back(), 80);
  EXPECT_EQ(micro.SetTemperature(-999), 20002u);
  EXPECT_EQ(SetPointCodes().back(), 0);

  // A zero write slope from the head: infinite codes stop at the ends, not a
  // number parks at 0.
  micro.SetTemperatureControl(0.01f, -100.0f, 0.0f, -100.0f);
  // 40 / 0 is positive infinity and stops at 65535, -40 / 0 is negative infinity and stops at 0,
  // and 0 / 0 is not a number and gives 0.
  EXPECT_EQ(micro.DegreesToTempDAC(-60.0f), 65535);
  EXPECT_EQ(micro.DegreesToTempDAC(-140.0f), 0);
  EXPECT_EQ(micro.DegreesToTempDAC(-100.0f), 0);
}

TEST_F(TemperatureTest, DACRoutinesRefuseChannelsAndHeadsTheyDoNotServe) {
  pcisim::SimCard& card = Card();
  // Both buffers start at 5 and are compared at the end, so a refused read that still stored
  // something would show.
  unsigned char byte = 5;
  unsigned short word = 5;
  {
    CoolingController& micro = Open();
    const size_t before = card.Executed().size();
    EXPECT_EQ(micro.TemperatureDACControl(4, 0, &byte), 20081u);
    EXPECT_EQ(micro.TemperatureDACControl(-1, 0, &byte), 20081u);
    // The second argument is 1 for a write and 0 for a read, so here it is the direction that is
    // refused and not the channel number.
    EXPECT_EQ(micro.TemperatureDACControl(1, 1, &byte), 20081u) << "read-only channel";
    EXPECT_EQ(micro.TemperatureDACControl12bit(0, 0, &word), 20081u) << "not a USB Gatrix head";
    EXPECT_EQ(micro.TemperatureDACControl16bit(0, 0, &word), 20081u) << "not a 16-bit head";
    EXPECT_EQ(card.Executed().size(), before) << "nothing touched";
  }
  {
    CoolingController& micro = OpenCamera(0, 17);
    sim.clear_records();
    EXPECT_EQ(micro.TemperatureDACControl16bit(1, 0, &word), 20081u);
    EXPECT_EQ(micro.TemperatureDACControl(0, 0, &byte), 20081u) << "an 8-bit access on a 16-bit head";
    EXPECT_TRUE(Records(USBSIM_OP_CONTROL).empty()) << "nothing touched";
  }
  CoolingController& micro = OpenCamera(0, 15);
  // This configuration text selects the 12-bit Gatrix head, so the refusal below comes from
  // channel 1 and not from the kind of head.
  micro.SetSystemConfigText("AA1");
  sim.clear_records();
  EXPECT_EQ(micro.TemperatureDACControl12bit(1, 0, &word), 20081u);
  EXPECT_TRUE(Records(USBSIM_OP_CONTROL).empty()) << "nothing touched";
  EXPECT_EQ(byte, 5);
  EXPECT_EQ(word, 5);
}

TEST_F(TemperatureTest, EightBitStatusAndCoolerState) {
  Card();
  CoolingController& micro = Open();
  thermal[0].SetTemperature(-20.0);
  // 1 is the highest code tried here that still reads back as off; 2 already counts as on.
  unsigned char code = 1;
  ASSERT_EQ(micro.TemperatureDACControl(0, 1, &code), 20002u);
  int on = -1;
  EXPECT_EQ(micro.IsCoolerOn(&on), 20002u);
  EXPECT_EQ(on, 0) << "set-point read-back 1 means off";
  code = 2;
  micro.TemperatureDACControl(0, 1, &code);
  micro.IsCoolerOn(&on);
  EXPECT_EQ(on, 1);

  float sensor = 0, target = 0, ambient = 0, volts = 0;
  EXPECT_EQ(micro.GetTemperatureStatus(&sensor, &target, &ambient, &volts), 20002u);
  // The expected values go through whole codes because a code step of 0.649 degrees is far coarser
  // than the tolerance. -20 gives 71.7, rounded to 72, which reads back as about -20.19.
  const long sensorCode = std::lround((-20.0 - 26.54) / -0.649);
  EXPECT_NEAR(sensor, 26.54 - 0.649 * sensorCode, 1e-4);
  EXPECT_NEAR(target, 26.54 - 0.649 * 2, 1e-4);
  const long ambientCode = std::lround((20.0 * 0.0062 + 0.395) / 0.0098);
  EXPECT_NEAR(ambient, (ambientCode * 0.0098 - 0.395) / 0.0062, 1e-3);
  EXPECT_NEAR(volts, 100 * 0.03, 1e-5);

  CoolingController& falcor = OpenCamera(0, 17);
  // Starts at 0 so that the 1 has to come from the call.
  on = 0;
  EXPECT_EQ(falcor.IsCoolerOn(&on), 20002u);
  EXPECT_EQ(on, 1) << "a Falcor Ultra cooler always runs";
}

TEST_F(TemperatureTest, TemperatureCircuitVersionOneCarriesTheSetPointAndSensor) {
  pcisim::SimCard& card = Card();
  CoolingController& micro = Open();
  // Version 2 is refused, and version 0 succeeds without creating a device or sending any
  // converter set-up. Neither stops version 1 from being built afterwards.
  EXPECT_EQ(micro.BuildTemperatureCircuitObjects(2), static_cast<unsigned int>(STATUS_UNSUPPORTED));
  EXPECT_EQ(micro.BuildTemperatureCircuitObjects(0), 20002u);
  EXPECT_EQ(micro.GetTemperatureDevice(), nullptr);
  EXPECT_TRUE(thermal[0].AdcSetup().empty());
  EXPECT_EQ(micro.BuildTemperatureCircuitObjects(1), 20002u);
  ASSERT_NE(micro.GetTemperatureDevice(), nullptr);
  EXPECT_EQ(thermal[0].AdcSetup(), (std::vector<uint8_t>{0x88}));
  ITemperatureDevice* device = micro.GetTemperatureDevice();
  // A second build is refused and the first device stays in place, so pointers obtained earlier
  // keep their meaning.
  EXPECT_EQ(micro.BuildTemperatureCircuitObjects(1), static_cast<unsigned int>(STATUS_UNSUPPORTED));
  EXPECT_EQ(micro.GetTemperatureDevice(), device) << "built once";

  // The model's converter scales must equal the ones handed to SetTemperatureControl below, or the
  // codes would mean different temperatures on the two sides.
  thermal[0].adc16 = {0.0625, -100.0};
  thermal[0].adcShift = 4;
  thermal[0].dac16 = {0.01, -100.0};
  micro.SetTemperatureControl(0.0625f, -100.0f, 0.01f, -100.0f);
  micro.SetTemperatureDecimalPlaces(1);
  micro.SetTemperatureRange(20, -100);
  // (-37.5 + 100) / 0.0625 is exactly 1000, and one decimal place keeps the half degree, so the
  // reading can be compared without a wide tolerance.
  thermal[0].SetTemperature(-37.5);
  float degrees = 0.0f;
  micro.GetTemperature(&degrees);
  EXPECT_FLOAT_EQ(degrees, -37.5f);
  EXPECT_EQ(micro.SetTemperature(-60), 20002u);
  // (-60 + 100) / 0.01 = 4000.
  EXPECT_EQ(thermal[0].SetPointCodes().back(), 4000);
  EXPECT_EQ(micro.SetTemperature(-999), 20002u);
  // Off is sent as the warmest set point of the range, (20 + 100) / 0.01 = 12000, unlike the
  // 16-bit camera head, where it is code 0.
  EXPECT_EQ(thermal[0].SetPointCodes().back(), 12000) << "off: the range maximum";

  // The target starts at 5, so the 0 expected below proves that the call writes it even without a
  // reader.
  float sensor = 0, target = 5, ambient = 5, volts = 5;
  micro.GetTemperatureStatus(&sensor, &target, &ambient, &volts);
  EXPECT_FLOAT_EQ(sensor, -37.5f);
  EXPECT_EQ(target, 0.0f) << "no target reader";
  // The cooler state is not available with this circuit: the call fails and must leave the
  // caller's 7 alone.
  int on = 7;
  EXPECT_EQ(micro.IsCoolerOn(&on), 20081u);
  EXPECT_EQ(on, 7);

  // Set up after the accepted requests, so the error has to come from the device refusing and not
  // from the range, which includes -50.
  card.head.Device(0x41).nakCount = 1;
  EXPECT_EQ(micro.SetTemperature(-50), 20081u) << "a refused set point";
}

// Every conversion row, judged by a reference written in Python from the
// definitions alone.
TEST_F(TemperatureTest, ConversionRowsAgreeWithTheReference) {
  // The fields that choose a conversion. Several families share a product and differ only in model
  // or configuration text, such as the two Gatrix rows.
  struct Family {
    const char* name;
    int product;
    bool toviR;
    const char* model;
    const char* config;
    int eprom;
  };
  const Family families[] = {
      {"notvacuum", 8, true, "MONO", "", 0}, {"pellan24", 13, false, "", "", 24}, {"mirela", 14, false, "", "", 0},
      {"tovir", 8, true, "", "", 0},         {"ostrel", 8, false, "", "", 0},     {"gatrix12", 15, false, "", "AA1", 0},
      {"gatrix", 15, false, "", "XB1", 0},   {"falcor", 17, false, "", "", 0},    {"generic", -1, false, "", "", 0},
      {"generic6071", -1, false, "DU6071", "", 0},
  };
  // Goes both to the controller and into each row, so that the reference can apply the same
  // offset.
  const int offset = 2;
  Card();
  std::string rows;
  // Appends one JSON object. The slopes, offsets and decimals in the text are literals and must
  // match the values set on the controller in the loop below, or the reference would judge against
  // other settings.
  auto add = [&](const Family& f, const char* kind, double x, double y) {
    CoolingController& micro = *micros[0];
    char line[512];
    // Nine significant digits are enough to carry a float through text and back unchanged.
    std::snprintf(line, sizeof line,
                  "%s{\"family\":\"%s\",\"kind\":\"%s\",\"x\":%.9g,\"y\":%.9g,\"offset\":%d,\"width\":%d,"
                  "\"readSlope\":0.0123,\"readOffset\":-80.5,\"writeSlope\":0.02,\"writeOffset\":-110,\"decimals\":2}",
                  rows.empty() ? "" : ",", f.name, kind, x, y, offset, micro.getTemperatureControlBits());
    rows += line;
  };
  // The card's own head (-1) or a USB camera of the family's product.
  for (const Family& f : families) {
    CoolingController& micro = f.product < 0 ? Open() : OpenCamera(0, static_cast<unsigned>(f.product));
    // Wide enough to hold all the set points requested below, from -75 to 15, so none is refused
    // for its range.
    micro.SetTemperatureRange(30, -120);
    micro.SetTemperatureControl(0.0123f, -80.5f, 0.02f, -110.0f);
    micro.SetTemperatureDecimalPlaces(2);
    micro.SetTemperatureOffset(static_cast<char>(offset));
    micro.m_toviR = f.toviR;
    micro.SetHeadModel(f.model);
    micro.SetSystemConfigText(f.config);
    micro.SetHeadEPROMVersion(f.eprom);
    for (unsigned int code : {0u, 1u, 2u, 17u, 46u, 88u, 89u, 100u, 153u, 200u, 255u, 1000u, 4095u})
      add(f, "degrees", code, micro.TempDACToDegrees(code));
    // The outermost temperatures lie far beyond what the heads can reach, so the rows also cover
    // the ends of each code range.
    for (float t : {-300.0f, -120.0f, -60.5f, 0.0f, 25.0f, 400.0f, 1e6f}) add(f, "dac", t, micro.DegreesToTempDAC(t));
    for (int t : {-75, -65, -30, 0, 15}) {
      ASSERT_EQ(micro.SetTemperature(t), 20002u) << f.name << " " << t;
      // The card's head records its codes in the thermal model, the cameras in the simulator's
      // record, so the source depends on the product.
      const std::vector<long> codes = f.product < 0 ? thermal[0].SetPointCodes() : SetPointCodes();
      ASSERT_FALSE(codes.empty());
      add(f, "setpoint", t, static_cast<double>(codes.back()));
    }
  }
  // The two Pellan conversions are static and use no controller settings, so the first family
  // serves only as a label for their rows.
  const Family& any = families[0];
  for (float t : {-100.0f, -60.0f, -20.0f, 0.0f, 25.0f, 60.0f}) add(any, "pellan_dac", t, Micro::GetPellanDACTemp(t));
  for (int code : {0, 1, 50, 128, 254, 255}) add(any, "pellan_temp", code, Micro::GetPellanTemp(static_cast<unsigned char>(code)));
  // Both end codes convert to -273 instead of following the curve, and this is checked here
  // directly as well as by the reference.
  EXPECT_EQ(Micro::GetPellanTemp(0), -273.0f);
  EXPECT_EQ(Micro::GetPellanTemp(255), -273.0f);

  const std::string path = dir + "/rows.json";
  ASSERT_TRUE(KelvoTest::WriteFile(path, "{\"rows\":[" + rows + "]}"));
  int status = -1;
  // Error output is merged into the captured text so that a failing script's message appears in
  // the test report.
  const std::string output =
      KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + TEMPERATURE_ROWS_CHECK + " " + path + " 2>&1", &status);
  EXPECT_EQ(status, 0) << output;
  // The output has to begin with "ok:", so a script that exits with 0 but prints no verdict still
  // fails the test.
  EXPECT_EQ(output.rfind("ok:", 0), 0u) << output;
}

}  // namespace
