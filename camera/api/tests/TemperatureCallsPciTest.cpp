// The temperature calls through libkelvo.so on a classic PCI card's camera,
// whose head carries the thermal model, brought up with Initialize on the
// simulated card driver's stand-in, which the program links.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

#define PCI_TEMPERATURE_CALLS(X) X(CoolerOFF)

class TemperatureCallsPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(PCI_TEMPERATURE_CALLS)

  pcisim::SimCard& BringUpPci() { return UpClassicCard("temperature_pci"); }
};

TEST_F(TemperatureCallsPciTest, ClassicPciCardIsStableWithinTwoBelowAndThreeAbove) {
  BringUpPci();
  ASSERT_EQ(up, STATUS_SUCCESS) << Log();
  ASSERT_EQ(kelvo.SetTemperature(-40), STATUS_SUCCESS);
  ASSERT_EQ(kelvo.CoolerON(), STATUS_SUCCESS);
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
    EXPECT_EQ(kelvo.GetTemperatureF(&reading), c.status) << c.degrees;
    EXPECT_NEAR(reading, c.degrees, 0.4) << c.degrees;
  }
  float f[4] = {};
  EXPECT_EQ(kelvo.GetTemperatureStatus(&f[0], &f[1], &f[2], &f[3]), STATUS_UNAVAILABLE)
      << "a classic head reports no temperature status";
}

TEST_F(TemperatureCallsPciTest, ClassicPciCardWithoutAReadingIsNotRespondingWhileCooling) {
  constexpr uint32_t kGetTemperatureInstruction = 17;
  pcisim::SimCard& card = BringUpPci();
  ASSERT_EQ(up, STATUS_SUCCESS) << Log();
  ASSERT_EQ(kelvo.CoolerON(), STATUS_SUCCESS);
  card.refuseCodes[kGetTemperatureInstruction] = 1;
  float reading = 0;
  EXPECT_EQ(kelvo.GetTemperatureF(&reading), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(reading, -999.0f);
  ASSERT_EQ(CoolerOFF(), STATUS_SUCCESS);
  EXPECT_EQ(kelvo.GetTemperatureF(&reading), STATUS_TEMP_OFF) << "with the cooler off, off whatever the reading";
}

}  // namespace
