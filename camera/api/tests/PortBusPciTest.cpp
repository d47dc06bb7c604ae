// The auxiliary port, register and I2C calls on a slot brought up with the
// real parts over a classic PCI card: what reaches the card (its instruction
// log and ports), the refusals with nothing sent, and the settings recorded
// for the next upload. The simulated card driver is reached through the
// transport's seam inside the program, so the program links the camera
// library's archives; the USB cameras' cases run through libkelvo.so
// (PortBusCallsTest.cpp).
#include "AcqData.h"
#include "HardwareRoutines.h"
#include "InitialisedSlotFixture.h"
#include "Micro.h"

namespace {

constexpr uint32_t kAuxWrite = 12, kI2CWriteInstruction = 27, kI2CResetInstruction = 31;
constexpr unsigned kEngine = 0x70, kDevice = 0x20;

class PortBusPciTest : public InitialisedSlotTest {
 protected:
  AcqData& Acq() { return *Acquisition[0]; }

  void BringUpPci() {
    card = &PlugClassicPciCard();
    ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  }
  std::size_t Instructions(uint32_t code) {
    std::size_t n = 0;
    for (const pcisim::SimCard::Instruction& i : card->Executed()) n += i.code == code ? 1 : 0;
    return n;
  }

  pcisim::SimCard* card = nullptr;
};

TEST_F(PortBusPciTest, AuxiliaryPortsAndFPDPAreCardInstructions) {
  BringUpPci();
  const std::size_t before = card->Executed().size();
  EXPECT_EQ(OutAuxPort(0, 1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(OutAuxPort(5, 1), STATUS_PARAM1_INVALID);
  int state = 9;
  EXPECT_EQ(InAuxPort(1, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(InAuxPort(5, &state), STATUS_PARAM1_INVALID);
  EXPECT_EQ(card->Executed().size(), before);

  EXPECT_EQ(OutAuxPort(4, 7), STATUS_SUCCESS);
  EXPECT_EQ(card->auxOutputs[4], 1u);
  card->auxInputs[2] = 1;
  EXPECT_EQ(InAuxPort(2, &state), STATUS_SUCCESS);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(SetFPDP(5), STATUS_SUCCESS);
  EXPECT_EQ(card->auxOutputs[7], 131u);
  EXPECT_EQ(SetFPDP(0), STATUS_SUCCESS);
  EXPECT_EQ(card->auxOutputs[7], 130u);

  card->refuseCodes[kAuxWrite] = 0x77;
  EXPECT_NE(OutAuxPort(1, 1), STATUS_SUCCESS);
  card->refuseCodes.clear();
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(OutAuxPort(0, 1), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
}

TEST_F(PortBusPciTest, ReadoutSettingsAreRecordedForTheNextUpload) {
  // The register mode's routine is not exported: it is judged here.
  EXPECT_EQ(SetRegisterMode(1), STATUS_NOT_INITIALISED) << "before a camera is up";
  BringUpPci();
  gNeedsUpload[0] = 0;
  EXPECT_EQ(SetRegisterDump(0), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 1);
  Acq().mSRDumpCapability = 2;
  EXPECT_EQ(SetRegisterDump(1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetRegisterDump(2), STATUS_SUCCESS);
  EXPECT_EQ(Acq().mSRDump, 2);
  int mode = 0;
  EXPECT_EQ(GetRegisterDump(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetRegisterDump(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 2);
  gNeedsUpload[0] = 0;
  EXPECT_EQ(SetVerticalRowBuffer(-3), STATUS_SUCCESS);
  EXPECT_EQ(Acq().mVerticalRowBuffer, -3);
  EXPECT_EQ(gNeedsUpload[0], 1);
  EXPECT_EQ(SetRegisterMode(2), STATUS_SUCCESS);
  EXPECT_EQ(GetRegisterMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(Acq().RegisterMode, 2);
  EXPECT_EQ(GetRegisterMode(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(PortBusPciTest, PciCardRefusesBadAddressesAndNegativeCountsBeforeSending) {
  BringUpPci();
  unsigned char bytes[4] = {};
  const std::size_t before = card->Executed().size();
  EXPECT_EQ(I2CWrite(0x80, 0, 0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(I2CWrite(0x00, 0, 0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(I2CBurstWrite(kEngine, -1, bytes), STATUS_PARAM2_INVALID);
  EXPECT_EQ(I2CBurstRead(kEngine, -1, bytes), STATUS_PARAM2_INVALID);
  EXPECT_EQ(card->Executed().size(), before);

  // The external bus of a card is its internal one; a reset is always the
  // internal bus's.
  ASSERT_TRUE(gblbUseExternalI2C[0]);
  EXPECT_EQ(I2CWrite(kDevice, 1, 2), STATUS_SUCCESS);
  EXPECT_EQ(Instructions(kI2CWriteInstruction), 1u);
  EXPECT_EQ(I2CReset(), STATUS_SUCCESS);
  EXPECT_EQ(Instructions(kI2CResetInstruction), 1u);
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(I2CReset(), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
}

}  // namespace
