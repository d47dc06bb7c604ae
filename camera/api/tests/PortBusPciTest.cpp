// The auxiliary port, register and I2C calls through libkelvo.so on a
// classic PCI card's camera brought up with Initialize on the simulated card
// driver, whose stand-in library the program links: what reaches the card
// (its instruction log and ports), the refusals with nothing sent, and a
// slot kept failed after its bring-up. What the calls leave inside the
// library for the next upload, which no exported call shows, is in
// PortBusPciStateTest.cpp; the USB cameras' cases are in PortBusCallsTest.cpp.
#include <gtest/gtest.h>

#include <cstddef>

#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

constexpr uint32_t kAuxWrite = 12, kI2CWriteInstruction = 27, kI2CResetInstruction = 31;
constexpr unsigned kEngine = 0x70, kDevice = 0x20;

#define PCI_PORT_BUS_CALLS(X)                                                                                      \
  X(OutAuxPort) X(InAuxPort) X(SetFPDP) X(SetVerticalRowBuffer) X(GetRegisterDump) X(SetRegisterDump) X(I2CWrite) \
  X(I2CBurstWrite) X(I2CBurstRead) X(I2CReset)

class PortBusPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(PCI_PORT_BUS_CALLS)

  // The classic card plugged in, the library loaded and the card's camera
  // brought up.
  void BringUpPci() {
    UpClassicCard("port_bus_pci");
    ASSERT_FALSE(HasFailure());
  }
  std::size_t Instructions(uint32_t code) {
    std::size_t n = 0;
    for (const pcisim::SimCard::Instruction& i : card->Executed()) n += i.code == code ? 1 : 0;
    return n;
  }
};

TEST_F(PortBusPciTest, AuxiliaryPortsAndFPDPAreCardInstructions) {
  ASSERT_NO_FATAL_FAILURE(BringUpPci());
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
}

// The register dump a card's head cannot make is refused; the dump mode
// answered is the one the head can make (none here). The settings are kept
// for the next upload, so nothing reaches the card as they are made.
TEST_F(PortBusPciTest, ReadoutSettingsAreCheckedAndKeptForTheNextUpload) {
  ASSERT_NO_FATAL_FAILURE(BringUpPci());
  const std::size_t before = card->Executed().size();
  EXPECT_EQ(SetRegisterDump(0), STATUS_SUCCESS);
  EXPECT_EQ(SetRegisterDump(1), STATUS_PARAM1_INVALID);
  int mode = 9;
  EXPECT_EQ(GetRegisterDump(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetRegisterDump(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(SetVerticalRowBuffer(-3), STATUS_SUCCESS);
  EXPECT_EQ(card->Executed().size(), before);
}

TEST_F(PortBusPciTest, PciCardRefusesBadAddressesAndNegativeCountsBeforeSending) {
  ASSERT_NO_FATAL_FAILURE(BringUpPci());
  unsigned char bytes[4] = {};
  const std::size_t before = card->Executed().size();
  EXPECT_EQ(I2CWrite(0x80, 0, 0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(I2CWrite(0x00, 0, 0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(I2CBurstWrite(kEngine, -1, bytes), STATUS_PARAM2_INVALID);
  EXPECT_EQ(I2CBurstRead(kEngine, -1, bytes), STATUS_PARAM2_INVALID);
  EXPECT_EQ(card->Executed().size(), before);

  // The external bus of a card is its internal one; a reset is always the
  // internal bus's.
  EXPECT_EQ(I2CWrite(kDevice, 1, 2), STATUS_SUCCESS);
  EXPECT_EQ(Instructions(kI2CWriteInstruction), 1u);
  EXPECT_EQ(I2CReset(), STATUS_SUCCESS);
  EXPECT_EQ(Instructions(kI2CResetInstruction), 1u);
}

// A slot whose bring-up failed, kept for inspection by the detector INI's
// debug flag, answers not responding and sends its card nothing.
TEST_F(PortBusPciTest, FailedSlotIsNotResponding) {
  FailedClassicCard("port_bus_failed");
  const std::size_t before = card->Executed().size();
  EXPECT_EQ(OutAuxPort(0, 1), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(I2CReset(), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(card->Executed().size(), before);
}

}  // namespace
