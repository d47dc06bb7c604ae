// The shutter and trigger calls on slots brought up over a classic PCI card
// and over simulated USB cameras, read through the library's own records:
// the upload marks, prepared flag and stored settings the calls leave, which
// no exported call reads back and a classic card's preparations do not show,
// and the states no simulated head gives through its EEPROM or
// configuration files (the failed state of a bring-up, an external shutter
// without an internal one, a stored mode whose capability is gone), set on
// the slot. The calls' facts an exported call or a simulator record shows
// are in ShutterTriggerCallsTest.cpp and ClassicCardCallsPciTest.cpp.
#include "AcqData.h"
#include "CallFrame.h"
#include "InitialisedSlotFixture.h"
#include "Micro.h"

namespace {

constexpr uint32_t kShutterInstruction = 22;
constexpr uint32_t kRefusal = 0x1234;

class ShutterTriggerSlotTest : public InitialisedSlotTest {
 protected:
  AcqData& Acq() { return *Acquisition[0]; }
  Micro& Controller() { return *SlotController(0); }

  void BringUpUsb(int product) {
    camera = &PlugUsb(product);
    ASSERT_TRUE(camera->Ready());
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  }
  void BringUpPci() {
    card = &PlugClassicPciCard();
    ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  }
  int ShutterRequests() {
    int n = 0;
    for (const pcisim::SimCard::Instruction& i : card->Executed()) n += i.code == kShutterInstruction ? 1 : 0;
    return n;
  }
  void Prepared() {
    gNeedsUpload[0] = 0;
    Controller().SetAcquisitionPrepared(true);
  }

  simcam::TSimulatedUsbCamera* camera = nullptr;
  pcisim::SimCard* card = nullptr;
};

// A head that controls an external shutter separately but has no internal
// one, which no head EEPROM describes (its external control comes only with
// an internal shutter): the internal shutter is held open, so no minimum
// applies, and the caller's mode goes to the external shutter. The failed
// state lasts only while a bring-up runs.
TEST_F(ShutterTriggerSlotTest, SeparateExternalShutterWithoutAnInternalOne) {
  struct Case {
    const char* what;
    int mode, closing, opening;
    unsigned int code;
  };
  const Case cases[] = {
      {"separate external, no internal", 0, 0, 0, STATUS_SUCCESS},
      {"separate external, bad mode", 6, 0, 0, STATUS_PARAM5_INVALID},
  };
  BringUpUsb(kFalcorUltra);
  for (const Case& c : cases) {
    Acq().mbExternalShutterControl = true;
    EXPECT_EQ(SetShutter(1, c.mode, c.closing, c.opening), c.code) << c.what;
  }
  Acq().mbExternalShutterControl = true;
  ASSERT_EQ(SetShutter(1, 0, 5, 5), STATUS_SUCCESS);
  EXPECT_EQ(Acq().shutter.GetMode(), 2) << "the internal shutter held open";
  EXPECT_EQ(Acq().shutter.GetExternalMode(), 0);

  // The minimum answers in the failed state too.
  int closing = -1, opening = -1;
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(GetShutterMinTimes(&closing, &opening), STATUS_SUCCESS);
  EXPECT_EQ(SetShutter(1, 0, 30, 30), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
}

// A slot in the failed state refuses the settings and sends nothing.
TEST_F(ShutterTriggerSlotTest, FailedSlotRefusesSetShuttersAndSendsNothing) {
  BringUpPci();
  const int before = ShutterRequests();
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(SetShutters(2, 0, 500, 500, 1, 0, 0, 0), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
  EXPECT_EQ(ShutterRequests(), before);
}

// A request sent marks the slot for upload, settings held already do not;
// a mode the camera refused is recorded all the same and marks the slot.
TEST_F(ShutterTriggerSlotTest, ShutterRequestsMarkForUploadAndARefusedModeIsRecorded) {
  BringUpPci();
  Prepared();
  ASSERT_EQ(SetShutters(1, 0, 15, 25, 1, 0, 0, 0), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 1);
  Prepared();
  EXPECT_EQ(SetShutters(1, 0, 15, 25, 1, 0, 0, 0), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 0);

  card->refuseCodes[kShutterInstruction] = kRefusal;
  EXPECT_NE(SetShutters(1, 3, 15, 25, 1, 0, 0, 0), STATUS_SUCCESS);
  EXPECT_EQ(Acq().shutter.GetMode(), 1) << "recorded although the camera refused it";
  EXPECT_EQ(gNeedsUpload[0], 1);
  card->refuseCodes.clear();
}

// A trigger mode marks the slot for upload and for preparing again; the
// stored mode again, in the failed state and for a mode whose capability is
// gone, is sent with the shutter and marks nothing.
TEST_F(ShutterTriggerSlotTest, StoredTriggerModeIsSentAgainWithTheShutter) {
  BringUpPci();
  Prepared();
  ASSERT_EQ(SetTriggerMode(1), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 1);
  EXPECT_FALSE(Controller().IsAcquisitionPrepared());

  // The stored mode again: no test, no mark, trigger byte and shutter sent,
  // the shutter request's code answered; also in the failed state and for a
  // mode whose capability is gone.
  Prepared();
  Acq().trigger_source = 12;
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  card->refuseCodes[kShutterInstruction] = kRefusal;
  const int before = ShutterRequests();
  EXPECT_NE(SetTriggerMode(12), STATUS_SUCCESS);
  EXPECT_EQ(ShutterRequests(), before + 1);
  card->refuseCodes.clear();
  EXPECT_EQ(SetDDGTriggerMode(12), STATUS_SUCCESS);
  EXPECT_EQ(ShutterRequests(), before + 2);
  EXPECT_EQ(gNeedsUpload[0], 0);
  mMicroStatus[0] = kSlotIdle;
}

TEST_F(ShutterTriggerSlotTest, AdvancedTriggerStateAndFastTriggerAreRecorded) {
  BringUpUsb(kFalcorUltra);
  EXPECT_EQ(SetAdvancedTriggerModeState(1), STATUS_UNAVAILABLE);
  Acq().SetHardwareContinuousMode(1);
  EXPECT_EQ(SetAdvancedTriggerModeState(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetAdvancedTriggerModeState(0), STATUS_SUCCESS);
  EXPECT_EQ(Acq().mAdvancedTriggerModeState, 0);
  EXPECT_EQ(SetFastExtTrigger(2), STATUS_SUCCESS);
  EXPECT_EQ(Acq().DumpMode, 2);
}

}  // namespace
