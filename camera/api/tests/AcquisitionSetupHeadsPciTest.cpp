// The acquisition set-up calls through libkelvo.so on PCI card cameras
// brought up with Initialize on the simulated card driver, whose heads the
// cases give what they need: a head of the engine-FPGA generation, whose
// engine version the library reads from the head's EEPROM over the card's
// register transfers, and whose master file and card program give it a
// hardware continuous mode. Whether a change waits for the next preparation
// shows in the engine set-up that preparation sends through the card.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "EnginePciHead.h"
#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

// The card's register transfers to a head device: a write of {register,
// data...} as a burst.
constexpr uint32_t kBurstWrite = 29;
constexpr uint32_t kEngineFPGA = 0x70;
// The head's conventional amplifier: this head offers no EM one.
constexpr int kConventional = 1;
// The card's program version (its low word) from which the software
// trigger runs.
constexpr uint32_t kSoftTriggerProgram = 0x0001011B;

#define SETUP_HEADS_CALLS(X) \
  X(SetExposureTime) X(PrepareAcquisition) X(SetRingExposureTimes) X(GetNumberRingExposureTimes) \
  X(SetOutputAmplifier)

class AcquisitionSetupHeadsPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(SETUP_HEADS_CALLS)

  // A folder naming the engine head; with continuous, its master file holds
  // the software-trigger readout program of a hardware continuous mode.
  std::string EngineFolder(const std::string& tag) const {
    return EnginePciFolder(tag, continuous ? "<SEHSRN> Software trigger>\n<LB1>\n<READROWS>\n"
                                             "VS-all 1 00000000 1000 0 0\n<\\READROWS>\n<\\LB1>\n<\\SEHSRN>\n"
                                           : "");
  }
  pcisim::SimCard& UpEngineHead(uint8_t engineVersion) {
    pcisim::SimCard& plugged = PlugCard();
    MakeEngineHead(plugged, engineVersion);
    // The card's program is recent enough for the software trigger.
    if (continuous) plugged.programVersion = kSoftTriggerProgram;
    up = LoadAndBringUp(EngineFolder("setup_heads_pci"));
    EXPECT_EQ(up, STATUS_SUCCESS) << Log();
    return plugged;
  }
  bool continuous = false;
  // The burst writes to the engine FPGA the card carried out.
  int EngineWrites() {
    int n = 0;
    for (const pcisim::SimCard::Instruction& i : card->Executed())
      n += i.code == kBurstWrite && i.p1 == kEngineFPGA ? 1 : 0;
    return n;
  }
};

// A PCI engine of a version below 100 takes a new exposure's loop blocks at
// once, so the settings stay as prepared; from version 100 on, the change
// waits for the next preparation, which sets the engine up again.
TEST_F(AcquisitionSetupHeadsPciTest, OlderPciEngineTakesChangedLoopBlocksAtOnce) {
  struct Case {
    uint8_t engine;
    bool setUpAgain;
  } const cases[] = {{99, false}, {100, true}};
  const std::string dir = EngineFolder("setup_heads_pci_engine");
  pcisim::SimCard& plugged = PlugCard();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.engine));
    // The head changed while the camera was shut down.
    if (kelvo.handle != nullptr) ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(MakeEngineHead(plugged, c.engine));
    if (kelvo.handle == nullptr) LoadWithTheCards();
    ASSERT_EQ(BringUp(dir), STATUS_SUCCESS) << Log();
    ASSERT_EQ(SetOutputAmplifier(kConventional), STATUS_SUCCESS);
    ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
    EXPECT_EQ(SetExposureTime(c.engine * 0.001f), STATUS_SUCCESS);
    const int before = EngineWrites();
    ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS);
    EXPECT_EQ(EngineWrites() > before, c.setUpAgain);
  }
}

// A PCI camera in a hardware continuous mode holds a ring of up to 16
// exposures.
TEST_F(AcquisitionSetupHeadsPciTest, PciCameraTakesSixteenRingEntries) {
  continuous = true;
  ASSERT_NO_FATAL_FAILURE(UpEngineHead(100));
  ASSERT_EQ(up, STATUS_SUCCESS);
  float ring[17] = {};
  for (int i = 0; i < 17; ++i) ring[i] = 0.01f * static_cast<float>(i + 1);
  EXPECT_EQ(SetRingExposureTimes(16, ring), STATUS_SUCCESS);
  int number = 0;
  ASSERT_EQ(GetNumberRingExposureTimes(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 16);
  EXPECT_EQ(SetRingExposureTimes(17, ring), STATUS_PARAM1_INVALID);
}

}  // namespace
