// The temperature calls on a simulated classic PCI card, whose head carries
// the thermal model. The card's driver is simulated inside the program, so
// the program links the camera library's archives.
#include "InitialisedSlotFixture.h"

namespace {

using TemperatureCallsPciTest = InitialisedSlotTest;

TEST_F(TemperatureCallsPciTest, ClassicPciCardIsStableWithinTwoBelowAndThreeAbove) {
  PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  ASSERT_EQ(SetTemperature(-40), STATUS_SUCCESS);
  ASSERT_EQ(CoolerON(), STATUS_SUCCESS);
  // The card reads the head as an 8-bit code of its range, 0.39 degrees a
  // step; the truncated difference from the target decides.
  const struct {
    double degrees;
    unsigned int status;
  } cases[] = {{-30.0, STATUS_TEMP_NOT_REACHED}, {-42.0, STATUS_TEMP_STABLE}, {-40.0, STATUS_TEMP_STABLE},
               {-36.5, STATUS_TEMP_STABLE},      {-35.0, STATUS_TEMP_NOT_REACHED}, {-43.5, STATUS_TEMP_NOT_REACHED}};
  for (const auto& c : cases) {
    thermal.SetTemperature(c.degrees);
    float reading = 0;
    EXPECT_EQ(GetTemperatureF(&reading), c.status) << c.degrees;
    EXPECT_NEAR(reading, c.degrees, 0.4) << c.degrees;
  }
  float f[4] = {};
  EXPECT_EQ(GetTemperatureStatus(&f[0], &f[1], &f[2], &f[3]), STATUS_UNAVAILABLE)
      << "a classic head reports no temperature status";
}

TEST_F(TemperatureCallsPciTest, ClassicPciCardWithoutAReadingIsNotRespondingWhileCooling) {
  constexpr uint32_t kGetTemperatureInstruction = 17;
  pcisim::SimCard& card = PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  ASSERT_EQ(CoolerON(), STATUS_SUCCESS);
  card.refuseCodes[kGetTemperatureInstruction] = 1;
  float reading = 0;
  EXPECT_EQ(GetTemperatureF(&reading), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(reading, -999.0f);
  ASSERT_EQ(CoolerOFF(), STATUS_SUCCESS);
  EXPECT_EQ(GetTemperatureF(&reading), STATUS_TEMP_OFF) << "with the cooler off, off whatever the reading";
}

}  // namespace
