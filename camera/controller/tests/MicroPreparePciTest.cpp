// Head preparation of a PCI head with a j/k channel through the real PCI
// transport and the simulated card: the instructions the card's program
// carried out against the golden log, and a second preparation that sends
// nothing the first did not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "AcqData.h"
#include "SlotWithSpeeds.h"
#include "ControllerFixture.h"
#include "PatternGeneratorProbe.h"
#include "PreparingController.h"
#include "SimPciDriver.h"

namespace {

using PreparingPci = Preparing<ControllerUnderTest>;

class PreparePciTest : public ControllerFolderTest {
 protected:
  PreparePciTest() : ControllerFolderTest("prepare_pci") {}
  void SetUp() override {
    ControllerFolderTest::SetUp();
    card = &StartPciCard(world);
    micro = std::make_unique<PreparingPci>(ini, 0);
    slot = std::make_unique<SlotWithSpeeds>(*micro, acq, std::vector<float>{33.0f});
    acq.bFalcor = false;  // the detector INI of a PCI head does not set "Falcor"
    micro->OpenPCIDriver();
    ASSERT_EQ(micro->VirtualiseInterrupt(false), 20002);
    PatternGeneratorProbe(patternGenerator[0]).ResetSettings();
    ASSERT_TRUE(LoadReadoutProgram(patternGenerator[0], acq));
  }
  void TearDown() override {
    slot.reset();
    micro.reset();
    PatternGeneratorProbe(patternGenerator[0]).ResetSettings();
    patternGenerator[0].ClearPattern();
    fakefiles::Clear();
    ControllerFolderTest::TearDown();
  }
  // The instructions the card carried out from the mark on, one line each:
  // "code p1 p2 p3", then ":" and the data words.
  TransferLog Executed(size_t from) {
    TransferLog out;
    const auto all = card->Executed();
    char text[96];
    for (size_t i = from; i < all.size(); ++i) {
      const auto& in = all[i];
      std::snprintf(text, sizeof text, "%u %X %X %X:", in.code, in.p1, in.p2, in.p3);
      std::string line = text;
      for (uint32_t word : in.data) {
        std::snprintf(text, sizeof text, " %X", word);
        line += text;
      }
      out.push_back(line);
    }
    return out;
  }
  TransferLog Prepare() {
    const size_t mark = card->Executed().size();
    micro->PrepareFalcor(acq);
    return Executed(mark);
  }

  pcisim::SimPciWorld world;
  pcisim::SimCard* card = nullptr;
  std::unique_ptr<PreparingPci> micro;
  AcqData acq;
  std::unique_ptr<SlotWithSpeeds> slot;
};

TEST_F(PreparePciTest, JKHeadInstructionsMatchTheGoldenLog) {
  ASSERT_NE(micro->m_falcorGeneration, 0) << "an engine-generation card";
  delete[] acq.szHead;
  acq.szHead = new char[16];
  std::strcpy(acq.szHead, "DV420A-OE");
  std::strcpy(acq.mADChannels[0].mSpeedPrefix, "1J");
  acq.number_readout_speeds = 1;
  acq.readout_index = 0;
  acq.readout_channel[0] = 0;
  acq.readout_speed[0] = 33.0f;
  acq.mEPROMVersion = 12;
  acq.mAmpRstVoltage = 0x2A0;
  acq.mCDSBiasVoltage = 0x150;
  acq.trigger_source = 1;

  const TransferLog first = Prepare();
  ExpectGolden(first, "prepare_pci_card_jk");
  EXPECT_TRUE(InOrder(first, {"12 8 1 0:"})) << "speed filter code on auxiliary port 8";

  const TransferLog second = Prepare();
  EXPECT_TRUE(InOrder(first, second)) << "a second preparation sends nothing new";
  EXPECT_LT(second.size(), first.size()) << "the unchanged timing program is not sent again";
}

}  // namespace
