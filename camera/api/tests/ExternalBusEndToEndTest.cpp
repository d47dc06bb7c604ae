// The exported I2C read through libkelvo.so on a USB camera brought up with
// Initialize: a slot reads its camera's external bus unless told otherwise,
// so a device present on both buses answers with the external one's value.
#include <string>

#include "LoadedLibraryFixture.h"

namespace {

constexpr int kFalcorUltra = 17;

class ExternalBusEndToEndTest : public LoadedLibraryTest {
 protected:
  void TearDown() override {
    if (kelvo.ShutDown != nullptr) kelvo.ShutDown();
    LoadedLibraryTest::TearDown();
  }
};

TEST_F(ExternalBusEndToEndTest, I2CReadAnswersFromTheExternalBus) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
  ASSERT_TRUE(camera.Ready());
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  unsigned char value = 0x33;
  EXPECT_EQ(kelvo.I2CRead(0x50, 0x10, &value), 20075u) << "no camera up yet";
  std::string dir = simcam::ConfigFolder("external_bus", "Operation=4\n");
  ASSERT_EQ(kelvo.Initialize(&dir[0]), 20002u) << Log();

  constexpr unsigned kDevice = 0x50, kRegister = 0x10;
  const unsigned char external = 0x5A, internal = 0xA5;
  ASSERT_EQ(camera.Sim().set_i2c_register(camera.Device(), 1, kDevice, kRegister, &external, 1), 0);
  ASSERT_EQ(camera.Sim().set_i2c_register(camera.Device(), 0, kDevice, kRegister, &internal, 1), 0);
  ASSERT_EQ(kelvo.I2CRead(kDevice, kRegister, &value), 20002u) << Log();
  EXPECT_EQ(value, external);
  EXPECT_EQ(kelvo.I2CRead(kDevice, kRegister, nullptr), 20068u);
}

}  // namespace
