// What bringing a PCI card's camera up leaves inside the library, which no
// exported call shows: the pause after the card's uploads, the flags and
// settings its controller and acquisition records keep, and what the
// bring-up makes of states given to the slot's records beforehand, which no
// card gives (a slot configured for scatter DMA, a settings record and a
// colour object's phase left from before). The program links the camera
// library's archives to read those records. The bring-up's effects that the
// exported calls and the card show are in CameraLifecyclePciTest.cpp,
// through libkelvo.so.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CameraSlots.h"
#include "ClassicPciCard.h"
#include "ColourDemosaic.h"
#include "KelvoClock.h"
#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "LibraryPaths.h"
#include "LibraryLifetime.h"
#include "AcqData.h"
#include "Micro.h"
#include "SimPciDriver.h"
#include "SimThermalHead.h"
#include "SimulatedCameras.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

std::vector<uint32_t> gPauses;
void NotePause(uint32_t ms) { gPauses.push_back(ms); }

class PciLifecycleStateTest : public ::testing::Test, protected TLibraryPaths {
 protected:
  using KelvoPath = KelvoUtility::KelvoPath;

  void SetUp() override {
    SetLibraryPaths();
    gPauses.clear();
    KelvoUtility::SetSleepObserver(NotePause);
  }
  void TearDown() override {
    ShutDown();
    FinaliseLibrary();
    KelvoUtility::SetSleepObserver(nullptr);
    ClearLibraryPaths();
  }

  // The classic card on node 0 with NVRAM byte 69 naming the card's
  // generation, counted by the library.
  pcisim::SimCard& PlugClassicCard(char generation) {
    pcisim::SimCard& card = PlugClassicPciCard(cards, thermal);
    card.SetNvram(69, static_cast<uint64_t>(generation));
    InitialiseLibrary();
    return card;
  }
  // A folder whose head section names the program and FPGA files.
  std::string ClassicFolder(const std::string& headKeys) {
    return ClassicPciFolder("lifecycle_pci", "Operation=4\nHead=DV437\nController=CC-010\n", "DV437", headKeys,
                            kFpgaFiles);
  }
  static unsigned int Up(std::string dir) { return Initialize(&dir[0]); }

  const std::vector<std::string> kFpgaFiles = {"pciifpga.rbf", "pciifpga_66.rbf", "other.rbf"};
  usbsim::SimThermalHead thermal;
  std::unique_ptr<simcam::TSimulatedPciCards> cards;
};

// The card settles for 2000 ms after its program and FPGA uploads, whichever
// FPGA file its generation and the INI name.
TEST_F(PciLifecycleStateTest, CardSettlesAfterItsUploads) {
  struct TCase {
    char generation;
    const char* flexKey;
  };
  for (const TCase& c : {TCase{'B', ""}, TCase{'A', ""}, TCase{'B', "FlexFile=PCIIFPGA.RBF\n"},
                         TCase{'B', "FlexFile=other.rbf\n"}}) {
    SCOPED_TRACE(std::string(1, c.generation) + " " + c.flexKey);
    PlugClassicCard(c.generation);
    ASSERT_EQ(Up(ClassicFolder(std::string("CodeFile=full.out\n") + c.flexKey)), 20002u);
    EXPECT_EQ(std::count(gPauses.begin(), gPauses.end(), 2000u), 1);
    EXPECT_EQ(ShutDown(), 20002u);
    FinaliseLibrary();
    gPauses.clear();
  }
}

// The card's program (cof) and clock versions decide the full-image set-up
// and the fast binning; the controller gets its combined pre-amplifier list.
// The cooler rate the same versions decide is read from the card in
// CameraLifecyclePciTest.cpp.
TEST_F(PciLifecycleStateTest, ProgramVersionsDecideTheFullImageSetUpAndFastBinning) {
  struct TCase {
    uint16_t cof, clocks;
    uint8_t fullImage;
    bool fastBinning;
  };
  for (const TCase& c : {TCase{160, 4, 1, false}, TCase{3, 4, 0, false}, TCase{4, 3, 0, false}, TCase{53, 4, 1, false},
                         TCase{54, 65535, 0, false}, TCase{510, 65534, 1, true}, TCase{520, 4, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.cof) + " " + std::to_string(c.clocks));
    pcisim::SimCard& card = PlugClassicCard('A');
    card.programVersion = 0x00010000u | c.cof;
    card.hardwareWords[1] = 0x00030000u | c.clocks;
    const std::string dir = ClassicFolder("CodeFile=full.out\nTemperatureRate=5\n");
    ASSERT_EQ(Up(dir), 20002u);
    EXPECT_EQ(enableFullImageSetup[0], c.fullImage);
    ASSERT_NE(Acquisition[0], nullptr);
    EXPECT_EQ(Acquisition[0]->mbFastBinning, c.fastBinning);
    if (c.fastBinning) {
      EXPECT_FLOAT_EQ(Acquisition[0]->mBinHShiftSpeed, 0.000001f);
    }
    auto* micro = dynamic_cast<Micro*>(microProcessor[0]);
    ASSERT_NE(micro, nullptr);
    EXPECT_NE(micro->GetDualPreAmp(), nullptr);
    EXPECT_EQ(ShutDown(), 20002u);
    EXPECT_EQ(enableFullImageSetup[0], 0);
    FinaliseLibrary();
  }
}

// Hardware of decode version 38 is a card of the newer code: the controller
// keeps the newer-card flag and the slot the card value, which the
// capabilities of a head that is not a Falcor do not carry.
TEST_F(PciLifecycleStateTest, DecodeVersion38CardIsANewerCard) {
  const std::string dir = ClassicFolder("CodeFile=full.out\n");
  MakeNewerCodeCard(PlugClassicCard('A'), dir, kFpgaFiles);
  ASSERT_EQ(Up(dir), 20002u);
  ASSERT_NE(microProcessor[0], nullptr);
  EXPECT_EQ(microProcessor[0]->GetCardFlag(), 1);
  EXPECT_EQ(Acquisition[0]->miPCICard, 27000000);
}

// A slot configured for scatter DMA sends the card the page list of both
// DMA buffers once it is up; a slot without it sends none.
TEST_F(PciLifecycleStateTest, ScatterDMASlotSendsTheCardItsPageLists) {
  for (const bool scatter : {true, false}) {
    SCOPED_TRACE(scatter);
    pcisim::SimCard& card = PlugClassicCard('A');
    gblScatterDMA[0] = scatter ? 1 : 0;
    const std::string dir = ClassicFolder("CodeFile=full.out\n");
    const unsigned int answer = Up(dir);
    gblScatterDMA[0] = 0;
    ASSERT_EQ(answer, 20002u);
    std::vector<uint32_t> buffers;
    for (const pcisim::SimCard::Instruction& in : card.Executed())
      if (in.code == 35) {
        buffers.push_back(in.p2);
        EXPECT_EQ(in.p1 % 8, 0u);
        EXPECT_GT(in.p1, 0u);
      }
    EXPECT_EQ(buffers, (scatter ? std::vector<uint32_t>{0u, 1u} : std::vector<uint32_t>{}));
    EXPECT_EQ(ShutDown(), 20002u);
    FinaliseLibrary();
  }
}

// A colour camera comes up with the library's demosaicing object phased
// for its full image and the sensor's mosaic offsets, whatever phase an
// earlier user left. The settings record kept from before the bring-up
// carries the offsets.
TEST_F(PciLifecycleStateTest, ColourCameraComesUpWithTheMosaicPhaseOfItsFullImage) {
  PlugClassicCard('A');
  {
    KelvoUtility::TAutoKelvoCriticalSection hold(RGBLock);
    RGB.SetPhase(0, 3);
  }
  auto* acq = new AcqData();
  acq->mDeltaX = 1;
  acq->mDeltaY = 2;
  Acquisition[0] = acq;
  const std::string dir = simcam::ConfigFolder("lifecycle_colour", "Operation=4\nHead=DV437\nDemoMode=1\nProductID=7\n",
                                               "[DV437]\nFalcor=0\n");
  ASSERT_EQ(Up(dir), 20002u);
  EXPECT_EQ(RGB.GetXPhase(), 1);
  EXPECT_EQ(RGB.GetYPhase(), 2);
  EXPECT_NE(ArrayToRGB[0], nullptr);
}

}  // namespace
