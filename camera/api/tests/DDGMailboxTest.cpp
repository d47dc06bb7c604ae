// The USB gated camera's delay-generator text carried by the command parser
// and the mailbox link the library keeps inside, through the real controller
// and USB transport into the simulated delay generator: the position of a
// rejected command and the replies only the parser's callback sees; and the
// gate calibration written into the head EEPROM image through the slot's
// property wrapper: its refusal of a count too large, the optical
// calculation on a slot of another camera, and the IOC timing model.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "AcqData.h"
#include "DDGBackEnds.h"
#include "DDGCommandParser.h"
#include "EEPROMPropertyWrapper.h"
#include "GatrixOpticalCalculation.h"
#include "InitialisedSlotFixture.h"
#include "KelvoClock.h"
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
  // The complete text, sent as the intensifier preparation sends it. The
  // link gives a busy delay generator ten seconds of library time; at the
  // tests' time scale that would be a tenth of a second of the machine's,
  // which a loaded machine overruns between two looks at the alarm, so the
  // text goes at the library's own pace.
  int SendText(bool readReplies, TDDGCommandParser::TReceiveCallback callback = nullptr, void* context = nullptr) {
    const double scale = KelvoUtility::GetTimeScale();
    KelvoUtility::SetTimeScale(1.0);
    struct Restore {
      double scale;
      ~Restore() { KelvoUtility::SetTimeScale(scale); }
    } restore{scale};
    std::ostringstream text;
    ddg->GetCommandGenerator()->WriteCommands(text);
    TUSBGatrixDDGCommInterface link(*SlotController(0), !readReplies);
    TDDGCommandParser parser(&link);
    parser.SetReceiveCallback(callback, context);
    const int result = parser.Process(text.str().c_str(), nullptr);
    link.CloseCommunication();
    return result;
  }
  simcam::TSimulatedUsbCamera* camera = nullptr;
  TUSBGatrixDDGControlInterface* ddg = nullptr;
};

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
  uint64_t Ttl(uint64_t optical) {
    return TGatrixOpticalCalculation().GetUSBGatrixTTL(optical, 0, 0);
  }
};

// The image refuses a point count beyond the 25 a table holds: the
// calibration it holds stays.
TEST_F(OpticalWidthTest, TheImageRefusesACountBeyondTheTables) {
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

TEST_F(OpticalWidthTest, TheTimingModelUsesTheCalibration) {
  Calibrate(31);
  ASSERT_EQ(ddg->SetDDGGateTime(100000, 20000), STATUS_SUCCESS);
  AcqData& acq = *Acquisition[0];
  uint64_t left = 0;
  int64_t start = 0, periodOff = 0, periodOn = 0;
  acq.GetIOCRange(left, start, periodOff);
  ASSERT_EQ(ddg->SetDDGOpticalWidthEnabled(true), STATUS_SUCCESS);
  acq.GetIOCRange(left, start, periodOn);
  EXPECT_EQ(periodOn - periodOff, 5000) << "the TTL width of 20 ns optical is 25 ns";
}

}  // namespace
