// Bringing a PCI card's camera up and shutting it down end to end through
// libkelvo.so, on the simulated card driver: the program links the driver's
// stand-in library, which takes the library's system calls on the card's
// nodes. What the bring-up leaves inside the library, which no exported call
// shows, is in CameraLifecyclePciStateTest.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoadedPciFixture.h"
#include "kelvo.h"

namespace {

class PciLifecycleTest : public LoadedPciTest {
 protected:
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

  const std::vector<std::string> kFpgaFiles = {"pciifpga.rbf", "pciifpga_66.rbf", "other.rbf"};
};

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

}  // namespace
