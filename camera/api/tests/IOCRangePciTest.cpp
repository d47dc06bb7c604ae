// The PCI gated camera's integrate-on-chip frequencies through libkelvo.so
// on the simulated card driver, brought up with Initialize: the highest
// frequency the calls take after a preparation follows the delay
// generator's FPGA version and the tube the gated EEPROM describes. Each
// head is a case of its own, brought up once.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "GatedPciCard.h"
#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

// The tube's bytes in block 1 of the gated EEPROM: the MCP type, second
// generation and filmless.
constexpr int kTubeBlock = 1, kMCPTypeOffset = 224, kGenIIOffset = 225, kFilmlessOffset = 226;

struct THead {
  uint8_t fpga, mcpType, genII, filmless;
  bool tessaline;
  double maximum;
};

// The head as "Fpga100Mcp1GenII0Filmless1Tessaline": the case's name, and
// how the test prints it.
std::string Described(const THead& h) {
  return "Fpga" + std::to_string(h.fpga) + "Mcp" + std::to_string(h.mcpType) + "GenII" + std::to_string(h.genII) +
         "Filmless" + std::to_string(h.filmless) + (h.tessaline ? "Tessaline" : "");
}
std::string HeadName(const ::testing::TestParamInfo<THead>& info) { return Described(info.param); }
void PrintTo(const THead& head, std::ostream* out) { *out << Described(head); }

#define IOC_RANGE_CALLS(X) X(SetDDGTessaline) X(PrepareAcquisition) X(SetDDGIOCFrequency)

class IOCRangePciTest : public LoadedPciTest, public ::testing::WithParamInterface<THead> {
 protected:
  KELVO_PCI_PROGRAM_CALLS(IOC_RANGE_CALLS)
};

TEST_P(IOCRangePciTest, HighestFrequencyFollowsTheDelayGeneratorVersionAndTheTube) {
  const THead& head = GetParam();
  pcisim::SimCard& plugged = PlugCard();
  plugged.head.delayGenerator.enabled = true;
  plugged.head.delayGenerator.fpgaVersion = head.fpga;
  GatedChip chip = GatedChip::Complete("2.0");
  chip.Byte(kTubeBlock, kMCPTypeOffset, head.mcpType);
  chip.Byte(kTubeBlock, kGenIIOffset, head.genII);
  chip.Byte(kTubeBlock, kFilmlessOffset, head.filmless);
  chip.LoadInto(plugged.head);
  ASSERT_EQ(LoadAndBringUp(GatedPciFolder()), STATUS_SUCCESS) << Log();
  if (head.tessaline) {
    ASSERT_EQ(SetDDGTessaline(1), STATUS_SUCCESS);
  }
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(SetDDGIOCFrequency(head.maximum), STATUS_SUCCESS);
  EXPECT_EQ(SetDDGIOCFrequency(head.maximum * 1.01), STATUS_PARAM1_INVALID);
}

INSTANTIATE_TEST_SUITE_P(Heads, IOCRangePciTest,
                         ::testing::Values(THead{99, 0, 1, 0, false, 50000.0}, THead{100, 0, 1, 0, false, 500000.0},
                                           THead{100, 1, 1, 0, true, 5000.0}, THead{100, 1, 0, 0, false, 5000.0},
                                           THead{100, 1, 1, 0, false, 500000.0}, THead{100, 1, 0, 1, false, 500000.0},
                                           THead{100, 2, 0, 0, true, 500000.0}),
                         HeadName);

}  // namespace
