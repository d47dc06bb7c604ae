// What the exported intensifier calls record inside the library, on slots
// brought up over the simulated card: the delay-generator address bytes
// SetDDGAddress keeps for the process, and the external delay generator's
// location SetDelayGenerator gives the slot's controller. No exported call
// reads either back; the calls themselves are tested through libkelvo.so in
// IntensifierCallsPciTest.cpp.
#include "AcqData.h"
#include "InitialisedSlotFixture.h"
#include "IntensifierCalls.h"
#include "Micro.h"

namespace {

class IntensifierCallsTest : public InitialisedSlotTest {
 protected:
  void TearDown() override {
    InitialisedSlotTest::TearDown();
    SetDDGAddress(0x12, 0x10, 0x11, 0x04, 0x70);
  }
  // A classic PCI card with a gated head (camera type 11).
  void GatedPciSlot() {
    pcisim::SimCard& card = PlugClassicPciCard();
    card.head.delayGenerator.enabled = true;
    EXPECT_EQ(BringUp(0, kClassicSystem, ClassicCardSections("Gatrix=1\n")), STATUS_SUCCESS);
  }
};

TEST_F(IntensifierCallsTest, UninitialisedSlotTakesOnlyTheAddressBytes) {
  gNeedsUpload[0] = 0;
  EXPECT_EQ(SetDDGAddress(1, 2, 3, 4, 5), STATUS_SUCCESS);
  EXPECT_EQ(ddgaddress::TZERO, 1);
  EXPECT_EQ(ddgaddress::TONE, 2);
  EXPECT_EQ(ddgaddress::TTWO, 3);
  EXPECT_EQ(ddgaddress::TTIME, 4);
  EXPECT_EQ(ddgaddress::ADDRESS, 5);
  EXPECT_EQ(gNeedsUpload[0], 1);
}

TEST_F(IntensifierCallsTest, AddressBytesAreRecordedApartFromTheSlotsEngineAddress) {
  GatedPciSlot();
  EXPECT_EQ(SetDDGAddress(0x20, 0x21, 0x22, 0x23, 0x24), STATUS_SUCCESS);
  EXPECT_EQ(ddgaddress::ADDRESS, 0x24);
}

TEST_F(IntensifierCallsTest, DelayGeneratorLocationGoesToTheController) {
  GatedPciSlot();
  EXPECT_EQ(SetDelayGenerator(1, 17, 3), STATUS_SUCCESS);
  EXPECT_EQ(Micro::microGaterBoard[0], 1);
  EXPECT_EQ(Micro::microGaterAddress[0], 17);
  // No range is tested.
  EXPECT_EQ(SetDelayGenerator(-7, -1, 99), STATUS_SUCCESS);
  EXPECT_EQ(Micro::microGaterBoard[0], -7);
}

}  // namespace
