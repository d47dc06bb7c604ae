// The intensifier's MCP gain, gain table, gate mode, insertion delay,
// Tessaline switch and status flags through libkelvo.so on the simulated USB
// gated and USB intensified cameras: the gain as the camera's converter
// takes it, the table as the head EEPROM holds it, the switches as the next
// preparation uploads them.
#include <cstring>

#include "LoadedIntensifierFixture.h"

namespace {

class IntensifierGainTest : public LoadedIntensifierTest {
 protected:
  // The intensifier page of the USB gated and intensified heads follows page
  // 1, page 2, the three compensation pages, the HR compensation page and
  // one vernier page; its gains are 16-bit words from byte 116, its
  // photoelectron counts floats from byte 10.
  static constexpr std::size_t kIntensifierPage = 7, kGainsAt = 116, kPhotoelectronsAt = 10;

  // The table the head EEPROM holds: the gains given, photoelectrons 0.5 a
  // step.
  void StoreGainTable(const int32_t* gains) {
    std::vector<uint8_t>& pages = camera->Pages();
    const std::size_t page = kIntensifierPage * 256;
    ASSERT_GE(pages.size(), page + 256);
    for (std::size_t i = 0; i < 10; ++i) {
      const uint16_t gain = static_cast<uint16_t>(gains[i]);
      pages[page + kGainsAt + 2 * i] = static_cast<uint8_t>(gain & 0xFF);
      pages[page + kGainsAt + 2 * i + 1] = static_cast<uint8_t>(gain >> 8);
      const float photoelectrons = 0.5f * static_cast<float>(i);
      std::memcpy(&pages[page + kPhotoelectronsAt + 4 * i], &photoelectrons, sizeof photoelectrons);
    }
    ASSERT_TRUE(camera->StorePages());
  }
  int Gain() {
    int gain = -1;
    EXPECT_EQ(call.GetMCPGain(&gain), STATUS_SUCCESS);
    return gain;
  }
  int GateMode() {
    int mode = -1;
    EXPECT_EQ(gate.GetGateMode(&mode), STATUS_SUCCESS);
    return mode;
  }
};

TEST_F(IntensifierGainTest, UsbGatedGainRangeAndImmediateWrite) {
  Plug(kUsbGated);
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  SmallImage();
  Uploads();
  int low = -1, high = -1;
  ASSERT_EQ(gate.GetMCPGainRange(&low, &high), STATUS_SUCCESS);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 4095);

  // Null outputs by position; nothing written.
  low = high = 7;
  EXPECT_EQ(gate.GetMCPGainRange(nullptr, &high), STATUS_PARAM1_INVALID);
  EXPECT_EQ(gate.GetMCPGainRange(&low, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(low, 7);
  EXPECT_EQ(high, 7);

  const std::size_t before = Writes();
  ASSERT_EQ(call.SetGain(4095), STATUS_SUCCESS);
  std::vector<TI2CWrite> writes = WritesSince(before);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().bytes, (std::vector<uint8_t>{0x0F, 0xFF})) << "both bytes in one write";
  EXPECT_FALSE(Uploads()) << "the USB gated camera takes its gain at once, no upload";
  int gain = 0;
  ASSERT_EQ(call.GetMCPGain(&gain), STATUS_SUCCESS);
  EXPECT_EQ(gain, 4095);

  for (int refused : {4096, -1}) {
    const std::size_t n = Writes();
    EXPECT_EQ(call.SetGain(refused), STATUS_PARAM1_INVALID) << refused;
    EXPECT_EQ(Writes(), n) << "nothing written for " << refused;
  }
  EXPECT_EQ(Gain(), 4095);

  // The other names of the gain setter.
  ASSERT_EQ(gate.SetMCPGain(100), STATUS_SUCCESS);
  EXPECT_EQ(Gain(), 100);
  ASSERT_EQ(gate.SetDDGGain(200), STATUS_SUCCESS);
  EXPECT_EQ(Gain(), 200);
  EXPECT_EQ(gate.SetDDGGain(5000), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.GetMCPGain(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(IntensifierGainTest, IntensifiedCameraGainIsInvertedOnItsTwelveBitConverter) {
  PlugIntensified("D1");  // a later revision: the 12-bit converter
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  int low = -1, high = -1;
  ASSERT_EQ(gate.GetMCPGainRange(&low, &high), STATUS_SUCCESS);
  EXPECT_EQ(high, 4095);
  const std::size_t before = Writes();
  ASSERT_EQ(call.SetGain(0x123), STATUS_SUCCESS);
  std::vector<TI2CWrite> writes = WritesSince(before);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().bytes, (std::vector<uint8_t>{0x0E, 0xDC}));

  // Its head has no MCP type: Tessaline gating is not there.
  EXPECT_EQ(gate.SetDDGTessaline(1), STATUS_UNSUPPORTED);

  ASSERT_TRUE(SetHeadBoard(*camera, "C1"));  // an earlier revision: 8 bits
  ASSERT_NO_FATAL_FAILURE(BringUpAgain());
  ASSERT_EQ(gate.GetMCPGainRange(&low, &high), STATUS_SUCCESS);
  EXPECT_EQ(high, 255);
  EXPECT_EQ(call.SetGain(256), STATUS_PARAM1_INVALID);

  // Only the USB gated camera reports its cooler and front end.
  int flag = 9;
  EXPECT_EQ(call.GetTECStatus(&flag), STATUS_UNSUPPORTED);
  EXPECT_EQ(call.GetFrontEndStatus(&flag), STATUS_UNSUPPORTED);
  EXPECT_EQ(flag, 9);
}

TEST_F(IntensifierGainTest, CamerasWithoutMCPGainRefuseEveryCall) {
  Plug(kBrevan);
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  int v = 0;
  float pe[10];
  int gains[10];
  EXPECT_EQ(call.SetGain(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(gate.GetMCPGainRange(&v, &v), STATUS_UNSUPPORTED);
  EXPECT_EQ(call.GetMCPGain(&v), STATUS_UNSUPPORTED);
  EXPECT_EQ(call.SetGateMode(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(gate.GetMCPGainTable(10, gains, pe), STATUS_UNSUPPORTED);
  EXPECT_EQ(call.GetPhosphorStatus(&v), STATUS_UNSUPPORTED);
  EXPECT_EQ(gate.SetDDGInsertionDelay(1), STATUS_UNSUPPORTED);
}

TEST_F(IntensifierGainTest, UninitialisedSlotIsRefusedFirst) {
  ASSERT_NO_FATAL_FAILURE(Load());
  int v = 0;
  EXPECT_EQ(gate.GetMCPGainRange(nullptr, nullptr), STATUS_NOT_INITIALISED);
  EXPECT_EQ(call.SetGain(1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(gate.GetHVflag(&v), STATUS_NOT_INITIALISED);
}

TEST_F(IntensifierGainTest, InsertionDelayTessalineAndGateModeAreRecordedForUpload) {
  Plug(kUsbGated);
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  SmallImage();
  Uploads();
  EXPECT_EQ(gate.SetDDGInsertionDelay(2), STATUS_PARAM1_INVALID);
  EXPECT_FALSE(Uploads());
  ASSERT_EQ(gate.SetDDGInsertionDelay(1), STATUS_SUCCESS);
  EXPECT_TRUE(Uploads());
  int state = -1;
  ASSERT_EQ(gate.GetDDGInsertionDelay(&state), STATUS_SUCCESS);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(gate.GetDDGInsertionDelay(nullptr), STATUS_PARAM1_INVALID);

  // The gated head has its MCP type (the intensified camera's case has a
  // head without one).
  EXPECT_EQ(gate.SetDDGTessaline(2), STATUS_PARAM1_INVALID);
  ASSERT_EQ(gate.SetDDGTessaline(1), STATUS_SUCCESS);
  ASSERT_EQ(gate.GetDDGTessaline(&state), STATUS_SUCCESS);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(gate.SetDDGTessaline(0), STATUS_SUCCESS);
  ASSERT_EQ(gate.GetDDGTessaline(&state), STATUS_SUCCESS);
  EXPECT_EQ(state, 0);

  ASSERT_EQ(call.SetGateMode(5), STATUS_SUCCESS);
  int mode = -1;
  ASSERT_EQ(gate.GetGateMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 5);
  Uploads();
  for (int refused : {6, -1}) {
    EXPECT_EQ(call.SetGateMode(refused), STATUS_PARAM1_INVALID) << refused;
    EXPECT_EQ(GateMode(), 5) << refused;
  }
  EXPECT_FALSE(Uploads());
  ASSERT_EQ(call.SetGateMode(0), STATUS_SUCCESS);
  EXPECT_EQ(GateMode(), 0);
  EXPECT_TRUE(Uploads());
  EXPECT_EQ(gate.GetGateMode(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(IntensifierGainTest, GainTableOfDacValuesOrOfIndices) {
  Plug(kUsbGated);
  const int32_t dac[10] = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900};
  const int32_t indices[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const int32_t reference[10] = {0, 400, 800, 1200, 1600, 2000, 2400, 2800, 3200, 4095};
  struct Case {
    const int32_t* stored;
    const int32_t* expected;
  } const cases[] = {{dac, dac}, {indices, reference}};
  ASSERT_NO_FATAL_FAILURE(Load());
  for (const Case& c : cases) {
    // The head holds the table from the bring-up on.
    ASSERT_NO_FATAL_FAILURE(StoreGainTable(c.stored));
    if (up) {
      ASSERT_NO_FATAL_FAILURE(BringUpAgain());
    } else {
      ASSERT_NO_FATAL_FAILURE(Up());
    }
    int gains[10] = {};
    float pe[10] = {};
    ASSERT_EQ(gate.GetMCPGainTable(10, gains, pe), STATUS_SUCCESS);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(gains[i], c.expected[i]) << i;
      EXPECT_FLOAT_EQ(pe[i], 0.5f * static_cast<float>(i)) << i;
    }
  }
  int gains[10] = {-7};
  float pe[10] = {};
  EXPECT_EQ(gate.GetMCPGainTable(9, gains, pe), STATUS_PARAM1_INVALID);
  EXPECT_EQ(gate.GetMCPGainTable(10, nullptr, pe), STATUS_PARAM2_INVALID);
  EXPECT_EQ(gate.GetMCPGainTable(10, gains, nullptr), STATUS_PARAM3_INVALID);
  EXPECT_EQ(gains[0], -7) << "nothing written when refused";
}

TEST_F(IntensifierGainTest, StatusFlagsOfTheIntensifiedCameraFromItsEngineRegister) {
  constexpr uint8_t kStatusFlags = 0xC8;
  Plug(kUsbIntensified);
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  struct Case {
    uint8_t flags;
    int expected;
  } const cases[] = {{0x10, 1}, {0x00, 0}, {0xEF, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(camera->Sim().set_i2c_register(camera->Device(), 0, kEngine, kStatusFlags, &c.flags, 1), 0);
    int flag = 9;
    EXPECT_EQ(call.GetPhosphorStatus(&flag), STATUS_SUCCESS);
    EXPECT_EQ(flag, c.expected) << static_cast<int>(c.flags);
    flag = 9;
    EXPECT_EQ(gate.GetHVflag(&flag), STATUS_SUCCESS);
    EXPECT_EQ(flag, c.expected);
  }
  EXPECT_EQ(call.GetPhosphorStatus(nullptr), STATUS_PARAM1_INVALID);

  // A failed transfer leaves -1 and answers its code.
  camera->Sim().inject_error(camera->Device(), USBSIM_OP_CONTROL, -1, -5, -1);
  int flag = 9;
  EXPECT_NE(call.GetPhosphorStatus(&flag), STATUS_SUCCESS);
  EXPECT_EQ(flag, -1);
  camera->Sim().clear_errors();
}

TEST_F(IntensifierGainTest, UsbGatedCameraReportsItsThreeStatusFlags) {
  Plug(kUsbGated);
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  for (auto read : {call.GetPhosphorStatus, call.GetTECStatus, call.GetFrontEndStatus}) {
    int flag = 9;
    EXPECT_EQ(read(&flag), STATUS_SUCCESS);
    EXPECT_TRUE(flag == 0 || flag == 1) << flag;
    EXPECT_EQ(read(nullptr), STATUS_PARAM1_INVALID);
  }
}

TEST_F(IntensifierGainTest, GateModeFiveEnablesTheDDGLiteChannelA) {
  constexpr uint8_t kChannelAControl = 0xAA, kGlobalControl = 0xA9;
  PlugIntensified("D1");  // a later revision: the DDG Lite is there
  ASSERT_NO_FATAL_FAILURE(LoadAndUp());
  ASSERT_EQ(call.SetGateMode(5), STATUS_SUCCESS);
  EXPECT_EQ(EngineRegister(kChannelAControl) & 0x01, 1);
  EXPECT_EQ(EngineRegister(kGlobalControl) & 0x01, 1);
  int mode = -1;
  ASSERT_EQ(gate.GetGateMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 5);
}

}  // namespace
