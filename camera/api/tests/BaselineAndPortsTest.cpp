// The baseline clamp and offset calls and the sensor port calls on
// simulated USB cameras of the families that offer them and of others.
#include "HeadSetupFixture.h"

namespace {

class BaselineAndPortsTest : public HeadSetupTest {
 protected:
  static constexpr int kFalcor = 4;
  // A Brevan head whose engine FPGA reports major version major.
  AcqData* BrevanWithFpga(unsigned char major) {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(kBrevan);
    if (!camera.Ready()) return nullptr;
    camera.Sim().set_i2c_register(camera.Device(), 0, 0x70, 0x00, &major, 1);
    return BringUp(0) == STATUS_SUCCESS ? Acquisition[0] : nullptr;
  }
};

TEST_F(BaselineAndPortsTest, OffsetIsKeptInWholeStepsTowardZero) {
  AcqData* acq = UsbHead(kFalcor);
  ASSERT_NE(acq, nullptr);
  ASSERT_EQ(gblpCameraCaps[0]->GetCameraType(), 2);
  const struct {
    int offset;
    unsigned int code;
    int stored;
  } cases[] = {{250, STATUS_SUCCESS, 200},         {-250, STATUS_SUCCESS, -200}, {-99, STATUS_SUCCESS, 0},
               {1000, STATUS_SUCCESS, 1000},       {-1000, STATUS_SUCCESS, -1000},
               {1001, STATUS_PARAM1_INVALID, -1000}, {-1001, STATUS_PARAM1_INVALID, -1000}};
  for (const auto& c : cases) {
    gNeedsUpload[0] = 0;
    EXPECT_EQ(SetBaselineOffset(c.offset), c.code) << c.offset;
    EXPECT_EQ(acq->mBaselineOffset, c.stored) << c.offset;
    EXPECT_EQ(gNeedsUpload[0], c.code == STATUS_SUCCESS ? 1 : 0) << c.offset;
  }
}

TEST_F(BaselineAndPortsTest, ClampAndOffsetByFamily) {
  AcqData* acq = UsbHead(kFalcorUltra);
  ASSERT_NE(acq, nullptr);
  EXPECT_EQ(SetBaselineOffset(100), STATUS_UNAVAILABLE);
  EXPECT_EQ(SetBaselineClamp(0), STATUS_SUCCESS);
  int state = -1;
  EXPECT_EQ(GetBaselineClamp(&state), STATUS_SUCCESS);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(SetBaselineClamp(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetBaselineClamp(nullptr), STATUS_PARAM1_INVALID);
  // A failed slot is refused by the getter only.
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(GetBaselineClamp(&state), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(SetBaselineClamp(1), STATUS_SUCCESS);
  mMicroStatus[0] = kSlotIdle;
  EXPECT_EQ(acq->mBaselineClamp, 1);
  ShutDownSlots();
  usb.clear();

  ASSERT_NE(BrevanWithFpga(2), nullptr);
  EXPECT_EQ(SetBaselineClamp(1), STATUS_UNSUPPORTED) << "FPGA version 2";
  EXPECT_EQ(GetBaselineClamp(&state), STATUS_UNSUPPORTED);
  ShutDownSlots();
  usb.clear();
  ASSERT_NE(BrevanWithFpga(3), nullptr);
  EXPECT_EQ(SetBaselineClamp(1), STATUS_SUCCESS) << "FPGA version 3";
  EXPECT_EQ(SetBaselineOffset(100), STATUS_UNAVAILABLE);

  ShutDownSlots();
  EXPECT_EQ(SetBaselineClamp(1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetBaselineClamp(&state), STATUS_NOT_INITIALISED);
}

TEST_F(BaselineAndPortsTest, PortCallsOnOtherCamerasAreUnsupported) {
  ASSERT_NE(UsbHead(kBrevan), nullptr);
  for (unsigned int code : {SetSensorPortMode(0), SelectSensorPort(0), SelectDualSensorPort(0),
                            EnableSensorCompensation(1)})
    EXPECT_EQ(code, STATUS_UNSUPPORTED);
}

TEST_F(BaselineAndPortsTest, PortModesKeepTheirOwnImageArea) {
  AcqData* acq = UsbHead(kCarrowXL);
  ASSERT_NE(acq, nullptr);
  EXPECT_EQ(SetSensorPortMode(2), STATUS_PARAM1_INVALID) << "no camera offers dual ports";
  EXPECT_EQ(SetSensorPortMode(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SelectDualSensorPort(0), STATUS_UNSUPPORTED);

  ASSERT_EQ(SetSensorPortMode(1), STATUS_SUCCESS);
  EXPECT_EQ(SelectSensorPort(3), STATUS_UNSUPPORTED) << "all ports: no single port to choose";
  const int allPorts[6] = {acq->FullImageHBin, acq->FullImageVBin, acq->FullImageHStart,
                           acq->FullImageHEnd, acq->FullImageVStart, acq->FullImageVEnd};
  ASSERT_EQ(SetSensorPortMode(0), STATUS_SUCCESS);
  EXPECT_EQ(SelectSensorPort(3), STATUS_SUCCESS);
  EXPECT_TRUE(acq->mSinglePortSelected.IsTopRight());
  EXPECT_EQ(SelectSensorPort(4), STATUS_PARAM1_INVALID);
  const int singlePort[6] = {acq->FullImageHBin, acq->FullImageVBin, acq->FullImageHStart,
                             acq->FullImageHEnd, acq->FullImageVStart, acq->FullImageVEnd};
  ASSERT_EQ(SetSensorPortMode(1), STATUS_SUCCESS);
  const int allAgain[6] = {acq->FullImageHBin, acq->FullImageVBin, acq->FullImageHStart,
                           acq->FullImageHEnd, acq->FullImageVStart, acq->FullImageVEnd};
  EXPECT_TRUE(std::equal(allPorts, allPorts + 6, allAgain)) << "the all-ports area comes back";
  ASSERT_EQ(SetSensorPortMode(0), STATUS_SUCCESS);
  const int singleAgain[6] = {acq->FullImageHBin, acq->FullImageVBin, acq->FullImageHStart,
                              acq->FullImageHEnd, acq->FullImageVStart, acq->FullImageVEnd};
  EXPECT_TRUE(std::equal(singlePort, singlePort + 6, singleAgain)) << "and so does the single-port one";
}

TEST_F(BaselineAndPortsTest, CompensationWritesBothHalvesUnlessTheFirstFails) {
  ASSERT_NE(UsbHead(kCarrowXL), nullptr);
  std::size_t before = I2CWrites(Camera().Records()).size();
  EXPECT_EQ(EnableSensorCompensation(1), STATUS_SUCCESS);
  EXPECT_EQ(WritesSince(Camera(), before), (std::vector<TI2CWrite>{{0x70, {0xEC, 0xFF}}, {0x70, {0xED, 0xFF}}}));
  EXPECT_EQ(EnableSensorCompensation(2), STATUS_PARAM1_INVALID);

  ASSERT_EQ(Camera().Sim().set_i2c_nak(Camera().Device(), 0, 0x70, 1), 0);
  before = I2CWrites(Camera().Records()).size();
  const unsigned int code = EnableSensorCompensation(0);
  EXPECT_NE(code, STATUS_SUCCESS) << "the failed write's code";
  for (const TI2CWrite& write : WritesSince(Camera(), before))
    EXPECT_NE(write.bytes, (std::vector<uint8_t>{0xED, 0x00})) << "the second half is not written";
}

}  // namespace
