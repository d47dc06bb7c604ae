// The DDG Lite pulse generator registers of a later USB ICCD head: the bus
// frames, the refusals without traffic, the read-back and the trace lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ControllerUnderTest.h"
#include "EngineRequests.h"
#include "DDGLiteSettings.h"
#include "KelvoLog.h"
#include "KelvoTestFiles.h"
#include "UsbTestFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fixture puts one simulated USB camera on the bus and gives its controller the head texts
// under which the DDG Lite calls are accepted; with C1 in place of D1 they answer 20991.
class DDGLiteTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    dir = KelvoTest::UniqueDir("ddg_lite");
    ini = dir + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
    camera = sim.add_device(1, kVendor, 0x09, 0x0100);
    micro = std::make_unique<ControllerUnderTest>(ini, 0);
    micro->SetHeadTexts("USB ICCD", "D1");
    // Traffic from opening the camera is dropped, so the tests can compare whole lists of frames
    // or expect none at all.
    sim.clear_records();
  }
  void TearDown() override {
    // The controller goes first, while the simulated bus it talks to is still there. Closing the
    // log matters to the trace test, which opens one.
    micro.reset();
    KelvoLog::Close();
    UsbTest::TearDown();
  }
  std::vector<Bytes> Writes() { return EngineWrites(Records()); }
  // Every operation with a channel, and with a null output where it has one.
  std::vector<std::function<unsigned int(unsigned int)>> ChannelOperations(bool nullOutputs) {
    // The lambdas copy these pointers, and the targets are members of the fixture, so the
    // operations stay usable after this method returns.
    unsigned char* byte = nullOutputs ? nullptr : &mByte;
    float* seconds = nullOutputs ? nullptr : &mSeconds;
    uint32_t* pulses = nullOutputs ? nullptr : &mPulses;
    std::vector<std::function<unsigned int(unsigned int)>> ops = {
        [=](unsigned int c) { return micro->GetDDGLiteControlByte(c, byte); },
        [=](unsigned int c) { return micro->GetDDGLiteInitialDelay(c, seconds); },
        [=](unsigned int c) { return micro->GetDDGLitePulseWidth(c, seconds); },
        [=](unsigned int c) { return micro->GetDDGLiteInterPulseDelay(c, seconds); },
        [=](unsigned int c) { return micro->GetDDGLitePulsesPerExposure(c, pulses); },
    };
    // The setters have no output to leave out, so they join only the list without null pointers.
    if (!nullOutputs) {
      ops.push_back([this](unsigned int c) { return micro->SetDDGLiteControlByte(c, 1); });
      ops.push_back([this](unsigned int c) { return micro->SetDDGLiteInitialDelayDAC(c, 1); });
      ops.push_back([this](unsigned int c) { return micro->SetDDGLitePulseWidthDAC(c, 1); });
      ops.push_back([this](unsigned int c) { return micro->SetDDGLiteInterPulseDelayDAC(c, 1); });
      ops.push_back([this](unsigned int c) { return micro->SetDDGLitePulsesPerExposure(c, 1); });
    }
    return ops;
  }

  std::string dir, ini;
  int camera = 0;
  std::unique_ptr<ControllerUnderTest> micro;
  unsigned char mByte = 0;
  float mSeconds = 0;
  uint32_t mPulses = 0;
};

TEST_F(DDGLiteTest, ValuesGoToTheBusLeastSignificantByteFirst) {
  EXPECT_EQ(micro->SetDDGLitePulseWidthDAC(1, 40), 20002u);
  EXPECT_EQ(micro->SetDDGLitePulsesPerExposure(2, 260), 20002u);
  EXPECT_EQ(micro->SetDDGLiteGlobalControlByte(1), 20002u);
  EXPECT_EQ(micro->SetDDGLiteInitialDelayDAC(0, 0x12345678), 20002u);
  EXPECT_EQ(micro->SetDDGLiteInterPulseDelayDAC(2, 0xFFFFFFFF), 20002u);
  EXPECT_EQ(micro->SetDDGLiteControlByte(2, 0xA5), 20002u);
  // The first byte of a frame is the register number and the rest is the value: 40 is 0x28, and
  // 260 is 0x0104, sent as 04 01 00 00. Control registers take a single byte. The order is that of
  // the calls above.
  const std::vector<Bytes> expected = {
      {0xB1, 0x28, 0x00, 0x00, 0x00}, {0xB8, 0x04, 0x01, 0x00, 0x00}, {0xA9, 0x01},
      {0xAB, 0x78, 0x56, 0x34, 0x12}, {0xB7, 0xFF, 0xFF, 0xFF, 0xFF}, {0xB4, 0xA5},
  };
  EXPECT_EQ(Writes(), expected);
}

TEST_F(DDGLiteTest, RegistersReadBackAsTheyWereWritten) {
  // One count is 25 ns, so 40 counts read back as 1 microsecond, and the 800 counts further down
  // as 20 microseconds.
  ASSERT_EQ(micro->SetDDGLitePulseWidthDAC(1, 40), 20002u);
  float width = 0;
  EXPECT_EQ(micro->GetDDGLitePulseWidth(1, &width), 20002u);
  EXPECT_FLOAT_EQ(width, 1.0e-6f);

  // A delay set in the settings record goes three counts short and reads
  // back without them.
  TDDGLiteSettings settings;
  // 1 microsecond is 40 counts; less three, the record holds 37, and 37 x 25 ns is the 925 ns read
  // back below.
  settings.SetInitialDelay(0, 1.0e-6f);
  ASSERT_EQ(settings.GetInitialDelayDAC(0), 37u);
  ASSERT_EQ(micro->SetDDGLiteInitialDelayDAC(0, settings.GetInitialDelayDAC(0)), 20002u);
  float delay = 0;
  EXPECT_EQ(micro->GetDDGLiteInitialDelay(0, &delay), 20002u);
  EXPECT_FLOAT_EQ(delay, 9.25e-7f);

  ASSERT_EQ(micro->SetDDGLitePulsesPerExposure(2, 260), 20002u);
  uint32_t pulses = 0;
  EXPECT_EQ(micro->GetDDGLitePulsesPerExposure(2, &pulses), 20002u);
  EXPECT_EQ(pulses, 260u);
  ASSERT_EQ(micro->SetDDGLiteInterPulseDelayDAC(1, 800), 20002u);
  EXPECT_EQ(micro->GetDDGLiteInterPulseDelay(1, &delay), 20002u);
  EXPECT_FLOAT_EQ(delay, 2.0e-5f);

  ASSERT_EQ(micro->SetDDGLiteControlByte(1, 0x5A), 20002u);
  ASSERT_EQ(micro->SetDDGLiteGlobalControlByte(0x3C), 20002u);
  unsigned char byte = 0;
  EXPECT_EQ(micro->GetDDGLiteControlByte(1, &byte), 20002u);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(micro->GetDDGLiteGlobalControlByte(&byte), 20002u);
  EXPECT_EQ(byte, 0x3C);
  // Neighbouring registers keep their own values.
  Bytes b(4);
  // 0xB2 is the delay between pulses of channel 1, next to the pulse width in 0xB1. 0x20 0x03 is
  // 800, so the four bytes written to 0xB1 did not run on into the next register.
  sim.get_i2c_register(camera, 0, kEngine, 0xB2, b.data(), 4);
  EXPECT_EQ(b, (Bytes{0x20, 0x03, 0, 0}));
}

TEST_F(DDGLiteTest, RefusalsSendNothing) {
  // Channels run from 0 to 2, so 3 is the first one refused. The second loop uses a valid channel,
  // which leaves the null pointer as the only reason for 20067.
  for (const auto& op : ChannelOperations(false)) EXPECT_EQ(op(3), 20066u);
  for (const auto& op : ChannelOperations(true)) EXPECT_EQ(op(0), 20067u);
  EXPECT_EQ(micro->GetDDGLiteGlobalControlByte(nullptr), 20067u);
  EXPECT_TRUE(Records(USBSIM_OP_CONTROL).empty());

  // Channel and outputs are valid here, so the refusal comes from the head text alone, and again
  // before any transfer.
  micro->SetHeadTexts("USB ICCD", "C1");
  for (const auto& op : ChannelOperations(false)) EXPECT_EQ(op(0), 20991u);
  EXPECT_EQ(micro->SetDDGLiteGlobalControlByte(0), 20991u);
  EXPECT_EQ(micro->GetDDGLiteGlobalControlByte(&mByte), 20991u);
  EXPECT_TRUE(Records(USBSIM_OP_CONTROL).empty());
}

TEST_F(DDGLiteTest, FailedTransfersAnswerAUSBErrorAndLeaveTheOutput) {
  // The last argument limits the fault to one transfer, so it has to be set again before the read.
  sim.set_i2c_nak(camera, 0, kEngine, 1);
  EXPECT_EQ(micro->SetDDGLitePulseWidthDAC(0, 5), 20089u);
  sim.set_i2c_nak(camera, 0, kEngine, 1);
  // The odd start value shows whether a failed read touched the output.
  float width = 123.0f;
  EXPECT_EQ(micro->GetDDGLitePulseWidth(0, &width), 20089u) << "the register-number write failed";
  EXPECT_EQ(width, 123.0f);
  // Here the fault is a USB error on the control request and not a missing I2C acknowledge, yet it
  // gives the same 20089. It also applies once only, so the write after it succeeds.
  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xB0, USBSIM_EIO, 1);
  unsigned char byte = 0x77;
  EXPECT_EQ(micro->GetDDGLiteControlByte(1, &byte), 20089u);
  EXPECT_EQ(micro->SetDDGLitePulsesPerExposure(0, 9), 20002u) << "nothing is left over from the failures";
}

TEST_F(DDGLiteTest, TraceLinesNameArgumentsValuesAndResults) {
  const std::string log = dir + "/library.log";
  KelvoLog::Initialise(log, KelvoLog::debug);
  micro->SetDDGLitePulseWidthDAC(1, 40);
  float width = 0;
  micro->GetDDGLitePulseWidth(1, &width);
  micro->GetDDGLitePulseWidth(0, nullptr);
  // Channel 4 is refused, so the log has the parameters and the result but no Setting line; the
  // last check relies on this. Parameters print the byte in decimal, 31, and the Setting line in
  // hex, 1F.
  micro->SetDDGLiteControlByte(4, 0x1F);
  micro->SetDDGLiteGlobalControlByte(0xAB);
  // The write of 260 fails, so the register keeps its 0, and that is what the read after it logs.
  sim.set_i2c_nak(camera, 0, kEngine, 1);
  micro->SetDDGLitePulsesPerExposure(2, 260);
  uint32_t pulses = 0;
  micro->GetDDGLitePulsesPerExposure(2, &pulses);
  // The lines must be in the file before it is read back.
  KelvoLog::Flush();
  const std::string text = KelvoTest::ReadFile(log);
  const char* lines[] = {
      "Params: channel[ 1 ]  width[ 40 ]",
      "Setting Pulse Width[ 40 ]",
      "Result: ui ret[ 20002 ]",
      "Pulse Width[ 0.000001 ]",
      "Result: ui ret[ 20002 ]  width[ 0.000001 ]",
      "Params: channel[ 0 ]  _pf_width[(nil) ]",
      "Result: ui ret[ 20067 ]  width[ 0.000000 ]",
      "Params: channel[ 4 ]  byte[ 31 ]",
      "Result: ui ret[ 20066 ]",
      "Params: byte[ 171 ]",
      "Setting Control byte[ AB ]",
      "Params: channel[ 2 ]  pulses[ 260 ]",
      "Setting PulsesPerExp[ 260 ]",
      "I2C Fail[ 20081 ]",
      "Result: ui ret[ 20089 ]",
      "PulsePerExp[ 0 ]",
      "Result: ui ret[ 20002 ]  pulses[ 0 ]",
  };
  // Each search starts where the previous line was found, so the lines must appear in this order,
  // though others may stand between them.
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << text;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(text.find("Setting Control byte[ 1F ]"), std::string::npos) << "a refused channel sends nothing";
}

}  // namespace
