// The baseline clamp and offset calls and the sensor port calls through
// libkelvo.so on simulated USB cameras of the families that offer them and
// of others.
#include "LoadedHeadSetupFixture.h"

namespace {

class BaselineAndPortsTest : public LoadedHeadSetupTest {
 protected:
  // The engine FPGA's major version, as the head reports it at bring-up.
  bool SetEngineVersion(unsigned char major) {
    return camera->Sim().set_i2c_register(camera->Device(), 0, kEngineFPGA, 0x00, &major, 1) == 0;
  }
  // The head's readout program sent to it again, the port settings with it.
  void Upload() {
    ASSERT_EQ(calls.SetBaselineClamp(0), STATUS_SUCCESS);
    Uploaded();
  }
  // The ports the engine FPGA was told to read, as masks of the bottom and
  // the top half.
  std::pair<int, int> PortsAvailable() {
    unsigned char bottom = 0xEE, top = 0xEE;
    camera->Sim().get_i2c_register(camera->Device(), 0, kEngineFPGA, kPortsAvailableBottom, &bottom, 1);
    camera->Sim().get_i2c_register(camera->Device(), 0, kEngineFPGA, kPortsAvailableTop, &top, 1);
    return {bottom, top};
  }

  static constexpr uint8_t kPortsAvailableBottom = 0xC0, kPortsAvailableTop = 0xC1;
  static constexpr unsigned kCompensationDac = 0x0D;
  static constexpr int kGeneral16Page = 8, kPortsPerHalfOffset = 198;
};

TEST_F(BaselineAndPortsTest, OffsetIsKeptInWholeStepsTowardZero) {
  // A Falcor head compensates its EM clock at each gain write from the
  // baseline the offset moves: the code it writes shows the offset kept.
  ASSERT_TRUE(Plug(kFalcor) && GiveEMRegister(8, 255, false) && Up()) << Log();
  KelvoCapabilities caps{};
  caps.size = sizeof caps;
  ASSERT_EQ(kelvo.GetCapabilities(&caps), STATUS_SUCCESS);
  ASSERT_EQ(caps.cameraType, 1u) << "the Falcor type";
  auto compensation = [&] {
    const std::size_t before = Writes().size();
    EXPECT_EQ(calls.SetEMCCDGain(0), STATUS_SUCCESS);
    std::vector<TI2CWrite> dac;
    for (const TI2CWrite& w : WritesSince(before))
      if (w.device == kCompensationDac) dac.push_back(w);
    return dac;
  };
  const struct {
    int offset;
    unsigned int code;
    int stored;
  } cases[] = {{250, STATUS_SUCCESS, 200},         {-250, STATUS_SUCCESS, -200}, {-99, STATUS_SUCCESS, 0},
               {1000, STATUS_SUCCESS, 1000},       {-1000, STATUS_SUCCESS, -1000},
               {1001, STATUS_PARAM1_INVALID, -1000}, {-1001, STATUS_PARAM1_INVALID, -1000}};
  for (const auto& c : cases) {
    Uploaded();
    EXPECT_EQ(calls.SetBaselineOffset(c.offset), c.code) << c.offset;
    EXPECT_EQ(UploadsAtPrepare(), c.code == STATUS_SUCCESS) << c.offset;
    const std::vector<TI2CWrite> kept = compensation();
    ASSERT_FALSE(kept.empty()) << c.offset;
    ASSERT_EQ(calls.SetBaselineOffset(c.stored), STATUS_SUCCESS);
    EXPECT_EQ(compensation(), kept) << c.offset << " kept as " << c.stored;
    ASSERT_EQ(calls.SetBaselineOffset(c.stored + 100 * (c.stored < 0 ? 1 : -1)), STATUS_SUCCESS);
    EXPECT_NE(compensation(), kept) << "a step further moves the code";
    ASSERT_EQ(calls.SetBaselineOffset(c.stored), STATUS_SUCCESS);
  }
}

TEST_F(BaselineAndPortsTest, ClampWhereTheOffsetIsUnavailable) {
  ASSERT_TRUE(Plug(kFalcorUltra) && Up()) << Log();
  EXPECT_EQ(calls.SetBaselineOffset(100), STATUS_UNAVAILABLE);
  EXPECT_EQ(calls.SetBaselineClamp(0), STATUS_SUCCESS);
  int state = -1;
  EXPECT_EQ(calls.GetBaselineClamp(&state), STATUS_SUCCESS);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(calls.SetBaselineClamp(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(calls.GetBaselineClamp(nullptr), STATUS_PARAM1_INVALID);

  // A failed slot is refused as failed by the getter only; the setter asks
  // the capabilities, which a slot kept failed has.
  kelvo.ShutDown();
  ASSERT_TRUE(UpFailed()) << Log();
  EXPECT_EQ(calls.GetBaselineClamp(&state), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(calls.SetBaselineClamp(1), STATUS_SUCCESS);
}

TEST_F(BaselineAndPortsTest, ClampFollowsTheEngineVersion) {
  ASSERT_TRUE(Plug(kBrevan) && SetEngineVersion(2) && Up()) << Log();
  int state = -1;
  EXPECT_EQ(calls.SetBaselineClamp(1), STATUS_UNSUPPORTED) << "FPGA version 2";
  EXPECT_EQ(calls.GetBaselineClamp(&state), STATUS_UNSUPPORTED);

  kelvo.ShutDown();
  ASSERT_TRUE(SetEngineVersion(3) && Up()) << Log();
  EXPECT_EQ(calls.SetBaselineClamp(1), STATUS_SUCCESS) << "FPGA version 3";
  EXPECT_EQ(calls.SetBaselineOffset(100), STATUS_UNAVAILABLE);

  kelvo.ShutDown();
  EXPECT_EQ(calls.SetBaselineClamp(1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(calls.GetBaselineClamp(&state), STATUS_NOT_INITIALISED);
}

TEST_F(BaselineAndPortsTest, PortCallsOnOtherCamerasAreUnsupported) {
  ASSERT_TRUE(Plug(kBrevan) && Up()) << Log();
  for (unsigned int code : {calls.SetSensorPortMode(0), calls.SelectSensorPort(0), calls.SelectDualSensorPort(0),
                            calls.EnableSensorCompensation(1)})
    EXPECT_EQ(code, STATUS_UNSUPPORTED);
}

TEST_F(BaselineAndPortsTest, PortModesAndTheSinglePortChosen) {
  // Two ports to each half of the sensor.
  const uint8_t portsPerHalf = 2;
  ASSERT_TRUE(Plug(kCarrowXL) && camera->PatchEncoderPage(kGeneral16Page, kPortsPerHalfOffset, &portsPerHalf, 1) &&
              Up())
      << Log();
  EXPECT_EQ(calls.SetSensorPortMode(2), STATUS_PARAM1_INVALID) << "no camera offers dual ports";
  EXPECT_EQ(calls.SetSensorPortMode(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(calls.SelectDualSensorPort(0), STATUS_UNSUPPORTED);

  ASSERT_EQ(calls.SetSensorPortMode(1), STATUS_SUCCESS);
  EXPECT_EQ(calls.SelectSensorPort(3), STATUS_UNSUPPORTED) << "all ports: no single port to choose";
  Upload();
  EXPECT_EQ(PortsAvailable(), std::make_pair(3, 3)) << "every port of both halves";
  ASSERT_EQ(calls.SetSensorPortMode(0), STATUS_SUCCESS);
  EXPECT_EQ(calls.SelectSensorPort(3), STATUS_SUCCESS);
  EXPECT_EQ(calls.SelectSensorPort(4), STATUS_PARAM1_INVALID);
  Upload();
  EXPECT_EQ(PortsAvailable(), std::make_pair(0, 2)) << "the top half's right port";
}

TEST_F(BaselineAndPortsTest, CompensationWritesBothHalvesUnlessTheFirstFails) {
  ASSERT_TRUE(Plug(kCarrowXL) && Up()) << Log();
  std::size_t before = Writes().size();
  EXPECT_EQ(calls.EnableSensorCompensation(1), STATUS_SUCCESS);
  EXPECT_EQ(WritesSince(before), (std::vector<TI2CWrite>{{0x70, {0xEC, 0xFF}}, {0x70, {0xED, 0xFF}}}));
  EXPECT_EQ(calls.EnableSensorCompensation(2), STATUS_PARAM1_INVALID);

  ASSERT_EQ(camera->Sim().set_i2c_nak(camera->Device(), 0, 0x70, 1), 0);
  before = Writes().size();
  const unsigned int code = calls.EnableSensorCompensation(0);
  EXPECT_NE(code, STATUS_SUCCESS) << "the failed write's code";
  for (const TI2CWrite& write : WritesSince(before))
    EXPECT_NE(write.bytes, (std::vector<uint8_t>{0xED, 0x00})) << "the second half is not written";
}

}  // namespace
