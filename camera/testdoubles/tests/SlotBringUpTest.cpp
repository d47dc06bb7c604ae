// The test-only bring-up of a camera slot with the real parts: a simulated
// USB camera read from its head EEPROM, a classic PCI card configured by its
// detector INI, and a failed bring-up that leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>

#include "AcqData.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "EEPROMPropertyWrapper.h"
#include "Micro.h"
#include "SlotBringUp.h"
#include "SlotState.h"
#include "kelvostatus.h"

namespace {

constexpr int kFalcorUltra = 17;

// The slot tables and camera counts are process-wide, so each test starts and ends with them
// reset. TearDown also runs when a failed ASSERT leaves the test body early, before its own
// TearDownSlot.
class SlotBringUpTest : public ::testing::Test {
 protected:
  void SetUp() override { bringup::TearDownAllSlots(); }
  void TearDown() override { bringup::TearDownAllSlots(); }
};

TEST_F(SlotBringUpTest, UsbCameraComesUpIdleWithItsHeadEEPROMSettings) {
  bringup::TSimulatedUsbCamera camera(kFalcorUltra);
  ASSERT_TRUE(camera.Ready()) << "the stand-in USB library and the head EEPROM encoder";
  _init();
  // The count picks the transport: with one USB camera, slot 0 is below the count and gets USB. At
  // a count of 0 the same slot would be taken for PCI card 0.
  ASSERT_EQ(gblnNumberUSBCameras, 1);
  const std::string dir = bringup::ConfigFolder("bringup_usb", "Operation=4\n");

  ASSERT_EQ(bringup::BringUpSlot(0, dir), STATUS_SUCCESS);
  EXPECT_EQ(PCICardNum, 0);
  EXPECT_EQ(mMicroStatus[0].Load(), kSlotIdle);
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(microProcessor[0], nullptr);
  EXPECT_TRUE(microProcessor[0]->GetUSBDevicePresent());
  ASSERT_NE(Acquisition[0], nullptr);
  EXPECT_TRUE(Acquisition[0]->bFalcor);
  // The sum is 1066, so a record holding a plain 1024 fails here.
  EXPECT_EQ(Acquisition[0]->no_horizontal_pixels, 1024 + 42) << "the encoder's column count";
  ASSERT_NE(gblpCameraCaps[0], nullptr);
  ASSERT_NE(gEEPROMWrapper[0], nullptr);
  // Starts at 0 so that a Read that returns 0 without filling the byte still fails the check for
  // 3.
  unsigned char decimals = 0;
  EXPECT_EQ(gEEPROMWrapper[0]->Read(630, &decimals, 1), 0);
  EXPECT_EQ(decimals, 3) << "the encoder's temperature decimal places";
  // The cooler limits of a Falcor Ultra head are the head EEPROM's own.
  EXPECT_EQ(mTemperature[0].lowest, -70 + 42);
  EXPECT_EQ(mTemperature[0].highest, -10 - 42);

  // Taken before the teardown, so the later check asks for exactly one more shut-down whatever the
  // count already was.
  const uint32_t shutDowns = mMicroStatus[0].ShutDowns();
  bringup::TearDownSlot(0);
  EXPECT_EQ(mMicroStatus[0].Load(), kSlotNotInitialised);
  EXPECT_EQ(mMicroStatus[0].ShutDowns(), shutDowns + 1);
  EXPECT_EQ(microProcessor[0], nullptr);
  EXPECT_EQ(gblpCameraCaps[0], nullptr);
  EXPECT_EQ(gEEPROMWrapper[0], nullptr);
  EXPECT_EQ(Acquisition[0], nullptr);
}

TEST_F(SlotBringUpTest, ClassicPciCardComesUpWithTheDetectorIniLimits) {
  bringup::TSimulatedPciCards cards;
  cards.Add(0, 0x0D, true);
  _init();
  ASSERT_EQ(gblnNumberPCICameras, 1);
  // The limits are found by following names: Head=DV437 leads to section [DV437], its
  // Cooling=Classic leads to the Classic entry of [Cooling], and that entry's first two numbers
  // are the 20 and -80 expected below.
  const std::string dir = bringup::ConfigFolder("bringup_pci", "Operation=4\nHead=DV437\nController=CC-010\n",
                                                "[DV437]\nFalcor=0\nFormat=512,512\nCooling=Classic\n"
                                                "[Cooling]\nClassic=20,-80,25,-90\n");
  ASSERT_EQ(bringup::BringUpSlot(0, dir), STATUS_SUCCESS);
  EXPECT_EQ(mMicroStatus[0].Load(), kSlotIdle);
  EXPECT_FALSE(Acquisition[0]->bFalcor);
  EXPECT_TRUE(microProcessor[0]->IsClassicCard());
  EXPECT_STREQ(Acquisition[0]->szHead, "DV437");
  EXPECT_EQ(Acquisition[0]->no_horizontal_pixels, 512);
  EXPECT_EQ(gEEPROMWrapper[0], nullptr) << "a classic head has no EEPROM image";
  EXPECT_EQ(mTemperature[0].highest, 20);
  EXPECT_EQ(mTemperature[0].lowest, -80);
  EXPECT_NE(gblpCameraCaps[0], nullptr);
}

TEST_F(SlotBringUpTest, HeadOfAnUnknownStructureLeavesTheSlotEmpty) {
  bringup::TSimulatedUsbCamera camera(kFalcorUltra);
  ASSERT_TRUE(camera.Ready());
  const uint8_t unknownVersion = 99;
  // The page has to be altered before BringUpSlot, which reads the head EEPROM on the way up.
  ASSERT_TRUE(camera.PatchEncoderPage(0, 10, &unknownVersion, 1)) << "the structure version of page 1";
  _init();
  const std::string dir = bringup::ConfigFolder("bringup_bad", "Operation=4\n");

  // The EEPROM is read after the settings record and controller were created, so the null checks
  // below show that the failed step took those objects down again.
  EXPECT_EQ(bringup::BringUpSlot(0, dir), STATUS_FILE_LOAD_ERROR);
  EXPECT_EQ(mMicroStatus[0].Load(), kSlotNotInitialised);
  EXPECT_EQ(microProcessor[0], nullptr);
  EXPECT_EQ(Acquisition[0], nullptr);
  EXPECT_EQ(gEEPROMWrapper[0], nullptr);
  EXPECT_EQ(gblpCameraCaps[0], nullptr);
}

}  // namespace
