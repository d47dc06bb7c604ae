// What the auxiliary port, register and I2C calls leave inside the library
// on a classic PCI card's slot, which no exported call shows: the settings
// recorded for the next upload, the register mode's routine (not exported),
// the card's bus choice and the refusal on a slot left failed. The simulated
// card driver is reached through the transport's seam inside the program, so
// the program links the camera library's archives; what reaches the card
// through libkelvo.so is in PortBusPciTest.cpp.
#include "AcqData.h"
#include "HardwareRoutines.h"
#include "InitialisedSlotFixture.h"
#include "Micro.h"

namespace {

class PortBusPciStateTest : public InitialisedSlotTest {
 protected:
  AcqData& Acq() { return *Acquisition[0]; }

  void BringUpPci() {
    PlugClassicPciCard();
    ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  }
};

TEST_F(PortBusPciStateTest, ReadoutSettingsAreRecordedForTheNextUpload) {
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

// A slot is left initialising or failed only while a bring-up runs or after
// one failed, so the state is set here: the calls answer not responding.
TEST_F(PortBusPciStateTest, CardsBusIsExternalAndAFailedSlotIsNotResponding) {
  BringUpPci();
  ASSERT_TRUE(gblbUseExternalI2C[0]);
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(OutAuxPort(0, 1), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(I2CReset(), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
}

}  // namespace
