// What the register dump and row buffer calls leave inside the library on a
// classic PCI card's slot for the next upload, and the register mode, whose
// routine is not exported. The dump a head can make is given to the slot's
// record directly, as the library reads no head that offers one; what
// reaches the card through libkelvo.so is in PortBusPciTest.cpp.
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

}  // namespace
