// Bringing a PCI card's camera up and shutting it down end to end through
// libkelvo.so, on the simulated card driver: the program links the driver's
// stand-in library, which takes the library's system calls on the card's
// nodes: the files uploaded to the card, the card value of the capabilities,
// the refusals, the cooler rate the card's program version decides and the
// cooler at shut-down. What the bring-up leaves inside
// the library, which no exported call shows, is in
// CameraLifecyclePciStateTest.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LoadedPciFixture.h"
#include "kelvo.h"

namespace {

#define LIFECYCLE_PCI_CALLS(X) X(GetNumberHSSpeeds) X(GetHSSpeed)

class PciLifecycleTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(LIFECYCLE_PCI_CALLS)

  // The classic card on node 0 with NVRAM byte 69 naming the card's
  // generation; the library is loaded once the card is in.
  pcisim::SimCard& PlugClassicCard(char generation) {
    pcisim::SimCard& plugged = PlugCard();
    plugged.SetNvram(69, static_cast<uint64_t>(generation));
    LoadWithTheCards();
    return plugged;
  }
  // A folder whose head section names the program and FPGA files.
  std::string FolderWithHeadKeys(const std::string& headKeys) {
    return ClassicPciFolder("lifecycle_pci", "Operation=4\nHead=DV437\nController=CC-010\n", "DV437", headKeys,
                            kFpgaFiles);
  }

  // Word 9 of the capabilities an application reads.
  kelvou32 CardSpeed() {
    KelvoCapabilities caps{};
    caps.size = sizeof caps;
    EXPECT_EQ(kelvo.GetCapabilities(&caps), 20002u);
    return caps.pciCard;
  }
  // What word 9 holds for a PCI camera without a Falcor head: the fastest
  // horizontal readout speed of its settings in Hz, from the whole
  // microseconds per pixel a classic head reports for its speeds.
  kelvou32 FastestSpeedHz() {
    int speeds = 0;
    float shortest = 0.0f;
    if (GetNumberHSSpeeds(0, 0, &speeds) == 20002u)
      for (int i = 0; i < speeds; ++i) {
        float perPixel = 0.0f;
        if (GetHSSpeed(0, 0, i, &perPixel) == 20002u && (shortest == 0.0f || perPixel < shortest)) shortest = perPixel;
      }
    EXPECT_GT(shortest, 0.0f);
    return shortest > 0.0f ? static_cast<kelvou32>(1000000.0f / shortest) : 0u;
  }

  const std::vector<std::string> kFpgaFiles = {"pciifpga.rbf", "pciifpga_66.rbf", "other.rbf"};
  const std::vector<std::string> kPrograms = {"full.out", "nodata.out"};
};

// The card's generation decides between the two FPGA files of the default
// name; a name of the INI's own is taken as it is. Both uploads come from the
// INI's folder.
TEST_F(PciLifecycleTest, ClassicCardGetsTheProgramAndTheFpgaFileOfItsGeneration) {
  struct TCase {
    char generation;
    const char* flexKey;
    const char* uploaded;
  };
  for (const TCase& c : {TCase{'B', "", "pciifpga_66.rbf"}, TCase{'A', "", "pciifpga.rbf"},
                         TCase{'B', "FlexFile=PCIIFPGA.RBF\n", "?"}, TCase{'B', "FlexFile=other.rbf\n", "other.rbf"}}) {
    SCOPED_TRACE(std::string(1, c.generation) + " " + c.flexKey);
    pcisim::SimCard& card = PlugClassicCard(c.generation);
    const std::string dir = FolderWithHeadKeys(std::string("CodeFile=full.out\n") + c.flexKey);
    const unsigned int answer = BringUp(dir);
    if (std::string(c.uploaded) == "?") {
      // The name differs from the default only in case: the card of the
      // second generation gets the 66 MHz file, which this folder holds
      // under its own name.
      EXPECT_EQ(answer, 20002u);
      EXPECT_EQ(simcam::FpgaUploads(card, dir, kFpgaFiles), std::vector<std::string>{"pciifpga_66.rbf"});
    } else {
      ASSERT_EQ(answer, 20002u);
      EXPECT_EQ(simcam::FpgaUploads(card, dir, kFpgaFiles), std::vector<std::string>{c.uploaded});
    }
    EXPECT_EQ(simcam::ProgramUpload(card, dir, kPrograms), "full.out");
    EXPECT_EQ(CardSpeed(), FastestSpeedHz()) << "word 9 of a camera that is not a Falcor";
    EXPECT_EQ(kelvo.ShutDown(), 20002u);
    kelvo.Unload();
  }
}

// File names of the INI that would leave its folder, or paths too long for
// a slot, are refused like missing files: nothing is sent to the card and
// the camera is left shut down.
TEST_F(PciLifecycleTest, FileNamesThatLeaveTheFolderAreRefusedAndNothingIsSent) {
  struct TCase {
    std::string keys;
    unsigned int code;
  };
  const std::string longName(230, 'f');
  for (const TCase& c : {TCase{"CodeFile=../full.out\n", 20006}, TCase{"CodeFile=sub/full.out\n", 20006},
                         TCase{"CodeFile=" + longName + "\n", 20006}, TCase{"CodeFile=full.out\nFlexFile=../x.rbf\n", 20053},
                         TCase{"CodeFile=missing.out\n", 20006}}) {
    SCOPED_TRACE(c.keys);
    pcisim::SimCard& card = PlugClassicCard('A');
    const std::string dir = FolderWithHeadKeys(c.keys);
    EXPECT_EQ(BringUp(dir), c.code);
    EXPECT_TRUE(simcam::FpgaUploads(card, dir, kFpgaFiles).empty());
    int status = 0;
    EXPECT_EQ(kelvo.GetStatus(&status), 20075u) << "left shut down";
    kelvo.Unload();
  }
}

// The shut-down of a classic card switches its camera's cooler off (the
// card of the first generation has no camera power switch).
TEST_F(PciLifecycleTest, ShutDownSwitchesTheClassicCardsCoolerOff) {
  PlugClassicCard('A');
  const std::string dir = FolderWithHeadKeys("CodeFile=full.out\n");
  ASSERT_EQ(BringUp(dir), 20002u);
  ASSERT_EQ(kelvo.SetTemperature(-20), 20002u);
  ASSERT_EQ(kelvo.CoolerON(), 20002u);
  ASSERT_TRUE(thermal.CoolerRunning());

  EXPECT_EQ(kelvo.ShutDown(), 20002u);
  EXPECT_FALSE(thermal.CoolerRunning());
  EXPECT_EQ(kelvo.ShutDown(), 20075u);
}

// A head without the engine FPGA under a card program above 53 gets the
// cooler's rate of its INI section (instruction 33, the step time of
// 10 / rate seconds in 0.5 us), whatever the card's clock version.
TEST_F(PciLifecycleTest, ProgramAbove53SendsTheCoolerRateOfTheHeadSection) {
  struct TCase {
    uint16_t cof, clocks;
    bool rateSent;
  };
  for (const TCase& c : {TCase{160, 4, true}, TCase{3, 4, false}, TCase{4, 3, false}, TCase{53, 4, false},
                         TCase{54, 65535, true}, TCase{510, 65534, true}, TCase{520, 4, true}}) {
    SCOPED_TRACE(std::to_string(c.cof) + " " + std::to_string(c.clocks));
    pcisim::SimCard& card = PlugClassicCard('A');
    card.programVersion = 0x00010000u | c.cof;
    card.hardwareWords[1] = 0x00030000u | c.clocks;
    ASSERT_EQ(BringUp(FolderWithHeadKeys("CodeFile=full.out\nTemperatureRate=5\n")), 20002u);
    std::vector<uint32_t> rates;
    for (const pcisim::SimCard::Instruction& in : card.Executed())
      if (in.code == 33) rates.push_back(in.p1);
    EXPECT_EQ(rates, (c.rateSent ? std::vector<uint32_t>{4000000u} : std::vector<uint32_t>{}));
    EXPECT_EQ(kelvo.ShutDown(), 20002u);
    kelvo.Unload();
  }
}

// Hardware of decode version 38 is a card of the newer code: it gets the
// FPGA file of that code. Word 9 of the capabilities reads the card value
// only for a Falcor head; this head's is its fastest readout speed.
TEST_F(PciLifecycleTest, DecodeVersion38CardGetsTheFpgaFileOfTheNewerCode) {
  pcisim::SimCard& card = PlugClassicCard('A');
  const std::string dir = FolderWithHeadKeys("CodeFile=full.out\n");
  const std::vector<std::string> files = MakeNewerCodeCard(card, dir, kFpgaFiles);
  ASSERT_EQ(BringUp(dir), 20002u);
  EXPECT_EQ(simcam::FpgaUploads(card, dir, files), std::vector<std::string>{"falcor40.rbf"});
  EXPECT_EQ(CardSpeed(), FastestSpeedHz());
}

}  // namespace
