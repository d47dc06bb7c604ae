// Gating of the PCI gated camera: the delay generator's trigger,
// recalibration and integrate-on-chip toggle, the gater's gate modes, the
// damage-warning instructions, the phosphor warning and the external gater,
// through the real PCI transport on the simulated card and head.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AcqData.h"
#include "ControllerFixture.h"
#include "ControllerUnderTest.h"
#include "Device.h"
#include "EngineRequests.h"
#include "SimPciDriver.h"
#include "kelvostatus.h"

namespace {

constexpr uint8_t kGater = 0x2B;
using Command = usbsim::SimDelayGenerator::Command;

class GatingPciTest : public ControllerFolderTest {
 protected:
  GatingPciTest() : ControllerFolderTest("gating_pci") {}
  void SetUp() override {
    ControllerFolderTest::SetUp();
    card = &StartPciCard(world);
    card->head.delayGenerator.enabled = true;
    micro = OpenPciController(ini);
    // RecalibrateDDG takes the delay generator's presence from this field.
    acq.Gatrix = 1;
  }
  // Members are destroyed only after TearDown, so without the reset the controller would still be
  // open while the base fixture cleans up.
  void TearDown() override {
    micro.reset();
    ControllerFolderTest::TearDown();
  }
  // The register writes (instruction 27) the card carried out on a device.
  std::vector<std::pair<uint32_t, uint32_t>> WritesTo(uint8_t device) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // p1 is the device, p2 the register and p3 the value. A write the device refuses is in the
    // list too, as the count of six in FailedGaterWriteIsReportedAndRetried shows.
    for (const auto& in : card->Executed())
      if (in.code == 27 && in.p1 == device) out.emplace_back(in.p2, in.p3);
    return out;
  }
  std::vector<pcisim::SimCard::Instruction> Coded(uint32_t code) {
    std::vector<pcisim::SimCard::Instruction> out;
    for (const auto& in : card->Executed())
      if (in.code == code) out.push_back(in);
    return out;
  }
  usbsim::SimDelayGenerator& Generator() { return card->head.delayGenerator; }
  usbsim::SimI2CDevice& Gater() { return card->head.Device(kGater); }

  pcisim::SimPciWorld world;
  pcisim::SimCard* card = nullptr;
  std::unique_ptr<ControllerUnderTest> micro;
  AcqData acq;
};

// The trigger command depends on the version read by the last recalibration, so the order of the
// two calls matters. At version 1 the external trigger is command 0x02; once RecalibrateDDG, which
// itself sends 0x05, has read 101, both trigger sources send 0x03.
TEST_F(GatingPciTest, RecalibrationReadsTheVersionThatDecidesTheTriggerCommand) {
  acq.trigger_source = 1;
  EXPECT_EQ(micro->GetGatrixFPGAVersion(), 1) << "until recalibration";
  micro->SetDDGTrigger(acq);
  micro->RecalibrateDDG(acq);
  EXPECT_EQ(micro->m_ddgPresent, 1u);
  EXPECT_EQ(micro->GetGatrixFPGAVersion(), 101);
  micro->SetDDGTrigger(acq);
  acq.trigger_source = 0;
  micro->SetDDGTrigger(acq);
  const std::vector<Command> expected = {{0x02, {}}, {0x05, {}}, {0x03, {}}, {0x03, {}}};
  EXPECT_EQ(Generator().executed, expected);

  // An older delay generator does not answer the version read: version 1,
  // and the external trigger takes command 0x02 again.
  Generator().executed.clear();
  // One refused read is enough: the version falls back to 1 and does not stay at the 101 read
  // before.
  card->head.Device(kEngine).readNakCount = 1;
  micro->RecalibrateDDG(acq);
  EXPECT_EQ(micro->GetGatrixFPGAVersion(), 1);
  acq.trigger_source = 1;
  micro->SetDDGTrigger(acq);
  EXPECT_EQ(Generator().executed, (std::vector<Command>{{0x05, {}}, {0x02, {}}}));
}

TEST_F(GatingPciTest, WithoutTheDelayGeneratorNothingReachesIt) {
  acq.Gatrix = 0;
  micro->RecalibrateDDG(acq);
  micro->SetDDGTrigger(acq);
  EXPECT_EQ(micro->m_ddgPresent, 0u);
  EXPECT_EQ(micro->GetGatrixFPGAVersion(), 1);
  // The USB gated camera (product 15, beside the card) has no such delay
  // generator either.
  acq.Gatrix = 1;
  const int camera = sim.add_device(1, 0x136E, 15, 0x0100);
  ControllerUnderTest usb(ini, 0);
  // Opening the controller may itself write to the engine, so only the difference counts.
  const int before = sim.i2c_write_count(camera, 0, kEngine);
  usb.RecalibrateDDG(acq);
  usb.SetDDGTrigger(acq);
  usb.ToggleIOC(true, 0);
  EXPECT_EQ(usb.m_ddgPresent, 1u) << "the presence is taken in every case";
  EXPECT_EQ(sim.i2c_write_count(camera, 0, kEngine), before);
  EXPECT_TRUE(WritesTo(kEngine).empty());
}

// At version 101 the enable alone decides, 0x0C for on and 0x0D for off. At version 1 trigger 1
// swaps the two. Trigger 6 gives 0x0C either way there, so it matches trigger 0 when enabled and
// trigger 1 when disabled.
TEST_F(GatingPciTest, ToggleRegisterFollowsVersionEnableAndTrigger) {
  struct Case {
    int version;
    bool enabled;
    int trigger;
    uint8_t reg;
  };
  const Case cases[] = {{101, true, 1, 0x0C},  {101, true, 0, 0x0C}, {101, false, 0, 0x0D}, {101, false, 1, 0x0D},
                        {1, true, 1, 0x0D},    {1, true, 0, 0x0C},   {1, true, 6, 0x0C},    {1, false, 0, 0x0D},
                        {1, false, 1, 0x0C},   {1, false, 6, 0x0C}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " enabled " + std::to_string(c.enabled) + " trigger " +
                 std::to_string(c.trigger));
    micro->m_gatrixFPGAVersion = static_cast<unsigned char>(c.version);
    Generator().toggles.clear();
    micro->ToggleIOC(c.enabled, c.trigger);
    EXPECT_EQ(Generator().toggles, std::vector<uint8_t>{c.reg});
  }
}

TEST_F(GatingPciTest, GateModesWriteOnlyWhatChanged) {
  ASSERT_EQ(micro->SetGateMode(0), 20002u);
  // The first call writes all six registers although each value is 0, because there is no earlier
  // write to compare with. Only from then on can a repeat be skipped.
  EXPECT_EQ(WritesTo(kGater), (std::vector<std::pair<uint32_t, uint32_t>>{
                                  {2, 0x00}, {3, 0x00}, {4, 0x00}, {5, 0x00}, {6, 0x00}, {7, 0x00}}));
  card->head.Device(kGater).writeCount = 0;
  EXPECT_EQ(micro->SetGateMode(0), 20002u);
  EXPECT_EQ(Gater().writeCount, 0) << "a repeat costs no traffic";

  for (int refused : {6, -1, 0x7FFFFFFF}) EXPECT_EQ(micro->SetPCIGateMode(refused), 20066u) << refused;
  EXPECT_EQ(Gater().writeCount, 0);

  // Each mode's 0xFF bytes; MCP gating and insertion delay ride along in 5
  // and 2, as 0xFF for any non-zero value on this camera.
  const std::vector<std::vector<uint8_t>> columns = {{0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 0xFF, 0},
                                                    {0, 0, 0, 0, 0, 0xFF},     {0, 0, 0, 0, 0xFF, 0xFF},
                                                    {0, 0, 0xFF, 0, 0, 0},     {0, 0xFF, 0, 0, 0, 0}};
  // columns[mode] lists registers 2 to 7 in order: mode 5 sets only register 3, mode 3 sets 6 and
  // 7. Running the modes in turn also checks that the bytes of the mode before are cleared.
  for (int mode = 0; mode <= 5; ++mode) {
    ASSERT_EQ(micro->SetGateMode(mode), 20002u);
    EXPECT_EQ(std::vector<uint8_t>(Gater().registers.begin() + 2, Gater().registers.begin() + 8), columns[mode])
        << mode;
  }
  ASSERT_EQ(micro->SetMCPGating(4), 20002u);
  ASSERT_EQ(micro->SetInsertionDelay(1), 20002u);
  // Mode 5 is already set, so the two writes counted are the values the setters left for the next
  // SetGateMode to send, in registers 5 and 2.
  card->head.Device(kGater).writeCount = 0;
  ASSERT_EQ(micro->SetGateMode(5), 20002u);
  EXPECT_EQ(Gater().writeCount, 2);
  EXPECT_EQ(Gater().registers[5], 0xFF);
  EXPECT_EQ(Gater().registers[2], 0xFF);
}

// A refused register does not stop the others: all six writes are tried and the failure is still
// returned at the end. The refused value must not be remembered as written, or the second call
// would skip register 3 and report success with the gater still at 0x00.
TEST_F(GatingPciTest, FailedGaterWriteIsReportedAndRetried) {
  Gater().refusedRegisters = {3};
  const unsigned int status = micro->SetGateMode(5);
  EXPECT_NE(status, 20002u) << "a later success does not hide the failure";
  EXPECT_EQ(WritesTo(kGater).size(), 6u);
  EXPECT_EQ(Gater().registers[3], 0x00) << "the gater refused 0xFF";

  // The same mode again writes the register that failed, and only it.
  Gater().refusedRegisters.clear();
  card->head.Device(kGater).writeCount = 0;
  EXPECT_EQ(micro->SetGateMode(5), 20002u);
  EXPECT_EQ(Gater().writeCount, 1);
  EXPECT_EQ(Gater().registers[3], 0xFF);
}

// The PCI camera gets the threshold as the first parameter of instruction 39; product 17 gets it
// in engine register 0xC7, low byte first, so 0x1234 is stored as 0x34, 0x12. The instruction
// count staying at one shows that the second path leaves the card alone.
TEST_F(GatingPciTest, DamageThresholdGoesByInstructionOrToTheEngine) {
  EXPECT_EQ(micro->setDamageWarningThresholdValue(3000), 20002u);
  const auto sent = Coded(39);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].p1, 3000u);
  EXPECT_EQ(sent[0].p2, 0u);

  // Heads that take the threshold in their engine FPGA (a USB camera of
  // product 17, beside the card) get no instruction.
  const int camera = sim.add_device(1, 0x136E, 17, 0x0100);
  ControllerUnderTest usb(ini, 0);
  EXPECT_EQ(usb.setDamageWarningThresholdValue(0x1234), 20002u);
  EXPECT_EQ(Coded(39).size(), 1u);
  uint8_t bytes[2] = {};
  sim.get_i2c_register(camera, 0, kEngine, 0xC7, bytes, 2);
  EXPECT_EQ(bytes[0], 0x34);
  EXPECT_EQ(bytes[1], 0x12);
}

TEST_F(GatingPciTest, ThresholdCountComesFromTheReplyOrIsZero) {
  card->thresholdCount = 1234;
  // 99 is neither the card's count nor the 0 of a failure, so a count left unwritten is noticed in
  // both parts.
  unsigned int count = 99;
  EXPECT_EQ(micro->ThresholdCount(&count), 20002u);
  EXPECT_EQ(count, 1234u);
  EXPECT_EQ(Coded(40).size(), 1u);

  card->refuseWithWord = 7;
  count = 99;
  EXPECT_NE(micro->ThresholdCount(&count), 20002u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(micro->ThresholdCount(nullptr), 20066u);
}

TEST_F(GatingPciTest, PhosphorWarningIsBitFourOfTheStatusRegister) {
  struct Case {
    uint8_t flags;
    bool warning;
  };
  // 0x10 is bit 4 alone and 0xEF is every other bit, so a test of the wrong bit or of the whole
  // byte fails. The flag starts as the opposite of the expected answer to catch a call that does
  // not write it.
  for (const Case& c : {Case{0x10, true}, Case{0xEF, false}, Case{0xFF, true}, Case{0x00, false}}) {
    card->head.Device(kEngine).registers[0xC8] = c.flags;
    bool flag = !c.warning;
    EXPECT_EQ(micro->GetPhosphorStatus(&flag), 20002u);
    EXPECT_EQ(flag, c.warning) << int(c.flags);
  }
  card->head.Device(kEngine).registers[0xC8] = 0x10;
  // The register still holds the warning, but the single refused read must give an error and a
  // cleared flag.
  card->head.Device(kEngine).readNakCount = 1;
  bool flag = true;
  EXPECT_NE(micro->GetPhosphorStatus(&flag), 20002u);
  EXPECT_FALSE(flag) << "a failed read reports no warning";
  // A PCI camera has no cooler or front-end warnings.
  for (auto op : {&Micro::GetTECStatus, &Micro::GetFrontEndStatus}) {
    flag = true;
    EXPECT_EQ(((*micro).*op)(&flag), 20002u);
    EXPECT_FALSE(flag);
    EXPECT_EQ(((*micro).*op)(nullptr), 20066u);
  }
  EXPECT_EQ(micro->GetPhosphorStatus(nullptr), 20066u);
}

// The model is matched exactly: lower case or a trailing space makes DG535 type 2, the same as an
// empty or null model. The records are kept outside the controller, board and address in Micro's
// static arrays, type and board in gblThreadDetails; a board of -1 means no gater.
TEST_F(GatingPciTest, ExternalGaterIsRecordedForTheSlotAndTheTransport) {
  struct Case {
    const char* model;
    int type;
  };
  const Case cases[] = {{"DG535", 0}, {"9650A", 1}, {"DDG", 3}, {"dg535", 2}, {"DG535 ", 2}, {"", 2}, {nullptr, 2}};
  for (const Case& c : cases) EXPECT_EQ(Micro::GaterTypeOfModel(c.model), c.type) << (c.model ? c.model : "null");

  EXPECT_EQ(micro->GaterGPIB(2, 12, "9650A"), 20002u);
  EXPECT_EQ(Micro::microGaterBoard[0], 2);
  EXPECT_EQ(Micro::microGaterAddress[0], 12);
  EXPECT_EQ(gblThreadDetails[0].gaterType.load(), 1);
  EXPECT_EQ(gblThreadDetails[0].gaterBoard.load(), 2);
  EXPECT_EQ(Micro::microGaterBoard[1], -1) << "other slots keep no gater";

  EXPECT_EQ(micro->GaterGPIB(-1, 0, "DDG"), 20002u);
  EXPECT_EQ(Micro::microGaterBoard[0], -1);
  EXPECT_EQ(Micro::microGaterAddress[0], 0);
  EXPECT_EQ(gblThreadDetails[0].gaterType.load(), 3);
}

// The status 20003 comes back with nothing touched: information keeps its 7 and the gater sees no
// write. The coupling, by contrast, reports success and leaves control byte 0 at 1 for both values
// of its flag.
TEST_F(GatingPciTest, UsbOnlyCallsRefuseAPciCamera) {
  int information = 7;
  EXPECT_EQ(micro->USBGatingStatus(&information), 20003u);
  EXPECT_EQ(information, 7);
  EXPECT_EQ(micro->SetUSBGateMode(0), 20003u);
  EXPECT_EQ(micro->setUSBGatingValues(10, 0), 20003u);
  EXPECT_TRUE(WritesTo(kGater).empty());
  // Without DDG Lite or USB gating the coupling changes nothing.
  acq.mDDGLiteSettings.SetControlByte(0, 1);
  EXPECT_EQ(micro->UpdateDDGLiteGateMode(acq, false), 20002u);
  EXPECT_EQ(micro->UpdateDDGLiteGateMode(acq, true), 20002u);
  EXPECT_EQ(acq.mDDGLiteSettings.GetControlByte(0), 1);
}

}  // namespace
