// The gated cameras' preparation and integrate-on-chip routines, which the
// library keeps to itself, on the PCI gated camera (a simulated card whose
// head carries the delay generator) and the USB gated camera (the stand-in
// USB library): the range and its check, the PCI and USB preparation paths
// and the delay generator's reply callback.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AcqData.h"
#include "DDGBackEnds.h"
#include "GatrixPreparation.h"
#include "IOCTimings.h"
#include "InitialisedSlotFixture.h"
#include "KelvoTestFiles.h"
#include "Micro.h"
#include "USBGatrixDDGCommInterface.h"

namespace {

using Command = usbsim::SimDelayGenerator::Command;
constexpr uint8_t kGainDevice = 0x2B;
constexpr int kUsbGatrix = 15;
constexpr int kGaterPage = 11;
constexpr int kDDGTypeOffset = 49;
constexpr unsigned kHeatSinkSensor = 0x4B;
constexpr unsigned kFrontEndSensor = 0x4A;

class GatrixPreparationTest : public InitialisedSlotTest {
 protected:
  // A classic PCI card whose head is a gated one with its delay generator
  // of the FPGA version given; the head's name marks the model with
  // integrate-on-chip.
  pcisim::SimCard& GatedPciSlot(uint8_t fpgaVersion, bool gated = true) {
    pcisim::SimCard& card = PlugClassicPciCard();
    card.head.delayGenerator.enabled = gated;
    card.head.delayGenerator.fpgaVersion = fpgaVersion;
    const std::string system = "Operation=4\nHead=DH7HQ7\nController=CC-010\n";
    const std::string sections = std::string("[DH7HQ7]\nFalcor=0\nCooling=Classic\nCodeFile=full.out\n") + (gated ? "Gatrix=1\n" : "") +
                                 "[CC-010]\nReadOutSpeeds=1,2\n[Cooling]\nClassic=20,-80,20,-80\n";
    EXPECT_EQ(BringUp(0, system, sections), STATUS_SUCCESS);
    // Initialisation recalibrates the delay generator and learns its version.
    SlotController(0)->RecalibrateDDG(Acq());
    return card;
  }
  // The USB gated camera with the maximum IOC frequency and delay-generator
  // type of its head EEPROM.
  simcam::TSimulatedUsbCamera& UsbGatrixSlot(uint32_t maxRepRate, uint8_t ddgType) {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(kUsbGatrix);
    EXPECT_TRUE(camera.Ready());
    EXPECT_TRUE(camera.PatchEncoderPage(kGaterPage, kDDGTypeOffset, &ddgType, 1));
    EXPECT_EQ(BringUp(0), STATUS_SUCCESS);
    PrepareUsbGatedHead(maxRepRate);
    return camera;
  }
  // What initialisation does for the USB gated camera beyond the bring-up:
  // its gated EEPROM data (the maximum IOC frequency) in the settings, gating
  // expected, the head's gain and gate devices chosen.
  static void PrepareUsbGatedHead(uint32_t maxRepRate) {
    Acq().mUSBGatrixEEPROMData.MaxRepRate = maxRepRate;
    SlotController(0)->SetUSBGatingPresent(true);
    SlotController(0)->PrepareUSBGatrix(Acq());
  }
  static AcqData& Acq() { return *Acquisition[0]; }
  static TIOCSetting& Ioc() { return Acq().mICCDConfiguration.GetIOC(); }
  static void SetGateMode(int mode) {
    Acq().mICCDConfiguration.GetGater().SetMode(static_cast<TGaterSetting::TGateMode>(mode));
  }
  static double Maximum() {
    double minimum = 0.0, maximum = 0.0;
    EXPECT_EQ(ktsys_GetDDGIOCFrequencyRange(&minimum, &maximum), STATUS_SUCCESS);
    EXPECT_EQ(minimum, 1e-14);
    return maximum;
  }
  // The register writes (instruction 27) the card carried out on a device
  // since before.
  static std::vector<std::pair<uint32_t, uint32_t>> WritesTo(pcisim::SimCard& card, uint8_t device,
                                                              std::size_t before = 0) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const auto executed = card.Executed();
    for (std::size_t i = before; i < executed.size(); ++i)
      if (executed[i].code == 27 && executed[i].p1 == device) out.emplace_back(executed[i].p2, executed[i].p3);
    return out;
  }
};

TEST_F(GatrixPreparationTest, RangeRefusals) {
  double minimum = 0.0, maximum = 0.0;
  EXPECT_EQ(ktsys_GetDDGIOCFrequencyRange(&minimum, &maximum), STATUS_NOT_INITIALISED);
  GatedPciSlot(100);
  EXPECT_EQ(ktsys_GetDDGIOCFrequencyRange(nullptr, &maximum), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetDDGIOCFrequencyRange(&minimum, nullptr), STATUS_PARAM2_INVALID);
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(ktsys_GetDDGIOCFrequencyRange(&minimum, &maximum), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
  ShutDownSlots();
  pci.reset();

  // A camera without integrate-on-chip has no range, and its check changes
  // nothing.
  GatedPciSlot(100, false);
  EXPECT_EQ(ktsys_GetDDGIOCFrequencyRange(&minimum, &maximum), STATUS_UNSUPPORTED);
  SetGateMode(5);
  Ioc().SetMinPeriod(123);
  EXPECT_EQ(ktsys_CheckIOCTimings(), STATUS_SUCCESS);
  EXPECT_EQ(Ioc().GetMinPeriod(), 123u);
}

TEST_F(GatrixPreparationTest, CheckSetsTheMinimumPeriodInGateModeFiveOnly) {
  pcisim::SimCard& card = GatedPciSlot(100);
  ASSERT_EQ(static_cast<int>(Acq().mICCDConfiguration.GetGater().GetMode()), 5) << "a Gatrix head starts in mode 5";
  Ioc().SetMinPeriod(123);
  EXPECT_EQ(ktsys_CheckIOCTimings(), STATUS_SUCCESS);
  EXPECT_EQ(Ioc().GetMinPeriod(), 2000000u) << "1e12 ps / 500000 Hz";
  EXPECT_GT(Acq().exposure_time, 0.0f);

  // Another gate mode: nothing changes, nothing reaches the head.
  SetGateMode(0);
  Ioc().SetMinPeriod(123);
  Acq().exposure_time = 7.0f;
  const std::size_t before = card.Executed().size();
  EXPECT_EQ(ktsys_CheckIOCTimings(), STATUS_SUCCESS);
  EXPECT_EQ(Ioc().GetMinPeriod(), 123u);
  EXPECT_EQ(Acq().exposure_time, 7.0f);
  EXPECT_EQ(card.Executed().size(), before);

  mMicroStatus[0] = kSlotNotInitialised;
  EXPECT_EQ(ktsys_CheckIOCTimings(), STATUS_NOT_INITIALISED);
  mMicroStatus[0] = kSlotIdle;
}

TEST_F(GatrixPreparationTest, UsbRangeIsTheEEPROMsAndAZeroMaximumSaturatesThePeriod) {
  UsbGatrixSlot(200000, 0);
  EXPECT_EQ(Maximum(), 200000.0);
  ShutDownSlots();
  usb.clear();

  UsbGatrixSlot(0, 0);
  EXPECT_EQ(Maximum(), 0.0);
  SetGateMode(5);
  EXPECT_EQ(ktsys_CheckIOCTimings(), STATUS_SUCCESS);
  EXPECT_EQ(Ioc().GetMinPeriod(), std::numeric_limits<uint64_t>::max());
}

TEST_F(GatrixPreparationTest, PciPathSendsGainTriggerAndGateTimes) {
  pcisim::SimCard& card = GatedPciSlot(100);
  Acq().Gain = 120;
  Acq().T0 = 10.0;
  Acq().T1 = 5000.0;
  Acq().T2 = 2500.0;
  Acq().trigger_source = 0;
  Acq().mICCDConfiguration.SetOpticalWidthEnabled(false);
  card.head.delayGenerator.executed.clear();
  const std::size_t before = card.Executed().size();
  EXPECT_EQ(ktsys_PrepareGatrix(nullptr, nullptr, 0), STATUS_SUCCESS);
  const auto gainWrites = WritesTo(card, kGainDevice, before);
  EXPECT_NE(std::find(gainWrites.begin(), gainWrites.end(), std::make_pair(0u, 120u)), gainWrites.end());
  const std::vector<Command> expected = {{0x03, {}}, {0x12, 400}, {0x10, 200}, {0x11, 300}, {0x04, {}}};
  std::vector<Command> executed = card.head.delayGenerator.executed;
  ASSERT_GE(executed.size(), expected.size());
  executed.resize(expected.size());
  EXPECT_EQ(executed, expected) << "trigger, then T0, delay and the gate's end";
  EXPECT_EQ(Ioc().GetMinPeriod(), 2000000u);

  // The head refusing every write changes nothing of the answer: the gate
  // mode is already set, so no gater write is needed to fail it.
  Acq().Gain = 30;
  card.refuseCodes[27] = 7;
  EXPECT_EQ(ktsys_PrepareGatrix(nullptr, nullptr, 0), STATUS_SUCCESS);
}

// A kinetic series whose gate delay steps every frame.
void SteppedSeries(int accumulations, int frames, int trigger, bool ioc) {
  AcqData& acq = *Acquisition[0];
  acq.mode = 3;
  acq.no_of_accumulations = accumulations;
  acq.number_in_series = frames;
  acq.trigger_source = static_cast<uint8_t>(trigger);
  acq.mICCDConfiguration.GetGater().SetMode(static_cast<TGaterSetting::TGateMode>(5));
  acq.mICCDConfiguration.GetIOC().SetEnabled(ioc);
  TDDGStepSetting& step = acq.mICCDConfiguration.GetDelayStep();
  step.SetCoefficients(TDDGStepSetting::Constant, 1000.0, 0.0);
  step.SetMode(TDDGStepSetting::Constant);
}

TEST_F(GatrixPreparationTest, UsbSteppedSeriesMustFitTheDelayGenerator) {
  UsbGatrixSlot(500000, 0);
  struct Case {
    int accumulations, frames, trigger;
    bool ioc;
    unsigned int code;
  };
  const Case cases[] = {
      {1, 9000, 0, false, STATUS_ACQUISITION_ERROR}, {1, 9000, 1, true, STATUS_SUCCESS},
      {2, 4097, 0, false, STATUS_ACQUISITION_ERROR}, {2, 4096, 0, false, STATUS_SUCCESS},
      {1, 8192, 1, false, STATUS_SUCCESS},
      // The 32-bit product of these is 0.
      {65536, 65536, 1, true, STATUS_ACQUISITION_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.accumulations) + " x " + std::to_string(c.frames) + " trigger " +
                 std::to_string(c.trigger));
    SteppedSeries(c.accumulations, c.frames, c.trigger, c.ioc);
    EXPECT_EQ(ktsys_PrepareGatrix(nullptr, nullptr, 0), c.code);
  }
}

TEST_F(GatrixPreparationTest, UsbWithoutCommandTextGeneratorSendsNothingAndReappliesTheFanMode) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kUsbGatrix);
  ASSERT_TRUE(camera.Ready());
  GiveFanControl(camera);
  const uint8_t noGenerator = 0;
  ASSERT_TRUE(camera.PatchEncoderPage(kGaterPage, kDDGTypeOffset, &noGenerator, 1));
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  PrepareUsbGatedHead(500000);
  SetGateMode(5);
  const std::size_t before = I2CWrites(camera.Records()).size();
  EXPECT_EQ(ktsys_PrepareGatrix(nullptr, nullptr, 0), STATUS_SUCCESS);
  int fanWrites = 0;
  for (const TI2CWrite& w : WritesSince(camera, before)) {
    EXPECT_FALSE(w.device == usbsim::kEngineFPGA && !w.bytes.empty() && w.bytes[0] >= 0xDC && w.bytes[0] <= 0xE3)
        << "mailbox traffic";
    if (w.device == kHeatSinkSensor || w.device == kFrontEndSensor) ++fanWrites;
  }
  EXPECT_EQ(fanWrites, 6) << "the fan mode's three limits of each sensor";
}

// The USB gated camera's delay generator behind its mailbox (the
// simulator's), with diagnostic output files on or off.
class GatrixCommandTextTest : public GatrixPreparationTest {
 protected:
  static constexpr unsigned kEngine = 0x70;
  static constexpr uint8_t kErrorPosition = 0xE2;

  void SetUp() override {
    GatrixPreparationTest::SetUp();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    mHome = here;
    mScratch = KelvoTest::UniqueDir("gatrix_command_text");
    // Diagnostic output files go to the working directory.
    ASSERT_EQ(chdir(mScratch.c_str()), 0);
  }
  void TearDown() override {
    GatrixPreparationTest::TearDown();
    ASSERT_EQ(chdir(mHome.c_str()), 0);
    std::error_code error;
    std::filesystem::remove_all(mScratch, error);
  }
  // The camera with the command-text generator and its fans under control;
  // packet rejectPacket (from 0, -1 none) is rejected at rejectPosition.
  simcam::TSimulatedUsbCamera& Slot(bool diagnostics, int rejectPacket = -1, unsigned rejectPosition = 0) {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(kUsbGatrix);
    EXPECT_TRUE(camera.Ready());
    GiveFanControl(camera);
    const uint8_t generator = 1;
    EXPECT_TRUE(camera.PatchEncoderPage(kGaterPage, kDDGTypeOffset, &generator, 1));
    EXPECT_EQ(camera.Sim().mailbox_script(camera.Device(), 1, rejectPacket, rejectPosition, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(BringUp(0, diagnostics ? "Operation=4\nDebug=1\n" : "Operation=4\n"), STATUS_SUCCESS);
    PrepareUsbGatedHead(500000);
    SetGateMode(5);
    return camera;
  }
  // The packets the delay generator carried out, as texts.
  static std::vector<std::string> Packets(simcam::TSimulatedUsbCamera& camera) {
    std::vector<std::string> packets;
    char text[128];
    unsigned count = 0;
    for (unsigned i = 0;; ++i) {
      const int length = camera.Sim().mailbox_packet(camera.Device(), i, text, sizeof text, &count);
      if (length < 0) return packets;
      packets.emplace_back(text, static_cast<std::size_t>(length));
    }
  }
  static std::vector<std::string> Commands(const std::string& packet) {
    std::vector<std::string> out;
    std::string text = packet.substr(0, packet.find_last_not_of("\r\n") + 1);
    std::size_t begin = 0;
    for (;;) {
      const std::size_t end = text.find(';', begin);
      out.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
      if (end == std::string::npos) return out;
      begin = end + 1;
    }
  }
  void ErrorPosition(simcam::TSimulatedUsbCamera& camera, unsigned position) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(position), 0};
    ASSERT_EQ(camera.Sim().set_i2c_register(camera.Device(), 0, kEngine, kErrorPosition, bytes, 2), 0);
  }

  std::string mHome, mScratch;
};

TEST_F(GatrixCommandTextTest, CommandTextReachesTheDelayGeneratorAndTheTextIsEnded) {
  simcam::TSimulatedUsbCamera& camera = Slot(false);
  const std::size_t before = I2CWrites(camera.Records()).size();
  testing::internal::CaptureStdout();
  EXPECT_EQ(ktsys_PrepareGatrix(nullptr, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(Packets(camera).empty());
  EXPECT_EQ(camera.Sim().mailbox_texts_ended(camera.Device()), 1);
  int fanWrites = 0;
  for (const TI2CWrite& w : WritesSince(camera, before))
    if (w.device == kHeatSinkSensor || w.device == kFrontEndSensor) ++fanWrites;
  EXPECT_EQ(fanWrites, 6) << "the fan mode is applied again";
}

TEST_F(GatrixCommandTextTest, RejectedPacketIsReportedAfterTheTextIsEndedAndItsCommandPrinted) {
  simcam::TSimulatedUsbCamera& camera = Slot(true, 0, 2);
  const std::size_t before = I2CWrites(camera.Records()).size();
  testing::internal::CaptureStdout();
  const unsigned int code = ktsys_PrepareGatrix(nullptr, nullptr, 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, STATUS_DDG_COMMAND_FAILED);
  const std::vector<std::string> packets = Packets(camera);
  ASSERT_FALSE(packets.empty());
  const std::vector<std::string> commands = Commands(packets.front());
  ASSERT_GE(commands.size(), 2u) << packets.front();
  // The simulated generator keeps the position after later packets, so the
  // first line is the one that counts.
  EXPECT_EQ(printed.rfind("DDG Communication Error: " + commands[1] + "\n", 0), 0u) << printed;
  EXPECT_EQ(camera.Sim().mailbox_texts_ended(camera.Device()), 1) << "the link is closed all the same";
  int fanWrites = 0;
  for (const TI2CWrite& w : WritesSince(camera, before))
    if (w.device == kHeatSinkSensor || w.device == kFrontEndSensor) ++fanWrites;
  EXPECT_EQ(fanWrites, 6);
}

// A command text that could not be written is not sent, and its refusal is
// the answer; the fan mode is applied again all the same. Here the slot has
// no delay-generator control yet, as during initialisation.
TEST_F(GatrixCommandTextTest, UnwrittenCommandTextIsNotSentAndItsRefusalAnswers) {
  simcam::TSimulatedUsbCamera& camera = Slot(false);
  delete gDDGControlInterface[0];
  gDDGControlInterface[0] = nullptr;
  const std::size_t before = I2CWrites(camera.Records()).size();
  EXPECT_EQ(ktsys_PrepareGatrix(nullptr, nullptr, 0), STATUS_UNSUPPORTED);
  EXPECT_TRUE(Packets(camera).empty());
  EXPECT_EQ(camera.Sim().mailbox_texts_ended(camera.Device()), 0);
  int fanWrites = 0;
  for (const TI2CWrite& w : WritesSince(camera, before))
    if (w.device == kHeatSinkSensor || w.device == kFrontEndSensor) ++fanWrites;
  EXPECT_EQ(fanWrites, 6);
}

TEST_F(GatrixCommandTextTest, ReplyCallbackPrintsTheCommandAtTheErrorPosition) {
  simcam::TSimulatedUsbCamera& camera = Slot(false);
  TUSBGatrixDDGCommInterface link(*SlotController(0), true);
  struct Case {
    unsigned position;
    const char* printed;
  };
  const Case cases[] = {{0, ""}, {1, "DDG Communication Error: ab\n"}, {3, "DDG Communication Error: ef\n"},
                        {4, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    ErrorPosition(camera, c.position);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ParseReceiveCallback(&link, "ab;cd;ef\r", "", TDDGCommandParser::Failure), TDDGCommandParser::Failure);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

TEST_F(GatrixPreparationTest, PreparationRefusals) {
  EXPECT_EQ(ktsys_PrepareGatrix(nullptr, nullptr, 0), STATUS_NOT_INITIALISED);
  GatedPciSlot(100, false);
  EXPECT_EQ(ktsys_PrepareGatrix(nullptr, nullptr, 0), STATUS_UNSUPPORTED) << "no gater";
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(ktsys_PrepareGatrix(nullptr, nullptr, 0), STATUS_NOT_INITIALISED) << "state 2 answers as state 0";
  mMicroStatus[0] = kSlotIdle;
}

}  // namespace
