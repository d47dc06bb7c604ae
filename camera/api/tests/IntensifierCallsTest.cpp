// The exported intensifier calls on slots brought up over the simulated
// cameras: MCP gating, the external delay generator's location, the
// delay-generator address bytes and the refusals of the pulse search.
#include <cmath>
#include <limits>
#include <string>

#include "AcqData.h"
#include "Device.h"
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
  // A classic PCI card with a gated head (camera type 11), or without.
  pcisim::SimCard& PciSlot(bool gated) {
    pcisim::SimCard& card = PlugClassicPciCard();
    card.head.delayGenerator.enabled = gated;
    EXPECT_EQ(BringUp(0, kClassicSystem, ClassicCardSections(gated ? "Gatrix=1\n" : "")), STATUS_SUCCESS);
    return card;
  }
  static AcqData& Acq() { return *Acquisition[0]; }
};

TEST_F(IntensifierCallsTest, UninitialisedSlotTakesOnlyTheAddressBytes) {
  double delay = 0.0, width = 0.0;
  EXPECT_EQ(SetMCPGating(0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetDelayGenerator(0, 5, 3), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetDDGPulse(1000.0, 100.0, &delay, &width), STATUS_NOT_INITIALISED);
  gNeedsUpload[0] = 0;
  EXPECT_EQ(SetDDGAddress(1, 2, 3, 4, 5), STATUS_SUCCESS);
  EXPECT_EQ(ddgaddress::TZERO, 1);
  EXPECT_EQ(ddgaddress::TONE, 2);
  EXPECT_EQ(ddgaddress::TTWO, 3);
  EXPECT_EQ(ddgaddress::TTIME, 4);
  EXPECT_EQ(ddgaddress::ADDRESS, 5);
  EXPECT_EQ(gNeedsUpload[0], 1);
}

TEST_F(IntensifierCallsTest, AddressBytesAreNotTheSlotsEngineAddress) {
  PciSlot(true);
  const uint8_t engine = Acq().ADDRESS;
  EXPECT_EQ(SetDDGAddress(0x20, 0x21, 0x22, 0x23, 0x24), STATUS_SUCCESS);
  EXPECT_EQ(ddgaddress::ADDRESS, 0x24);
  EXPECT_EQ(Acq().ADDRESS, engine);
}

TEST_F(IntensifierCallsTest, MCPGatingIsOffOrFullOn) {
  pcisim::SimCard& card = PciSlot(true);
  EXPECT_EQ(SetMCPGating(1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetMCPGating(-1), STATUS_PARAM1_INVALID);
  gNeedsUpload[0] = 0;
  EXPECT_EQ(SetMCPGating(255), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 1);
  // The gating byte rides along with the next write of gate mode 5.
  ASSERT_EQ(SlotController(0)->SetGateMode(5), STATUS_SUCCESS);
  EXPECT_EQ(card.head.Device(0x2B).registers[5], 0xFF);
  EXPECT_EQ(SetMCPGating(0), STATUS_SUCCESS);

  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(SetMCPGating(255), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(SetDelayGenerator(0, 5, 3), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
}

TEST_F(IntensifierCallsTest, DelayGeneratorLocationGoesToControllerAndTransport) {
  PciSlot(true);
  gNeedsUpload[0] = 0;
  EXPECT_EQ(SetDelayGenerator(1, 17, 3), STATUS_SUCCESS);
  EXPECT_EQ(Micro::microGaterBoard[0], 1);
  EXPECT_EQ(Micro::microGaterAddress[0], 17);
  EXPECT_EQ(gNeedsUpload[0], 1);
  // No range is tested.
  EXPECT_EQ(SetDelayGenerator(-7, -1, 99), STATUS_SUCCESS);
  EXPECT_EQ(Micro::microGaterBoard[0], -7);
}

TEST_F(IntensifierCallsTest, PulseSearchRefusalsComeBeforeAnyAcquisition) {
  double delay = -1.0, width = -1.0;
  {
    PciSlot(false);
    EXPECT_EQ(GetDDGPulse(1000.0, 100.0, &delay, &width), STATUS_UNSUPPORTED) << "not the PCI gated camera";
    ShutDownSlots();
    pci.reset();
  }
  pcisim::SimCard& card = PciSlot(true);
  Acq().Gain = 77;
  const std::size_t before = card.Executed().size();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double width, resolution;
    double* delay;
    double* widthOut;
    unsigned int code;
  };
  const Case cases[] = {
      {1000.0, 100.0, nullptr, &width, STATUS_PARAM3_INVALID},
      {1000.0, 100.0, &delay, nullptr, STATUS_PARAM4_INVALID},
      {1000.0, 0.0, &delay, &width, STATUS_PARAM2_INVALID},
      {1000.0, -1.0, &delay, &width, STATUS_PARAM2_INVALID},
      {1000.0, inf, &delay, &width, STATUS_PARAM2_INVALID},
      {inf, 100.0, &delay, &width, STATUS_PARAM1_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.resolution));
    EXPECT_EQ(GetDDGPulse(c.width, c.resolution, c.delay, c.widthOut), c.code);
  }
  EXPECT_EQ(card.Executed().size(), before) << "nothing sent";
  EXPECT_EQ(Acq().Gain, 77);
  EXPECT_EQ(delay, -1.0);

  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(GetDDGPulse(1000.0, 100.0, &delay, &width), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
}

}  // namespace
