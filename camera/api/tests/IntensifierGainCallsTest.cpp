// The intensifier's MCP gain, gain table, gate mode, insertion delay,
// Tessaline switch and status flags on the simulated USB gated and USB
// intensified cameras.
#include <cstring>

#include "I2cAddress.h"
#include "Micro.h"
#include "ReadoutFixture.h"

namespace {

constexpr int kUsbIccd = 9;

class IntensifierGainTest : public ReadoutTest {
 protected:
  // An intensified USB camera up in slot 0, with the intensifier driven
  // over USB as initialisation finds it.
  AcqData& Intensified(int product) {
    AcqData& acq = Head(product);
    if (Micro* micro = SlotController(0)) micro->SetUSBGatingPresent(true);
    return acq;
  }
  static int StoredMode() { return static_cast<int>(Acquisition[0]->mICCDConfiguration.GetGater().GetMode()); }
};

TEST_F(IntensifierGainTest, UsbGatedGainRangeAndImmediateWrite) {
  AcqData& acq = Intensified(kUsbGatrix);
  int low = -1, high = -1;
  ASSERT_EQ(GetMCPGainRange(&low, &high), STATUS_SUCCESS);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 4095);

  // Null outputs by position; nothing written.
  low = high = 7;
  EXPECT_EQ(GetMCPGainRange(nullptr, &high), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetMCPGainRange(&low, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(low, 7);
  EXPECT_EQ(high, 7);

  const std::size_t before = I2CWrites(Camera().Records()).size();
  ClearMark();
  ASSERT_EQ(SetGain(4095), STATUS_SUCCESS);
  std::vector<TI2CWrite> writes = WritesSince(Camera(), before);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().bytes, (std::vector<uint8_t>{0x0F, 0xFF})) << "both bytes in one write";
  EXPECT_EQ(Mark(), 0) << "the USB gated camera takes its gain at once, no upload";
  int gain = 0;
  ASSERT_EQ(GetMCPGain(&gain), STATUS_SUCCESS);
  EXPECT_EQ(gain, 4095);

  for (int refused : {4096, -1}) {
    const std::size_t n = I2CWrites(Camera().Records()).size();
    EXPECT_EQ(SetGain(refused), STATUS_PARAM1_INVALID) << refused;
    EXPECT_EQ(I2CWrites(Camera().Records()).size(), n) << "nothing written for " << refused;
  }
  EXPECT_EQ(acq.Gain, 4095);

  // The other names of the gain setter.
  ASSERT_EQ(SetMCPGain(100), STATUS_SUCCESS);
  EXPECT_EQ(acq.Gain, 100);
  ASSERT_EQ(SetDDGGain(200), STATUS_SUCCESS);
  EXPECT_EQ(acq.Gain, 200);
  EXPECT_EQ(SetDDGGain(5000), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetMCPGain(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(IntensifierGainTest, IntensifiedCameraGainIsInvertedOnItsTwelveBitConverter) {
  Intensified(kUsbIccd);
  SlotController(0)->SetHeadTexts("", "D1");  // a later revision: the 12-bit converter
  int low = -1, high = -1;
  ASSERT_EQ(GetMCPGainRange(&low, &high), STATUS_SUCCESS);
  EXPECT_EQ(high, 4095);
  const std::size_t before = I2CWrites(Camera().Records()).size();
  ASSERT_EQ(SetGain(0x123), STATUS_SUCCESS);
  std::vector<TI2CWrite> writes = WritesSince(Camera(), before);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().bytes, (std::vector<uint8_t>{0x0E, 0xDC}));

  SlotController(0)->SetHeadTexts("", "C1");  // an earlier revision: 8 bits
  ASSERT_EQ(GetMCPGainRange(&low, &high), STATUS_SUCCESS);
  EXPECT_EQ(high, 255);
  EXPECT_EQ(SetGain(256), STATUS_PARAM1_INVALID);

  // Only the USB gated camera reports its cooler and front end.
  int flag = 9;
  EXPECT_EQ(GetTECStatus(&flag), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetFrontEndStatus(&flag), STATUS_UNSUPPORTED);
  EXPECT_EQ(flag, 9);
}

TEST_F(IntensifierGainTest, CamerasWithoutMCPGainRefuseEveryCall) {
  Head(kBrevan);
  int v = 0;
  float pe[10];
  int gains[10];
  EXPECT_EQ(SetGain(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetMCPGainRange(&v, &v), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetMCPGain(&v), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetGateMode(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetMCPGainTable(10, gains, pe), STATUS_UNSUPPORTED);
  EXPECT_EQ(GetPhosphorStatus(&v), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetDDGInsertionDelay(1), STATUS_UNSUPPORTED);
}

TEST_F(IntensifierGainTest, UninitialisedSlotIsRefusedFirst) {
  int v = 0;
  EXPECT_EQ(GetMCPGainRange(nullptr, nullptr), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetGain(1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetHVflag(&v), STATUS_NOT_INITIALISED);
}

TEST_F(IntensifierGainTest, InsertionDelayTessalineAndGateModeAreRecordedForUpload) {
  AcqData& acq = Intensified(kUsbGatrix);
  ClearMark();
  EXPECT_EQ(SetDDGInsertionDelay(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Mark(), 0);
  ASSERT_EQ(SetDDGInsertionDelay(1), STATUS_SUCCESS);
  EXPECT_EQ(Mark(), 1);
  int state = -1;
  ASSERT_EQ(GetDDGInsertionDelay(&state), STATUS_SUCCESS);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(GetDDGInsertionDelay(nullptr), STATUS_PARAM1_INVALID);

  // Tessaline needs an MCP type.
  acq.MCPType = 0;
  RebuildCapabilities();
  EXPECT_EQ(SetDDGTessaline(1), STATUS_UNSUPPORTED);
  acq.MCPType = 1;
  RebuildCapabilities();
  EXPECT_EQ(SetDDGTessaline(2), STATUS_PARAM1_INVALID);
  ASSERT_EQ(SetDDGTessaline(1), STATUS_SUCCESS);
  ASSERT_EQ(GetDDGTessaline(&state), STATUS_SUCCESS);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(SetDDGTessaline(0), STATUS_SUCCESS);
  ASSERT_EQ(GetDDGTessaline(&state), STATUS_SUCCESS);
  EXPECT_EQ(state, 0);

  ASSERT_EQ(SetGateMode(5), STATUS_SUCCESS);
  int mode = -1;
  ASSERT_EQ(GetGateMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 5);
  ClearMark();
  for (int refused : {6, -1}) {
    EXPECT_EQ(SetGateMode(refused), STATUS_PARAM1_INVALID) << refused;
    EXPECT_EQ(StoredMode(), 5) << refused;
  }
  EXPECT_EQ(Mark(), 0);
  ASSERT_EQ(SetGateMode(0), STATUS_SUCCESS);
  EXPECT_EQ(StoredMode(), 0);
  EXPECT_EQ(Mark(), 1);
  EXPECT_EQ(GetGateMode(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(IntensifierGainTest, GainTableOfDacValuesOrOfIndices) {
  AcqData& acq = Intensified(kUsbGatrix);
  const int32_t dac[10] = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900};
  const int32_t indices[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const int32_t reference[10] = {0, 400, 800, 1200, 1600, 2000, 2400, 2800, 3200, 4095};
  for (int i = 0; i < 10; ++i) acq.mMCPGainTablePhotons[i] = 0.5f * static_cast<float>(i);
  struct Case {
    const int32_t* stored;
    const int32_t* expected;
  } const cases[] = {{dac, dac}, {indices, reference}};
  for (const Case& c : cases) {
    std::memcpy(acq.mMCPGainTableDAC, c.stored, sizeof acq.mMCPGainTableDAC);
    int gains[10] = {};
    float pe[10] = {};
    ASSERT_EQ(GetMCPGainTable(10, gains, pe), STATUS_SUCCESS);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(gains[i], c.expected[i]) << i;
      EXPECT_FLOAT_EQ(pe[i], 0.5f * static_cast<float>(i)) << i;
    }
  }
  int gains[10] = {-7};
  float pe[10] = {};
  EXPECT_EQ(GetMCPGainTable(9, gains, pe), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetMCPGainTable(10, nullptr, pe), STATUS_PARAM2_INVALID);
  EXPECT_EQ(GetMCPGainTable(10, gains, nullptr), STATUS_PARAM3_INVALID);
  EXPECT_EQ(gains[0], -7) << "nothing written when refused";
}

TEST_F(IntensifierGainTest, StatusFlagsOfTheIntensifiedCameraFromItsEngineRegister) {
  Intensified(kUsbIccd);
  simcam::TSimulatedUsbCamera& camera = Camera();
  struct Case {
    uint8_t flags;
    int expected;
  } const cases[] = {{0x10, 1}, {0x00, 0}, {0xEF, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(camera.Sim().set_i2c_register(camera.Device(), 0, Ti2cAddress::EngineFPGA,
                                            Ti2cAddress::ObixStatusFlags, &c.flags, 1),
              0);
    int flag = 9;
    EXPECT_EQ(GetPhosphorStatus(&flag), STATUS_SUCCESS);
    EXPECT_EQ(flag, c.expected) << static_cast<int>(c.flags);
    flag = 9;
    EXPECT_EQ(GetHVflag(&flag), STATUS_SUCCESS);
    EXPECT_EQ(flag, c.expected);
  }
  EXPECT_EQ(GetPhosphorStatus(nullptr), STATUS_PARAM1_INVALID);

  // A failed transfer leaves -1 and answers its code.
  camera.Sim().inject_error(camera.Device(), USBSIM_OP_CONTROL, -1, -5, -1);
  int flag = 9;
  EXPECT_NE(GetPhosphorStatus(&flag), STATUS_SUCCESS);
  EXPECT_EQ(flag, -1);
  camera.Sim().clear_errors();
}

TEST_F(IntensifierGainTest, UsbGatedCameraReportsItsThreeStatusFlags) {
  Intensified(kUsbGatrix);
  for (auto call : {GetPhosphorStatus, GetTECStatus, GetFrontEndStatus}) {
    int flag = 9;
    EXPECT_EQ(call(&flag), STATUS_SUCCESS);
    EXPECT_TRUE(flag == 0 || flag == 1) << flag;
    EXPECT_EQ(call(nullptr), STATUS_PARAM1_INVALID);
  }
}

TEST_F(IntensifierGainTest, GateModeFiveEnablesTheDDGLiteChannelA) {
  Intensified(kUsbIccd);
  SlotController(0)->SetHeadTexts("", "D1");  // a later revision: the DDG Lite is there
  constexpr unsigned kEngine = 0x70, kChannelAControl = 0xAA, kGlobalControl = 0xA9;
  const auto reg = [&](unsigned r) {
    uint8_t value = 0xEE;
    Camera().Sim().get_i2c_register(Camera().Device(), 0, kEngine, r, &value, 1);
    return value;
  };
  ASSERT_EQ(SetGateMode(5), STATUS_SUCCESS);
  EXPECT_EQ(reg(kChannelAControl) & 0x01, 1);
  EXPECT_EQ(reg(kGlobalControl) & 0x01, 1);
  int mode = -1;
  ASSERT_EQ(GetGateMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 5);
}

}  // namespace
