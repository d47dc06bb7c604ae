// The PCI gated camera end to end through libkelvo.so: a classic card whose
// head carries the delay generator in its engine FPGA, brought up with
// Initialize, set through the exported intensifier calls, prepared for a
// start and shut down, on the simulated card driver, whose stand-in library
// the program links: it takes the library's system calls on the card's
// nodes. The optical width's calibration, which the program writes into the
// library's gated image, is in GatedPciCalibrationTest.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GatedPciCard.h"
#include "KelvoTestFiles.h"
#include "LoadedPciFixture.h"
#include "kelvo.h"

namespace {

constexpr uint32_t kRegisterWrite = 27;
constexpr uint32_t kEngine = 0x70;
constexpr uint32_t kGaterGainRegister = 13;
constexpr uint32_t kGainDevice = 0x2B;

// The exported calls this program makes besides the fixture's.
#define GATED_CALLS(X) \
  X(SetGateMode) X(SetDDGOpticalWidthEnabled) X(SetDDGTimes) X(PrepareAcquisition) X(GetMCPGainRange) \
  X(SetGain) X(GetMCPGain) X(SetTriggerMode) X(UpdateDDGTimings) X(SetReadMode) X(SetExposureTime) \
  X(SetShutter) X(SetDDGIOC) X(SetDDGIOCFrequency) X(SetDDGIOCNumber) X(GetAcquisitionTimings) \
  X(GetDDGIOCFrequency) X(GetDDGIOCPulses) X(GetDDGIOCNumber) X(GetDetector) X(SetAcquisitionMode) \
  X(SetNumberKinetics) X(StartAcquisition) X(GetAcquiredData) X(SaveAsFITS)

class GatedPciEndToEndTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(GATED_CALLS)

  // The gated card on node 0, brought up with Initialize from its folder.
  pcisim::SimCard& UpGatedCard() {
    MakeGatedHead(PlugCard());
    EXPECT_EQ(LoadAndBringUp(GatedPciFolder()), 20002u);
    return *card;
  }
};

// The times SetDDGTimes sets reach the delay generator when the camera is
// prepared for a start: T0 in 25 ns steps, the gate's delay and its end
// (delay plus width) in 25 ps steps; a gate the calls change afterwards is
// sent again at the next preparation.
TEST_F(GatedPciEndToEndTest, PreparationProgramsT0AndTheGateFromTheCalls) {
  pcisim::SimCard& card = UpGatedCard();
  ASSERT_EQ(SetGateMode(5), 20002u);
  ASSERT_EQ(SetDDGOpticalWidthEnabled(0), 20002u);
  struct Case {
    double t0, t1, t2;
  } cases[] = {{10.0, 5000.0, 2500.0}, {100.0, 1e6, 5e4}, {0.0, 0.0, 25.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.t0) + " " + std::to_string(c.t1) + " " + std::to_string(c.t2));
    ASSERT_EQ(SetDDGTimes(c.t0, c.t1, c.t2), 20002u);
    const std::size_t before = card.head.delayGenerator.executed.size();
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    const std::vector<GatedCommand> expected = {{kGatedT0, static_cast<uint64_t>(40.0 * c.t0)},
                                           {kGatedGateDelay, static_cast<uint64_t>(c.t1 / 25.0)},
                                           {kGatedGateEnd, static_cast<uint64_t>((c.t1 + c.t2) / 25.0)}};
    EXPECT_EQ(GatedTiming(card, before), expected);
  }
}

// The intensifier calls on the PCI gated camera: the 8-bit MCP gain DAC
// (0 to 255, written to register 0 of the gain DAC), and no per-frame
// delay-generator text to update.
TEST_F(GatedPciEndToEndTest, GainRangeAndTimingUpdateOfTheClassicHead) {
  pcisim::SimCard& card = UpGatedCard();
  int low = -1, high = -1;
  ASSERT_EQ(GetMCPGainRange(&low, &high), 20002u);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 255);
  const std::size_t before = card.Executed().size();
  EXPECT_EQ(SetGain(256), 20066u);
  EXPECT_EQ(SetGain(-1), 20066u);
  ASSERT_EQ(SetGain(255), 20002u);
  std::vector<std::pair<uint32_t, uint32_t>> gains;
  const std::vector<pcisim::SimCard::Instruction> executed = card.Executed();
  for (std::size_t i = before; i < executed.size(); ++i)
    if (executed[i].code == kRegisterWrite && executed[i].p1 == kGainDevice) gains.emplace_back(executed[i].p2, executed[i].p3);
  EXPECT_EQ(gains, (std::vector<std::pair<uint32_t, uint32_t>>{{0u, 255u}})) << "the refused gains write nothing";
  int gain = -1;
  EXPECT_EQ(GetMCPGain(&gain), 20002u);
  EXPECT_EQ(gain, 255);

  ASSERT_EQ(SetTriggerMode(1), 20002u);
  EXPECT_EQ(UpdateDDGTimings(), 20991u);
}

// The integrate-on-chip pulses of the PCI gated camera: those of the actual
// frequency that fit the exposure shortened by the shutter's closing time
// (read mode 4), not the whole exposure; the engine is programmed with the
// count asked for and the actual frequency's period.
TEST_F(GatedPciEndToEndTest, PulsesFitTheExposureLessTheShutterClosingTime) {
  pcisim::SimCard& card = UpGatedCard();
  ASSERT_EQ(SetGateMode(5), 20002u);
  ASSERT_EQ(SetReadMode(4), 20002u);
  ASSERT_EQ(SetExposureTime(0.05f), 20002u);
  ASSERT_EQ(SetShutter(1, 0, 5, 5), 20002u);
  ASSERT_EQ(SetDDGIOC(1), 20002u);
  ASSERT_EQ(SetDDGIOCFrequency(1030.0), 20002u);
  ASSERT_EQ(SetDDGIOCNumber(10), 20002u);
  ASSERT_EQ(PrepareAcquisition(), 20002u);
  float exposure = 0, accumulate = 0, kinetic = 0;
  ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), 20002u);
  double frequency = 0;
  ASSERT_EQ(GetDDGIOCFrequency(&frequency), 20002u);
  ASSERT_GT(frequency, 0.0);
  int pulses = -1;
  ASSERT_EQ(GetDDGIOCPulses(&pulses), 20002u);
  EXPECT_NEAR(pulses, (static_cast<double>(exposure) - 0.005) * frequency, 1.0)
      << "exposure " << exposure << " s, " << frequency << " Hz";
  // The engine holds the train the calls set: the pulses asked for and the
  // period of the actual frequency in whole 4 us clocks, less one.
  const usbsim::SimI2CDevice& engine = card.head.Device(0x70);
  unsigned long number = 0;
  ASSERT_EQ(GetDDGIOCNumber(&number), 20002u);
  EXPECT_EQ(number, 10u);
  EXPECT_EQ(usbsim::SimDelayGenerator::IOCPulses(engine), number);
  EXPECT_EQ(usbsim::SimDelayGenerator::IOCPeriod(engine), static_cast<uint32_t>(1.0 / frequency / 4e-6 + 0.01) - 1);
}

// ShutDown of the gated head turns its gater gain down: register 13 of the
// engine FPGA is written 0.
TEST_F(GatedPciEndToEndTest, ShutDownTurnsTheGaterGainDown) {
  pcisim::SimCard& card = UpGatedCard();
  const std::size_t before = card.Executed().size();
  ASSERT_EQ(kelvo.ShutDown(), 20002u);
  bool zeroed = false;
  const std::vector<pcisim::SimCard::Instruction> executed = card.Executed();
  for (std::size_t i = before; i < executed.size(); ++i)
    zeroed = zeroed || (executed[i].code == kRegisterWrite && executed[i].p1 == kEngine &&
                        executed[i].p2 == kGaterGainRegister && executed[i].p3 == 0);
  EXPECT_TRUE(zeroed);
}

// A single scan and a kinetic series on the gated card: the intensifier set
// through the calls is programmed into the head's delay generator at the
// start, the card's frames land in the acquisition memory, are retrieved as
// the card wrote them and are saved as FITS with the gate and gain the calls
// set (astropy reads them back).
TEST_F(GatedPciEndToEndTest, AcquisitionIsRetrievedAndSavedWithTheGateTheCallsSet) {
  pcisim::SimCard& card = UpGatedCard();
  ASSERT_EQ(SetGateMode(5), 20002u);
  ASSERT_EQ(SetDDGOpticalWidthEnabled(0), 20002u);
  ASSERT_EQ(SetReadMode(4), 20002u);
  ASSERT_EQ(SetExposureTime(0.01f), 20002u);
  int width = 0, height = 0;
  ASSERT_EQ(GetDetector(&width, &height), 20002u);
  ASSERT_GT(width * height, 0);
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  struct Case {
    int mode, frames, gain;
    double t0, t1, t2;
    uint32_t pixel;
  } cases[] = {{1, 1, 200, 10.0, 5000.0, 2500.0, 1234}, {3, 3, 17, 100.0, 1e6, 5e4, 77}};
  for (const Case& c : cases) {
    SCOPED_TRACE("acquisition mode " + std::to_string(c.mode));
    ASSERT_EQ(SetGain(c.gain), 20002u);
    ASSERT_EQ(SetDDGTimes(c.t0, c.t1, c.t2), 20002u);
    ASSERT_EQ(SetAcquisitionMode(c.mode), 20002u);
    ASSERT_EQ(SetNumberKinetics(c.frames), 20002u);

    const std::size_t before = card.head.delayGenerator.executed.size();
    ASSERT_EQ(StartAcquisition(), 20002u);
    const std::vector<GatedCommand> expected = {{kGatedT0, static_cast<uint64_t>(40.0 * c.t0)},
                                           {kGatedGateDelay, static_cast<uint64_t>(c.t1 / 25.0)},
                                           {kGatedGateEnd, static_cast<uint64_t>((c.t1 + c.t2) / 25.0)}};
    EXPECT_EQ(GatedTiming(card, before), expected);

    for (int f = 1; f <= c.frames; ++f) card.PostProgress(static_cast<uint64_t>(f), 0, c.pixel);
    int status = 20072;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (kelvo.GetStatus(&status) == 20002u && status == 20072 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(status, 20073) << "idle after the card's last frame";

    const std::size_t all = pixels * static_cast<std::size_t>(c.frames);
    std::vector<kelvo32> images(all, -1);
    ASSERT_EQ(GetAcquiredData(images.data(), static_cast<kelvou32>(all)), 20002u);
    EXPECT_EQ(images, std::vector<kelvo32>(all, static_cast<kelvo32>(c.pixel)));

    const std::string counts = KelvoTest::UniquePath("gated_pci_counts.bin");
    ASSERT_TRUE(KelvoTest::WriteFile(counts, std::string(reinterpret_cast<const char*>(images.data()),
                                                         images.size() * sizeof(kelvo32))));
    std::string fits = KelvoTest::UniquePath("gated_pci_series.fits");
    ASSERT_EQ(SaveAsFITS(&fits[0], 3), 20002u);
    const std::string shape = (c.frames > 1 ? std::to_string(c.frames) + "," : std::string()) +
                              std::to_string(height) + "," + std::to_string(width);
    char keys[160];
    std::snprintf(keys, sizeof keys, " 3 OPERATN=5 GATEDLY=%.0f GATEWID=%.0f GAIN=%d 2>&1", c.t1, c.t2, c.gain);
    int checked = -1;
    const std::string saved = KelvoTest::RunCommand(
        std::string(KELVO_PYTHON) + " " + FORMAT_SAVE_CHECK + " fits " + fits + " " + counts + " " + shape + keys,
        &checked);
    EXPECT_EQ(checked, 0) << saved;
    std::remove(counts.c_str());
    std::remove(fits.c_str());
  }
}

}  // namespace
