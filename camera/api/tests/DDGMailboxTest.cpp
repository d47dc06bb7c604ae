// The USB gated camera's delay-generator text through the real controller
// and USB transport: the back end's settings become the generator's text,
// the parser and mailbox link carry it into the simulated delay generator,
// which reads it on its own.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "AcqData.h"
#include "DDGBackEnds.h"
#include "DDGCommandParser.h"
#include "EEPROMPropertyWrapper.h"
#include "GatrixOpticalCalculation.h"
#include "InitialisedSlotFixture.h"
#include "Micro.h"
#include "USBGatrixDDGCommInterface.h"

namespace {

constexpr int kUsbGated = 15;

class DDGMailboxTest : public InitialisedSlotTest {
 protected:
  void SetUp() override {
    InitialisedSlotTest::SetUp();
    camera = &PlugUsb(kUsbGated);
    ASSERT_TRUE(camera->Ready());
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
    PCICardNum = 0;
    THighlandT564CommandGenerator::ResetFirstRunForTest();
    // The slot's own back end, made when the slot came up.
    ddg = dynamic_cast<TUSBGatrixDDGControlInterface*>(gDDGControlInterface[0]);
    ASSERT_NE(ddg, nullptr);
  }
  // The complete text, sent as the intensifier preparation sends it.
  int SendText(bool readReplies, TDDGCommandParser::TReceiveCallback callback = nullptr, void* context = nullptr) {
    std::ostringstream text;
    ddg->GetCommandGenerator()->WriteCommands(text);
    TUSBGatrixDDGCommInterface link(*SlotController(0), !readReplies);
    TDDGCommandParser parser(&link);
    parser.SetReceiveCallback(callback, context);
    const int result = parser.Process(text.str().c_str(), nullptr);
    link.CloseCommunication();
    return result;
  }
  std::string Setting(const char* name) {
    char out[64] = {};
    return camera->Sim().mailbox_setting(camera->Device(), name, out, sizeof out) < 0 ? "<unset>" : out;
  }
  simcam::TSimulatedUsbCamera* camera = nullptr;
  TUSBGatrixDDGControlInterface* ddg = nullptr;
};

TEST_F(DDGMailboxTest, TheDelayGeneratorHoldsTheConfiguration) {
  ASSERT_EQ(ddg->SetDDGGateTime(100000, 50000), STATUS_SUCCESS);
  ASSERT_EQ(ddg->SetDDGExternalOutputEnabled(1, true), STATUS_SUCCESS);
  ASSERT_EQ(ddg->SetDDGExternalOutputTime(1, 2000, 10000), STATUS_SUCCESS);
  ASSERT_EQ(ddg->SetDDGExternalOutputPolarity(1, TDDGExtOutSetting::Negative), STATUS_SUCCESS);
  ASSERT_EQ(ddg->SetExternalTriggerTermination(TICCDConfiguration::HighImpedance), STATUS_SUCCESS);
  TIOCSetting& ioc = Acquisition[0]->mICCDConfiguration.GetIOC();
  ioc.SetEnabled(true);
  ioc.SetActualNoOfPulses(5);
  ioc.SetActualPeriod(1000000);
  Acquisition[0]->mTriggerLevel = 1.5f;
  EXPECT_EQ(SendText(false), 0);
  EXPECT_EQ(Setting("AD"), "100n");
  EXPECT_EQ(Setting("AW"), "50n");
  EXPECT_EQ(Setting("CS"), "ON");
  EXPECT_EQ(Setting("CS.polarity"), "NE");
  EXPECT_EQ(Setting("CD"), "2n");
  EXPECT_EQ(Setting("CW"), "10n");
  EXPECT_EQ(Setting("BS"), "OF");
  EXPECT_EQ(Setting("TC"), "4");
  EXPECT_EQ(Setting("TS"), "50");
  EXPECT_EQ(Setting("TL"), "1.500");
  EXPECT_EQ(Setting("TR.termination"), "HI");
  EXPECT_EQ(camera->Sim().mailbox_texts_ended(camera->Device()), 1);
  char packet[300];
  unsigned count = 0;
  ASSERT_GT(camera->Sim().mailbox_packet(camera->Device(), 0, packet, sizeof packet, &count), 0);
  EXPECT_STREQ(packet, "AS ON;AS PO;TD 0;TR SY;AU 0;IN ;SH 0;");
  EXPECT_EQ(count, 8u);
}

struct Replies {
  std::vector<std::string> texts;
};

int KeepReply(void* context, const char*, const char* reply, TDDGCommandParser::TReturnCode) {
  static_cast<Replies*>(context)->texts.push_back(reply);
  return 0;
}

TEST_F(DDGMailboxTest, RejectedPacketFailsTheTextAndNamesItsPosition) {
  ASSERT_EQ(camera->Sim().mailbox_script(camera->Device(), 3, 1, 17, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(SendText(false), TDDGCommandParser::Failure);
  TUSBGatrixDDGCommInterface link(*SlotController(0), true);
  unsigned position = 0;
  EXPECT_EQ(link.GetErrorPosition(position), 0);
  EXPECT_EQ(position, 17u);
}

TEST_F(DDGMailboxTest, LongestReplyReachesTheCallbackTerminated) {
  const std::string answer(62, 'R');
  ASSERT_EQ(camera->Sim().mailbox_script(camera->Device(), 1, -1, 0, 0, 0,
                                         reinterpret_cast<const unsigned char*>(answer.data()), 62),
            0);
  Replies replies;
  EXPECT_EQ(SendText(true, &KeepReply, &replies), 0);
  ASSERT_FALSE(replies.texts.empty());
  for (const std::string& r : replies.texts) EXPECT_EQ(r, answer);
  // Announced beyond what a reply holds: the packet fails.
  ASSERT_EQ(camera->Sim().mailbox_script(camera->Device(), 1, -1, 0, 0, 0,
                                         reinterpret_cast<const unsigned char*>(std::string(63, 'S').data()), 63),
            0);
  EXPECT_EQ(SendText(true), TDDGCommandParser::Failure);
}

TEST_F(DDGMailboxTest, AStuckOrSilentDelayGeneratorFails) {
  ASSERT_EQ(camera->Sim().mailbox_script(camera->Device(), 0, -1, 0, 0, 1, nullptr, 0), 0);
  EXPECT_EQ(SendText(false), TDDGCommandParser::Failure);
  ASSERT_EQ(camera->Sim().mailbox_script(camera->Device(), 0, -1, 0, 1, 0, nullptr, 0), 0);
  EXPECT_EQ(SendText(false), TDDGCommandParser::Failure) << "busy past 10 s of library time";
}

// The head EEPROM's gate calibration: 4 points, TTL 10 to 40 ns against
// optical 5 to 35 ns, offset 6 ns, in the layout of the structure version.
class OpticalWidthTest : public DDGMailboxTest {
 protected:
  void Calibrate(int32_t version, uint8_t points = 4) {
    TEEPROMPropertyWrapper& head = *gEEPROMWrapper[0];
    const float ttl[4] = {10, 20, 30, 40}, optical[4] = {5, 15, 25, 35}, other[4] = {1, 2, 3, 4};
    const float offset = 6.0f, otherOffset = 100.0f;
    ASSERT_EQ(head.Write(2, &version), 0);
    ASSERT_EQ(head.Write(604, &points), 0);
    ASSERT_EQ(head.Write(605, const_cast<float*>(ttl)), 0);
    // Layout up to version 30: the mean of tables 2 and 4, offset 1.
    ASSERT_EQ(head.Write(606, const_cast<float*>(optical)), 0);
    ASSERT_EQ(head.Write(607, const_cast<float*>(optical)), 0);
    // From version 31: table 7 and offset 2 for normal gating, table 6 and
    // offset 1 with insertion delay.
    ASSERT_EQ(head.Write(1077, const_cast<float*>(optical)), 0);
    ASSERT_EQ(head.Write(1076, const_cast<float*>(other)), 0);
    ASSERT_EQ(head.Write(1074, const_cast<float*>(&offset)), 0);
    ASSERT_EQ(head.Write(610, const_cast<float*>(version < 31 ? &offset : &otherOffset)), 0);
  }
  uint64_t Ttl(uint64_t optical, int insertionDelay = 0) {
    return TGatrixOpticalCalculation().GetUSBGatrixTTL(optical, insertionDelay, 0);
  }
};

TEST_F(OpticalWidthTest, BothLayoutsInterpolateTheCalibration) {
  for (int32_t version : {31, 30}) {
    SCOPED_TRACE(version);
    Calibrate(version);
    EXPECT_EQ(Ttl(4000), 4000u);
    EXPECT_EQ(Ttl(20000), 25000u);
    EXPECT_EQ(Ttl(35000), 40000u);
    EXPECT_EQ(Ttl(50000), 56000u);
  }
  Calibrate(31);
  EXPECT_EQ(Ttl(50000, 1), 150000u) << "insertion delay: table 6 and offset 1";
  EXPECT_EQ(GetUSBGatrixTTL(50000, 0, 0), 56000u);
}

TEST_F(OpticalWidthTest, UnusableCalibrationsKeepTheWidth) {
  Calibrate(31, 3);
  EXPECT_EQ(Ttl(20000), 20000u) << "fewer than 4 points";
  // A count beyond the 25 points a table holds is no calibration.
  Acquisition[0]->mICCDConfiguration.SetOpticalWidthEnabled(true);
  Calibrate(31);
  uint8_t tooMany = 26;
  gEEPROMWrapper[0]->Write(604, &tooMany);
  EXPECT_EQ(Ttl(20000), 25000u) << "the image refuses the count";
}

TEST_F(OpticalWidthTest, OtherCamerasKeepTheWidth) {
  Calibrate(31);
  PCICardNum = 5;
  EXPECT_EQ(Ttl(12345), 12345u);
}

TEST_F(OpticalWidthTest, GateTextAndTimingModelUseTheCalibration) {
  Calibrate(31);
  ASSERT_EQ(ddg->SetDDGGateTime(100000, 20000), STATUS_SUCCESS);
  AcqData& acq = *Acquisition[0];
  uint64_t left = 0;
  int64_t start = 0, periodOff = 0, periodOn = 0;
  acq.GetIOCRange(left, start, periodOff);
  ASSERT_EQ(ddg->SetDDGOpticalWidthEnabled(true), STATUS_SUCCESS);
  acq.GetIOCRange(left, start, periodOn);
  EXPECT_EQ(periodOn - periodOff, 5000) << "the TTL width of 20 ns optical is 25 ns";
  EXPECT_EQ(SendText(false), 0);
  EXPECT_EQ(Setting("AW"), "25n");
}

}  // namespace
