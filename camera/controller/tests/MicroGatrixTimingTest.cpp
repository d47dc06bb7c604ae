// The PCI gated head's delay-generator times and integrate-on-chip pulse
// train, through the real PCI transport on the simulated card, whose head
// carries out the delay generator's commands. The pulse train's arithmetic
// is checked against a Python reference written from the rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "AcqTimings.h"
#include "ControllerFixture.h"
#include "ControllerUnderTest.h"
#include "EEGatrixData.h"
#include "EngineRequests.h"
#include "GatrixEEPROMPropertyWrapper.h"
#include "GatrixOpticalCalculation.h"
#include "KelvoTestFiles.h"
#include "SlotState.h"
#include "SimPciDriver.h"
#include "kelvostatus.h"

namespace {

using Command = usbsim::SimDelayGenerator::Command;

// The fixture drives one controller over a simulated PCI card. A test adjusts acq, calls
// SetDDGTimes or SetupIOC on micro, then compares the returned status with what the simulated head
// recorded and with the actual values left in the pulse-train settings. The optical tests also
// depend on process-wide slot 0 state, which Calibrate fills and TearDown clears.
class GatrixTimingTest : public ControllerFolderTest {
 protected:
  GatrixTimingTest() : ControllerFolderTest("gatrix_timing") {}
  void SetUp() override {
    ControllerFolderTest::SetUp();
    card = &StartPciCard(world);
    // The simulated delay generator is switched on before the controller is opened.
    card->head.delayGenerator.enabled = true;
    micro = OpenPciController(ini);
    micro->m_ddgPresent = 1;
    acq.Gatrix = 1;
    acq.readout_mode = 0;
    acq.trigger_source = 0;
    acq.no_vertical_pixels = 256;
    // These values are the baseline for the pulse-train tests: a 0.1 s exposure, trigger source 0
    // and the train enabled. A test changes just the fields it is about.
    acq.exposure_time = 0.1f;
    Ioc().SetEnabled(true);
  }
  void TearDown() override {
    // The global pointer doesn't own the wrapper, so it is cleared before the wrapper is
    // destroyed. The rest goes in reverse order of construction: the wrapper was built on a raw
    // pointer to the image, and the image on one to the controller.
    gGatrixEEPROMWrapper[0] = nullptr;
    mMicroStatus[0] = kSlotNotInitialised;
    wrapper.reset();
    image.reset();
    // iniDir stays empty unless Calibrate ran, and then there is no folder to remove.
    if (!iniDir.empty()) std::filesystem::remove_all(iniDir);
    micro.reset();
    ControllerFolderTest::TearDown();
  }
  // Slot 0 as a PCI gated camera whose gated EEPROM image holds four
  // calibration points: columns 2 and 4 from 3 ns to 50 ns, column 1 ending
  // at lastTtlNs, and the fit 1 + x.
  void Calibrate(float lastTtlNs, int32_t points = 4) {
    iniDir = KelvoTest::UniqueDir("gatrix_points");
    ASSERT_TRUE(KelvoTest::WriteFile(iniDir + "/head.ini", "[OPTICAL]\nPoints=0\n"));
    // The image reads a file that states no points. The calibration is then written through the
    // wrapper's properties, so each test can choose its own count and last point.
    image = std::make_unique<EEGatrixData>(micro.get(), &acq);
    image->ReadFromFile((iniDir + "/head.ini").c_str());
    ASSERT_TRUE(image->IsValid());
    wrapper = std::make_unique<TGatrixEEPROMPropertyWrapper>(image.get());
    ASSERT_EQ(wrapper->Write(40, &points), 0);
    // With four points and lastTtlNs 55, column 1 becomes 10, 10, 10, 55 and column 2 becomes 3,
    // 20, 20, 50. The excess at the last point is then 55 - 50 = 5 ns.
    std::vector<float> p1(points, 10.0f), p2(points, 20.0f);
    p1.back() = lastTtlNs;
    p2.front() = 3.0f;
    p2.back() = 50.0f;
    const double fit[3] = {1.0, 1.0, 0.0};
    ASSERT_EQ(wrapper->Write(41, p1.data()), 0);
    ASSERT_EQ(wrapper->Write(42, p2.data()), 0);
    ASSERT_EQ(wrapper->Write(44, p2.data()), 0);
    ASSERT_EQ(wrapper->Write(46, fit), 0);
    PCICardNum = 0;
    mMicroStatus[0] = kSlotIdle;
    // The wrapper is published last, once the slot is idle and the property writes have succeeded.
    gGatrixEEPROMWrapper[0] = wrapper.get();
  }
  usbsim::SimDelayGenerator& Generator() { return card->head.delayGenerator; }
  usbsim::SimI2CDevice& Engine() { return card->head.Device(kEngine); }
  TIOCSetting& Ioc() { return acq.mICCDConfiguration.GetIOC(); }
  int EngineWrites() {
    int n = 0;
    // The count covers the card's whole record and is not reset between calls, so expectations
    // within one test are cumulative. A write the engine refuses is counted too.
    for (const auto& in : card->Executed())
      if (in.code == 27 && in.p1 == kEngine) ++n;
    return n;
  }
  // The exposure is worked out afresh from the current acq, so it must be called after the test
  // has set its fields. It returns the time the timing calculation arrives at, which need not
  // equal the requested exposure_time.
  double Exposure() {
    AcqTimes times;
    AcqTimings timings(acq, 0);
    timings.GetTimings(&times);
    return times[AcqTimes::Exposure];
  }

  pcisim::SimPciWorld world;
  pcisim::SimCard* card = nullptr;
  std::unique_ptr<ControllerUnderTest> micro;
  AcqData acq;
  std::unique_ptr<EEGatrixData> image;
  std::unique_ptr<TGatrixEEPROMPropertyWrapper> wrapper;
  std::string iniDir;
};

// ---- Delay-generator times ----

TEST_F(GatrixTimingTest, GateIsKeptWithinTwentyFiveSeconds) {
  // T0 is in nanoseconds, the delay and width in picoseconds, and one step is 25 ps. A 20 s delay
  // plus a 10 s width would end at 30 s. The end is held at 25 s (1e12 steps) and the start moves
  // back to 15 s (6e11 steps), so the 10 s width survives.
  EXPECT_EQ(micro->SetDDGTimes(10.0, 2.0e13, 1.0e13, 0), 20002u);
  const std::vector<Command> expected = {
      {0x12, 400}, {0x10, 600000000000ull}, {0x11, 1000000000000ull}, {0x04, {}}};
  EXPECT_EQ(Generator().executed, expected);
}

TEST_F(GatrixTimingTest, CountsAreTruncatedAndTheOperandIsFortyBits) {
  // 1012 ps is 40.48 steps and 2512 ps 100.48: both truncated. T0 of
  // -2.5 ns travels as the low 40 bits of -100.
  EXPECT_EQ(micro->SetDDGTimes(-2.5, 1012.0, 1500.0, 0), 20002u);
  const std::vector<Command> expected = {{0x12, 0xFFFFFFFF9Cull}, {0x10, 40}, {0x11, 100}, {0x04, {}}};
  EXPECT_EQ(Generator().executed, expected);
}

TEST_F(GatrixTimingTest, UnprogrammedT0LeavesOnlyItsCommandWritten) {
  // A T0 of -9999 means it is not programmed. The start is 5000 / 25 = 200 steps and the end (5000
  // + 2500) / 25 = 300. Command 0x12 is written but not carried out, hence four writes against
  // three executed commands.
  EXPECT_EQ(micro->SetDDGTimes(-9999.0, 5000.0, 2500.0, 0), 20002u);
  const std::vector<Command> expected = {{0x10, 200}, {0x11, 300}, {0x04, {}}};
  EXPECT_EQ(Generator().executed, expected);
  EXPECT_EQ(Generator().commandWrites, 4) << "0x12 once, then 0x10, 0x11 and 0x04";
}

TEST_F(GatrixTimingTest, OpticalWidthIsConvertedFirst) {
  Calibrate(55.0f);
  // 10 ns optical lies on the fit: 1000 x (1 + 10) ps electrical.
  EXPECT_EQ(micro->SetDDGTimes(-9999.0, 5000.0, 10000.0, 1), 20002u);
  ASSERT_EQ(Generator().executed.size(), 3u);
  // Without a T0 the end command has index 1. The 10 ns width becomes 11 ns, so the end is (5000 +
  // 11000) / 25 = 640 steps; an unconverted width would give 600.
  EXPECT_EQ(Generator().executed[1], (Command{0x11, 640}));
}

// The calibration's three ranges: below the first point, on the fit, and
// beyond the last point by the last point's TTL excess.
TEST_F(GatrixTimingTest, OpticalWidthFollowsTheGatedCalibration) {
  Calibrate(55.0f);
  const struct {
    double optical, ttl;
  } cases[] = {{2000.0, 2000.0}, {10000.0, 11000.0}, {60000.0, 65000.0}, {3000.0, 4000.0}};
  // In nanoseconds, 2 lies below the first point at 3 and is unchanged, 10 gives 1 + 10 = 11, and
  // 60 lies beyond 50 and gains the 5 ns excess to give 65. Exactly 3 already belongs to the fit
  // and gives 4.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(TGatrixOpticalCalculation().GetTTL(c.optical), c.ttl) << c.optical;
}

TEST_F(GatrixTimingTest, OpticalWidthIsKeptWithoutAUsableCalibration) {
  EXPECT_DOUBLE_EQ(TGatrixOpticalCalculation().GetTTL(10000.0), 10000.0) << "no gated EEPROM";
  Calibrate(55.0f, 3);
  EXPECT_DOUBLE_EQ(TGatrixOpticalCalculation().GetTTL(10000.0), 10000.0) << "three points";
}

TEST_F(GatrixTimingTest, NothingIsWrittenWithoutThePciDelayGenerator) {
  // A missing delay generator is not an error: the call succeeds and sends nothing.
  micro->m_ddgPresent = 0;
  EXPECT_EQ(micro->SetDDGTimes(10.0, 5000.0, 2500.0, 0), 20002u);
  // The USB gated camera (product 15, beside the card).
  const int camera = sim.add_device(1, 0x136E, 15, 0x0100);
  ControllerUnderTest usb(ini, 0);
  usb.m_ddgPresent = 1;
  // The count is taken after the USB controller is constructed, so traffic from opening the camera
  // cannot affect the comparison.
  const int before = sim.i2c_write_count(camera, 0, 0x70);
  EXPECT_EQ(usb.SetDDGTimes(10.0, 5000.0, 2500.0, 1), 20002u);
  EXPECT_EQ(sim.i2c_write_count(camera, 0, 0x70), before);
  EXPECT_EQ(EngineWrites(), 0);
}

TEST_F(GatrixTimingTest, RefusedCommandStopsTheSequence) {
  Engine().nakCount = -1;
  // T0 is the first command sent, so a refusal there must end the call with an error before the
  // start and end are attempted.
  EXPECT_NE(micro->SetDDGTimes(10.0, 5000.0, 2500.0, 0), 20002u);
  EXPECT_EQ(EngineWrites(), 1) << "the command once, nothing after it";
}

// ---- Integrate-on-chip pulse train ----

TEST_F(GatrixTimingTest, PulseTrainOutOfUseTouchesNothing) {
  auto untouched = [&](const char* why) {
    SCOPED_TRACE(why);
    // The marker values 77 and 123456 would be overwritten by any calculation, so finding them
    // intact shows that SetupIOC returned before computing anything.
    Ioc().SetActualNoOfPulses(77);
    Ioc().SetActualPeriod(123456);
    EXPECT_EQ(micro->SetupIOC(1e5, acq, true), 20002u);
    EXPECT_EQ(Ioc().GetActualNoOfPulses(), 77u);
    EXPECT_EQ(Ioc().GetActualPeriod().GetU64TimePS(), 123456u);
    EXPECT_EQ(EngineWrites(), 0);
  };
  Ioc().SetEnabled(false);
  untouched("disabled");
  Ioc().SetEnabled(true);
  acq.trigger_source = 1;
  untouched("external trigger on an older delay generator");
  // Version 101 runs the train on an external trigger too.
  micro->m_gatrixFPGAVersion = 101;
  EXPECT_EQ(micro->SetupIOC(1e5, acq, true), 20002u);
  EXPECT_NE(Ioc().GetActualNoOfPulses(), 77u);
  EXPECT_EQ(EngineWrites(), 5);
}

TEST_F(GatrixTimingTest, PeriodCountIsClampedAndTheFrequencyFollows) {
  // Far too slow: the longest period.
  acq.exposure_time = 60.0f;
  // The period is counted on a 250 kHz clock. A frequency of 0.01 Hz needs 25,000,000 clocks and
  // is held at 8388607, about 33.6 s. The 60 s exposure leaves room for a pulse at that period.
  Ioc().SetFrequency(0.01);
  ASSERT_EQ(micro->SetupIOC(1e5, acq, true), 20002u);
  EXPECT_NEAR(Ioc().GetActualFrequency(), 250000.0 / 8388607.0, 1e-9);
  EXPECT_EQ(usbsim::SimDelayGenerator::IOCPeriod(Engine()), 8388607u);

  // Far too fast: a period of two clocks.
  acq.exposure_time = 0.1f;
  // The gate is cut to 100 ps and the highest frequency raised to 1e9, so neither limits the
  // result. At 1 MHz the period would be a quarter of a clock; the floor of two clocks gives 125
  // kHz.
  acq.T2 = 100.0;
  Ioc().SetFrequency(1e6);
  Ioc().SetNoOfPulses(5);
  ASSERT_EQ(micro->SetupIOC(1e9, acq, true), 20002u);
  EXPECT_NEAR(Ioc().GetActualFrequency(), 125000.0, 1e-3);
  EXPECT_EQ(usbsim::SimDelayGenerator::IOCPeriod(Engine()), 2u);
  EXPECT_EQ(usbsim::SimDelayGenerator::IOCPulses(Engine()), 5u);
}

TEST_F(GatrixTimingTest, RequestedPulsesOutsideOneToTheMaximumGiveTheMaximum) {
  Ioc().SetFrequency(1000.0);
  Ioc().SetNoOfPulses(10);
  ASSERT_EQ(micro->SetupIOC(1e5, acq, true), 20002u);
  ASSERT_EQ(Ioc().GetActualNoOfPulses(), 10u);
  // A request far above what fits reveals the maximum, which the loop below then uses as its
  // reference.
  Ioc().SetNoOfPulses(1000000);
  ASSERT_EQ(micro->SetupIOC(1e5, acq, true), 20002u);
  const uint32_t maximum = Ioc().GetActualNoOfPulses();
  EXPECT_GT(maximum, 10u);
  EXPECT_LT(maximum, 1000000u);
  // The negative values arrive as very large unsigned numbers, and maximum + 1 tests the edge
  // itself.
  for (uint32_t requested : {0u, static_cast<uint32_t>(-3), static_cast<uint32_t>(INT32_MIN), maximum + 1}) {
    Ioc().SetNoOfPulses(requested);
    // The actual count is reset to 1 so that a maximum left by the previous pass cannot satisfy
    // the check.
    Ioc().SetActualNoOfPulses(1);
    EXPECT_EQ(micro->SetupIOC(1e5, acq, true), 20002u);
    EXPECT_EQ(Ioc().GetActualNoOfPulses(), maximum) << requested;
    EXPECT_EQ(usbsim::SimDelayGenerator::IOCPulses(Engine()), maximum);
  }
}

TEST_F(GatrixTimingTest, ExposureWithoutRoomForAPulseWritesNoTrain) {
  // The test relies on E being about 0.1 s: at 5 Hz one period lasts 0.2 s, twice the exposure.
  ASSERT_NEAR(Exposure(), 0.1, 1e-3);
  Ioc().SetNoOfPulses(3);
  Ioc().SetActualNoOfPulses(3);
  // A highest frequency below 1 / E leaves no whole pulse in the window.
  EXPECT_EQ(micro->SetupIOC(5.0, acq, true), 20090u);
  // The count and frequency are still reported on this failure, and only the register writes are
  // withheld. The registers hold the count less one, so zero pulses could not be represented.
  EXPECT_EQ(Ioc().GetActualNoOfPulses(), 0u);
  EXPECT_NEAR(Ioc().GetActualFrequency(), 5.0, 1e-9);
  EXPECT_EQ(EngineWrites(), 0) << "no pulse count of -1";
}

TEST_F(GatrixTimingTest, HighestFrequencyMustBeAPositiveNumber) {
  Ioc().SetActualNoOfPulses(9);
  // NaN compares false with everything, so a plain "not above zero" test written as bad <= 0 would
  // let it through. The refusal comes before any result is changed, as the count of 9 shows.
  for (double bad : {0.0, -1.0, std::nan("")}) EXPECT_EQ(micro->SetupIOC(bad, acq, true), 20066u) << bad;
  EXPECT_EQ(Ioc().GetActualNoOfPulses(), 9u);
  EXPECT_EQ(EngineWrites(), 0);
}

TEST_F(GatrixTimingTest, OpticalWidthWidensTheGate) {
  acq.mICCDConfiguration.SetOpticalWidthEnabled(true);
  acq.T2 = 4.0e9;  // 4 ms
  // Beyond the last point the electrical gate is 4 ms longer.
  Calibrate(4000050.0f);
  Ioc().SetFrequency(1e5);
  // 8 ms is 2000 clocks and one more is required, so the shortest period is 2001 clocks. With the
  // write flag off the actual values are still calculated.
  ASSERT_EQ(micro->SetupIOC(1e5, acq, false), 20002u);
  // The 8 ms electrical gate and a clock allow at most 1 / 8.004 ms.
  EXPECT_NEAR(Ioc().GetActualFrequency(), 250000.0 / 2001.0, 0.01);
  EXPECT_EQ(EngineWrites(), 0) << "write flag off";
}

// The controller's results against the Python reference, case by case.
TEST_F(GatrixTimingTest, PulseTrainMatchesTheReference) {
  struct Case {
    int version;
    double t0, delay, width;
    int readoutMode, trigger;
    float closing;
    int rows;
    float exposure;
    double frequency;
    uint32_t pulses;
    double maxFrequency;
  };
  const Case cases[] = {
      {1, 100, 5000, 20000, 0, 0, 0, 256, 0.1f, 1000, 10, 125000},
      {101, 50, 30000, 500, 4, 1, 0.02f, 256, 0.05f, 5000, 0, 500000},
      {1, 0, 0, 1000, 4, 0, 0.01f, 64, 60.0f, 0.01, 0, 125000},
      {1, -40, -5, 100, 0, 2, 0, 1024, 0.1f, 1e6, 5, 1e9},
      {101, 12345, 1e6, 2e6, 0, 1, 0, 512, 0.02f, 20000, 1000000, 300000},
      {1, 0, 2e11, 1e6, 4, 0, 0.005f, 256, 0.1f, 10, static_cast<uint32_t>(-3), 125000},
      {1, 0, 0, 5000, 0, 0, 0, 256, 0.1f, 1000, 3, 5},
      {101, 7, 12.4, 12.6, 0, 0, 0, 2048, 0.25f, 333.3, 40, 1234.5},
  };
  std::ostringstream input;
  std::vector<double> frequencies;
  std::vector<std::vector<double>> ours;
  for (const Case& c : cases) {
    // The settings carry over from one case to the next, so each case has to assign every field it
    // depends on.
    micro->m_gatrixFPGAVersion = static_cast<unsigned char>(c.version);
    acq.T0 = c.t0;
    acq.T1 = c.delay;
    acq.T2 = c.width;
    acq.readout_mode = static_cast<uint8_t>(c.readoutMode);
    acq.trigger_source = static_cast<uint8_t>(c.trigger);
    acq.shutter.SetClosingTime(c.closing);
    acq.no_vertical_pixels = c.rows;
    acq.exposure_time = c.exposure;
    Ioc().SetFrequency(c.frequency);
    Ioc().SetNoOfPulses(c.pulses);
    const double exposure = Exposure();
    char line[512];
    // Seventeen significant digits carry a double through text without loss. The reference gets
    // the calculated exposure and the frequency as the settings return it, so both sides start
    // from the same inputs.
    std::snprintf(line, sizeof line, "%d %.17g %.17g %.17g %d %d %.17g %d %.17g %.17g %u %.17g\n", c.version, c.t0,
                  c.delay, c.width, c.readoutMode, c.trigger, static_cast<double>(c.closing), c.rows, exposure,
                  Ioc().GetFrequency(), c.pulses, c.maxFrequency);
    input << line;
    // The train's registers are zeroed so that values from the previous case cannot pass for this
    // one's.
    for (int r : {0x08, 0x09, 0x0A, 0x0B, 0x11}) Engine().registers[r] = 0;
    const unsigned int status = micro->SetupIOC(c.maxFrequency, acq, true);
    const bool written = status == 20002u;
    // For a case that fails, -1 stands in for the period and pulse count, since the registers then
    // hold no train.
    ours.push_back({static_cast<double>(status), Ioc().GetActualFrequency(),
                    static_cast<double>(Ioc().GetActualNoOfPulses()),
                    written ? static_cast<double>(usbsim::SimDelayGenerator::IOCPeriod(Engine())) : -1.0,
                    written ? static_cast<double>(usbsim::SimDelayGenerator::IOCPulses(Engine())) : -1.0});
  }
  const std::string inputFile = dir + "/ioc_cases.txt";
  ASSERT_TRUE(KelvoTest::WriteFile(inputFile, input.str()));
  int status = -1;
  const std::string output =
      KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + IOC_REFERENCE + " < " + inputFile, &status);
  // The script's exit status is checked before its output is parsed, and the output is shown if it
  // failed.
  ASSERT_EQ(status, 0) << output;
  std::istringstream lines(output);
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    double refStatus = 0, refFrequency = 0, refPulses = 0, refPeriod = 0;
    // The reference must print four numbers per case, in the order the cases were sent; a short or
    // malformed output stops the test here.
    ASSERT_TRUE(lines >> refStatus >> refFrequency >> refPulses >> refPeriod) << output;
    EXPECT_EQ(ours[i][0], refStatus);
    // The actual frequency is kept as a whole number of picoseconds.
    EXPECT_NEAR(ours[i][1], refFrequency, refFrequency * 1e-6);
    EXPECT_EQ(ours[i][2], refPulses);
    EXPECT_EQ(ours[i][3], refPeriod);
    EXPECT_EQ(ours[i][4], refPeriod < 0 ? -1.0 : refPulses) << "the pulse registers hold the count less one";
  }
}

}  // namespace
