// The gated camera EEPROM and the pots through the real controller on the
// simulated PCI card: every transfer is a card instruction carried out on
// the head's simulated I2C bus.
#include <cstring>
#include <memory>

#include "CameraI2c.h"
#include "CameraPotsFacade.h"
#include "ControllerFixture.h"
#include "EEGatrixData.h"
#include "GatedChip.h"
#include "GatrixEEPROMPropertyWrapper.h"

namespace {

// The card instruction code that carries a burst write to the head's bus. Its p1 is the device
// address.
constexpr uint32_t kBurstWrite = 29;

class GatedHeadPciTest : public ControllerFolderTest {
 protected:
  GatedHeadPciTest() : ControllerFolderTest("gated_head_pci") {}
  // A fixture member outlives the locals of a test body, so the card is still there when the
  // controller opened over it is destroyed.
  pcisim::SimPciWorld world;
};

TEST_F(GatedHeadPciTest, TheImageIsReadAndWrittenThroughTheCardsInstructions) {
  pcisim::SimCard& card = StartPciCard(world);
  GatedChip chip = GatedChip::Complete("2.0");
  chip.Table(6, IncreasingPoints(6), true);
  chip.LoadInto(card.head);
  auto micro = OpenPciController(ini);
  // Opening the controller may itself run instructions, so the count is taken after it:
  // executed[before] is then the first instruction of the image read.
  const size_t before = card.Executed().size();

  EEGatrixData image(micro.get(), nullptr);
  ASSERT_EQ(image.ReadFromEEPROM(), 0);
  EXPECT_TRUE(image.IsValid());
  EXPECT_STREQ(image.Text(EEGatrixData::SensorSerial), "12.34.56");
  EXPECT_EQ(image.Int(EEGatrixData::ImageColumns), 512);
  EXPECT_EQ(image.PointCount(), 6);
  int serial = 0;
  micro->GetSerial(&serial);
  EXPECT_EQ(serial, 427);
  const auto executed = card.Executed();
  // Stops the test here if fewer than two instructions were added, since the indexing below would
  // run off the vector.
  ASSERT_GE(executed.size(), before + 2);
  EXPECT_EQ(executed[before].code, kBurstWrite);
  EXPECT_EQ(executed[before].p1, 0x57u);
  EXPECT_EQ(executed[before].p2, 2u);
  EXPECT_EQ(executed[before + 1].code, kBurstWrite);
  EXPECT_EQ(executed[before + 1].p2, 3u);

  TGatrixEEPROMPropertyWrapper facade(&image);
  uint8_t tessaline = 0;
  ASSERT_EQ(facade.Read(33, &tessaline), 0);
  EXPECT_EQ(tessaline, 1);
  // The chip is decoded afresh from the simulated head after the flush, not asked of the image, so
  // text left only in memory would fail. The explicit length 4 makes the comparison include the
  // terminating zero.
  ASSERT_EQ(facade.Write(28, "P47"), 0);
  ASSERT_EQ(facade.Flush(), 0);
  const GatedChip written = GatedChip::From(card.head);
  EXPECT_EQ(written.TextAt(1, 124, 4), std::string("P47\0", 4));
  EXPECT_EQ(written.WordAt(2, 7), 6u);
}

TEST_F(GatedHeadPciTest, PotValuesReachTheirRegistersOnTheHeadBus) {
  pcisim::SimCard& card = StartPciCard(world);
  auto micro = OpenPciController(ini);
  const std::string path = dir + "/pots.ini";
  ASSERT_TRUE(KelvoTest::WriteFile(path, "[Rails]\nNoPots=1\nPot0_Name=Bias\nPot0_I2CAddress=2D\n"
                                         "Pot0_I2CInternalAddress=4\nPot0_RailI2CAddressHex=0x49\n"
                                         "Pot0_RailI2CInternalAddressHex=0x01\n"));
  TCameraI2c i2c(micro.get());
  TCameraPotsFacade pots(&i2c);
  ASSERT_EQ(pots.LoadFile(path.c_str()), 0);
  ASSERT_EQ(pots.SetPotValue(0, 0, 0x5A), 0);
  EXPECT_EQ(card.head.ReadRegister(0x2D, 4), 0x5A);
  // One set reaches two registers of the pot: 4 from the file, and 0x24, which is 4 + 0x20.
  EXPECT_EQ(card.head.ReadRegister(0x2D, 0x24), 0x5A);
  // Changed behind the facade's back: an answer of 0x33 must come from register 4, as both the
  // value last set and register 0x24 are still 0x5A.
  card.head.Device(0x2D).registers[4] = 0x33;
  int value = 0;
  ASSERT_EQ(pots.GetPotValue(0, 0, &value), 0);
  EXPECT_EQ(value, 0x33);
  card.head.Device(0x49).registers[1] = 201;
  ASSERT_EQ(pots.GetRailValue(0, 0, &value), 0);
  EXPECT_EQ(value, 201);
}

}  // namespace
