// The exported intensifier calls through libkelvo.so on the PCI gated camera
// (and a classic card's camera without the delay generator) of the simulated
// card driver, brought up with Initialize: MCP gating, the external delay
// generator's location, the delay-generator address bytes beside the engine's
// own address, and the refusals of the pulse search. The upload the gating
// and the location mark shows on the USB gated camera
// (IntensifierCallsUsbTest.cpp); the address bytes and the location as the
// library records them, which nothing exported shows, are in
// IntensifierCallsTest.cpp on the archives.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "GatedPciCard.h"
#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

constexpr uint32_t kRegisterWrite = 27;
constexpr uint32_t kGainDevice = 0x2B;

#define INTENSIFIER_CALLS(X)                                                                   \
  X(SetMCPGating) X(SetDelayGenerator) X(SetDDGAddress) X(GetDDGPulse) X(SetGain) X(GetMCPGain) \
  X(PrepareAcquisition) X(SetDDGTimes) X(SetGate)

class IntensifierCallsPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(INTENSIFIER_CALLS)

  // The gated card (the camera type of the PCI gated camera) up, or a
  // classic card's camera without the delay generator.
  pcisim::SimCard& UpCard(bool gated) {
    if (!gated) return UpClassicCard("intensifier_classic");
    MakeGatedHead(PlugCard());
    EXPECT_EQ(LoadAndBringUp(GatedPciFolder()), STATUS_SUCCESS) << Log();
    return *card;
  }
  // The gated card whose bring-up failed on a missing program file, the
  // slot kept failed by the system's debug flag.
  void UpFailedCard() {
    MakeGatedHead(PlugCard());
    const std::string dir =
        ClassicPciFolder("intensifier_failed", "Operation=5\nDebug=8\nHead=DH7HQ7\nController=CC-010\n", "DH7HQ7",
                         "Gatrix=1\nCodeFile=full.out\n", {"pciifpga.rbf", "pciifpga_66.rbf"});
    std::remove((dir + "/full.out").c_str());
    EXPECT_NE(LoadAndBringUp(dir), STATUS_SUCCESS);
  }
  // The register writes to a device since before.
  std::vector<std::pair<uint32_t, uint32_t>> WritesTo(uint32_t device, std::size_t before) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const std::vector<pcisim::SimCard::Instruction> executed = card->Executed();
    for (std::size_t i = before; i < executed.size(); ++i)
      if (executed[i].code == kRegisterWrite && executed[i].p1 == device)
        out.emplace_back(executed[i].p2, executed[i].p3);
    return out;
  }
};

// An intensified classic head without a delay generator keeps its gate in
// fields of its own: SetGate takes it.
TEST_F(IntensifierCallsPciTest, GateOfAnIntensifiedHeadWithoutDelayGeneratorIsTaken) {
  PlugCard();
  ASSERT_EQ(LoadAndBringUp(ClassicPciFolder("intensifier_plain", "Operation=5\nHead=DH7HQ7\nController=CC-010\n",
                                            "DH7HQ7", "CodeFile=full.out\n", {"pciifpga.rbf", "pciifpga_66.rbf"})),
            STATUS_SUCCESS)
      << Log();
  EXPECT_EQ(SetGate(10.0f, 20.0f, 5.0f), STATUS_SUCCESS);
}

TEST_F(IntensifierCallsPciTest, UninitialisedSlotTakesOnlyTheAddressBytes) {
  LoadWithTheCards();
  double delay = 0.0, width = 0.0;
  EXPECT_EQ(SetMCPGating(0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetDelayGenerator(0, 5, 3), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetDDGPulse(1000.0, 100.0, &delay, &width), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetDDGAddress(1, 2, 3, 4, 5), STATUS_SUCCESS);
}

// The address bytes address an external delay generator: the head's own
// delay generator in the engine FPGA is still written at the engine's
// address.
TEST_F(IntensifierCallsPciTest, AddressBytesAreNotTheSlotsEngineAddress) {
  UpCard(true);
  ASSERT_EQ(SetDDGAddress(0x20, 0x21, 0x22, 0x23, 0x24), STATUS_SUCCESS);
  ASSERT_EQ(SetDDGTimes(10.0, 5000.0, 2500.0), STATUS_SUCCESS);
  const std::size_t before = card->head.delayGenerator.executed.size();
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(GatedTiming(*card, before).size(), 3u) << "the gate reached the engine";
  EXPECT_TRUE(WritesTo(0x24, 0).empty());
}

TEST_F(IntensifierCallsPciTest, MCPGatingIsOffOrFullOn) {
  UpCard(true);
  EXPECT_EQ(SetMCPGating(1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetMCPGating(-1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetMCPGating(255), STATUS_SUCCESS);
  // The gating byte rides along with the next write of gate mode 5, the
  // gated head's mode, which the preparation makes.
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(card->head.Device(kGainDevice).registers[5], 0xFF);
  EXPECT_EQ(SetMCPGating(0), STATUS_SUCCESS);
}

TEST_F(IntensifierCallsPciTest, FailedSlotRefusesGatingTheLocationAndTheSearch) {
  UpFailedCard();
  double delay = -1.0, width = -1.0;
  EXPECT_EQ(SetMCPGating(255), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(SetDelayGenerator(0, 5, 3), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(GetDDGPulse(1000.0, 100.0, &delay, &width), STATUS_CAMERA_NOT_RESPONDING);
}

TEST_F(IntensifierCallsPciTest, PulseSearchIsThePciGatedCamerasOnly) {
  double delay = -1.0, width = -1.0;
  UpCard(false);
  EXPECT_EQ(GetDDGPulse(1000.0, 100.0, &delay, &width), STATUS_UNSUPPORTED) << "not the PCI gated camera";
}

TEST_F(IntensifierCallsPciTest, PulseSearchRefusalsComeBeforeAnyAcquisition) {
  double delay = -1.0, width = -1.0;
  UpCard(true);
  ASSERT_EQ(SetGain(77), STATUS_SUCCESS);
  const std::size_t before = card->Executed().size();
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
  EXPECT_EQ(card->Executed().size(), before) << "nothing sent";
  int gain = -1;
  EXPECT_EQ(GetMCPGain(&gain), STATUS_SUCCESS);
  EXPECT_EQ(gain, 77);
  EXPECT_EQ(delay, -1.0);
}

}  // namespace
