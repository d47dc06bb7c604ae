// Fan modes that only the archives reach: the mode a Falcor Ultra's slot
// stores, which nothing of that head reads back, and the paths a slot takes
// without its capability object, which no camera's slot lacks once it is up:
// a low speed refused after the registers, and the fan registers of a
// classic gated card, whose head offers no fan control otherwise.
#include <vector>

#include "AcqData.h"
#include "CameraCapabilities.h"
#include "InitialisedSlotFixture.h"
#include "TemperatureThread.h"

namespace {

constexpr unsigned kEngine = 0x70;

class FanModeTest : public InitialisedSlotTest {
 protected:
  simcam::TSimulatedUsbCamera& UpWithFans(int product) {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(product);
    EXPECT_TRUE(camera.Ready());
    GiveFanControl(camera);
    EXPECT_EQ(BringUp(0), STATUS_SUCCESS);
    // The temperature thread would write to the head between the writes
    // compared here.
    StopTemperatureThread(0);
    return camera;
  }
  std::vector<TI2CWrite> FanModeWrites(simcam::TSimulatedUsbCamera& camera, int mode, unsigned int expected) {
    const std::size_t before = I2CWrites(camera.Records()).size();
    EXPECT_EQ(SetFanMode(mode), expected) << mode;
    return WritesSince(camera, before);
  }
};

const TI2CWrite kBothRegistersUsb[] = {{kEngine, {41, 1}}, {kEngine, {42, 1}}};

TEST_F(FanModeTest, FalcorUltraStoresEachAcceptedMode) {
  UpWithFans(kFalcorUltra);
  ASSERT_NE(Acquisition[0], nullptr);
  for (int mode : {0, 2}) {
    EXPECT_EQ(SetFanMode(mode), STATUS_SUCCESS) << mode;
    EXPECT_EQ(Acquisition[0]->mFanMode, mode);
  }
}

TEST_F(FanModeTest, LowSpeedWithoutMidControlIsRefusedAfterTheRegisters) {
  simcam::TSimulatedUsbCamera& camera = UpWithFans(kFalcorUltra);
  ASSERT_EQ(SetFanMode(2), STATUS_SUCCESS);
  // A slot without a capability object cannot say that it offers mid fan
  // control.
  delete gblpCameraCaps[0];
  gblpCameraCaps[0] = nullptr;
  const std::vector<TI2CWrite> writes = FanModeWrites(camera, 1, STATUS_UNSUPPORTED);
  EXPECT_EQ(writes, std::vector<TI2CWrite>(std::begin(kBothRegistersUsb), std::end(kBothRegistersUsb)))
      << "registers 41 and 42 are written, nothing reaches the fan controller";
  EXPECT_EQ(Acquisition[0]->mFanMode, 2) << "the stored fan mode is unchanged";
}

TEST_F(FanModeTest, ClassicGatedCardSelectsItsFanRegister) {
  pcisim::SimCard& card = PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections("Gatrix=1\n")), STATUS_SUCCESS);
  ASSERT_NE(Acquisition[0]->Gatrix, 0);
  EXPECT_EQ(SetFanMode(0), STATUS_UNSUPPORTED) << "a head without an engine FPGA offers no fan control";
  // Without a capability object the fan check is skipped.
  delete gblpCameraCaps[0];
  gblpCameraCaps[0] = nullptr;
  const struct {
    int mode;
    uint8_t reg;
  } cases[] = {{0, 15}, {1, 14}, {2, 16}};
  for (const auto& c : cases) {
    uint8_t marker = 0xEE;
    card.head.Device(kEngine).Store(c.reg, &marker, 1);
    EXPECT_EQ(SetFanMode(c.mode), STATUS_SUCCESS);
    EXPECT_EQ(card.head.ReadRegister(kEngine, c.reg), 0) << "register " << static_cast<int>(c.reg);
  }
}

}  // namespace
